// The capture-width check: acquisition widths on the 16 ns grid.
#include "checkers.hpp"
#include "numerics.hpp"
#include "walks.hpp"

#include <cmath>

namespace checkers {

namespace {

constexpr long long capture_grid_ns = 16;

cv::ClassRef CapiChecker;

// Whether the width, in whole nanoseconds (nearest, halves to even), is off
// the 16 ns grid. A width that is no finite number is off every grid.
bool off_capture_grid(PyObject* capture) {
    const double width_ns = cv::to_double(cv::get_attr(capture, field::acq_width).ptr()) * 1e9;
    if (!std::isfinite(width_ns)) return true;
    py::object whole = cv::round_half_even(width_ns);
    py::object rest = cv::remainder(whole.ptr(), cv::make_int(capture_grid_ns).ptr());
    return cv::is_true(rest.ptr());
}

const cv::Signature capi_check_ir_params("CapiChecker.check_ir", {"ir_list"}, 1, false);

py::object capi_check_ir(PyObject*, cv::Args& args) {
    PyObject* ir_list = list_param(args, capi_check_ir_params);
    py::object error = new_list();
    walk_one_level(ir_list, nullptr, [&](PyObject* list, Py_ssize_t index, PyObject* item, const ir::Kinds& kinds) {
        if (has(kinds, Kind::IRCapture) && off_capture_grid(item))
            append_record(list, index, error.ptr(), "capi acq_time is not divisible", CaptureError);
    });
    return result_pair(ir_list, error.ptr());
}

}  // namespace

void define_CapiChecker(py::module_& module) {
    define_checker(module, CapiChecker, "CapiChecker",
                   cv::method<checker_init<CapiChecker, "CapiChecker.__init__">>("__init__"),
                   cv::method<capi_check_ir, capi_check_ir_params>("check_ir"),
                   "Reports captures whose acquisition width is not a whole multiple of 16 ns.");
}

}  // namespace checkers
