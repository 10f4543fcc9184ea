// The program-size check: at most 20480 IR objects in a program.
#include "checkers.hpp"
#include "walks.hpp"

namespace checkers {

namespace {

constexpr long long instruction_limit = 20480;  // IR objects per program

cv::ClassRef IRNumberChecker;

const cv::Signature number_check_ir_params("IRNumberChecker.check_ir", {"ir_list"}, 1, false);

py::object number_check_ir(PyObject*, cv::Args& args) {
    PyObject* ir_list = list_param(args, number_check_ir_params);
    py::object error = new_list();
    long long count = 0;
    walk_one_level(ir_list, [&](PyObject*, Py_ssize_t, PyObject* item) {
        if (is_a(item, Kind::IRBase)) ++count;
    });
    if (count > instruction_limit)
        append_record(ir_list, 0, error.ptr(), "The number of instructions exceeds 20K", PlayError);
    return result_pair(ir_list, error.ptr());
}

}  // namespace

void define_IRNumberChecker(py::module_& module) {
    define_checker(module, IRNumberChecker, "IRNumberChecker",
                   cv::method<checker_init<IRNumberChecker, "IRNumberChecker.__init__">>("__init__"),
                   cv::method<number_check_ir, number_check_ir_params>("check_ir"),
                   "Reports programs of more than 20480 IR objects.");
}

}  // namespace checkers
