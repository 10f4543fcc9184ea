// The frame-frequency check: frame frequencies up to 10 GHz.
#include "checkers.hpp"
#include "walks.hpp"

namespace checkers {

namespace {

// Compares the freq attribute of each frame the walk meets with a fixed limit and appends a play
// error for those above it; the same list is handed back to the caller.
constexpr double highest_frequency = 1e10;  // Hz

cv::ClassRef FmsiChecker;

const cv::Signature fmsi_check_ir_params("FmsiChecker.check_ir", {"ir_list"}, 1, false);

py::object fmsi_check(PyObject*, PyObject* ir_list, const Scan* scan, PyObject* error) {
    py::object limit = cv::check(PyFloat_FromDouble(highest_frequency));
    walk_one_level(ir_list, scan, [&](PyObject* list, Py_ssize_t index, PyObject* item, const ir::Kinds& kinds) {
        // The comparison is strict, so exactly 1e10 passes and 10000000001 is recorded. The kind
        // test comes first, so freq is read from frames only.
        if (has(kinds, Kind::IRFrame) && greater(cv::get_attr(item, field::freq).ptr(), limit.ptr()))
            append_record(list, index, error, "Additional frequencies exceed 10GHz", PlayError);
    });
    return cv::borrow(ir_list);
}

}  // namespace

void define_FmsiChecker(py::module_& module) {
    define_checker<fmsi_check, fmsi_check_ir_params>(
                   module, FmsiChecker, "FmsiChecker",
                   cv::method<checker_init<FmsiChecker, "FmsiChecker.__init__">>("__init__"),
                   "Reports frames whose frequency is above 10 GHz.");
}

}  // namespace checkers
