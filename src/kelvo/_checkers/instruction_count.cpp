// The program-size check: at most 20480 IR objects in a program.
#include "checkers.hpp"
#include "walks.hpp"

namespace checkers {

namespace {

// Counts the IR objects met in one walk over the program and appends a single play error when
// there are too many, however large the excess.
constexpr long long instruction_limit = 20480;  // IR objects per program

cv::ClassRef IRNumberChecker;

const cv::Signature number_check_ir_params("IRNumberChecker.check_ir", {"ir_list"}, 1, false);

py::object number_check(PyObject*, PyObject* ir_list, const Scan* scan, PyObject* error) {
    long long count = 0;
    walk_one_level(ir_list, scan, [&](PyObject*, Py_ssize_t, PyObject*, const ir::Kinds& kinds) {
        // Fill is not left out here, unlike in the look-back checks: a nop or delay that is an
        // IRBase adds to the count.
        if (has(kinds, Kind::IRBase)) ++count;
    });
    // Exactly 20480 passes; 20481 gives the record, which is placed at position 0.
    if (count > instruction_limit)
        append_record(ir_list, 0, error, "The number of instructions exceeds 20K", PlayError);
    return cv::borrow(ir_list);
}

}  // namespace

void define_IRNumberChecker(py::module_& module) {
    define_checker<number_check, number_check_ir_params>(
                   module, IRNumberChecker, "IRNumberChecker",
                   cv::method<checker_init<IRNumberChecker, "IRNumberChecker.__init__">>("__init__"),
                   "Reports programs of more than 20480 IR objects.");
}

}  // namespace checkers
