// The frame-frequency check: frame frequencies up to 10 GHz.
#include "checkers.hpp"
#include "walks.hpp"

namespace checkers {

namespace {

constexpr double highest_frequency = 1e10;  // Hz

cv::ClassRef FmsiChecker;

const cv::Signature fmsi_check_ir_params("FmsiChecker.check_ir", {"ir_list"}, 1, false);

py::object fmsi_check_ir(PyObject*, cv::Args& args) {
    PyObject* ir_list = list_param(args, fmsi_check_ir_params);
    py::object error = new_list();
    py::object limit = cv::check(PyFloat_FromDouble(highest_frequency));
    walk_one_level(ir_list, [&](PyObject* list, Py_ssize_t index, PyObject* item) {
        if (is_a(item, Kind::IRFrame) && greater(cv::get_attr(item, field::freq).ptr(), limit.ptr()))
            append_record(list, index, error.ptr(), "Additional frequencies exceed 10GHz", PlayError);
    });
    return result_pair(ir_list, error.ptr());
}

}  // namespace

void define_FmsiChecker(py::module_& module) {
    define_checker(module, FmsiChecker, "FmsiChecker",
                   cv::method<checker_init<FmsiChecker, "FmsiChecker.__init__">>("__init__"),
                   cv::method<fmsi_check_ir, fmsi_check_ir_params>("check_ir"),
                   "Reports frames whose frequency is above 10 GHz.");
}

}  // namespace checkers
