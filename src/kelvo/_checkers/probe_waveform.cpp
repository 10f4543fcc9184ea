// The probe-waveform check: probe waveforms of two rows (frequencies and
// points).
#include "checkers.hpp"
#include "walks.hpp"

namespace checkers {

namespace {

constexpr Py_ssize_t waveform_rows = 2;  // frequencies and points

cv::ClassRef WaveformChecker;

// The size of the first dimension; an array without dimensions has no rows.
Py_ssize_t rows_of(PyObject* wave) {
    const Py_ssize_t rows = PyObject_Length(wave);
    if (rows >= 0) return rows;
    if (!PyErr_ExceptionMatches(PyExc_TypeError)) throw py::error_already_set();
    PyErr_Clear();
    return 0;
}

const cv::Signature waveform_check_ir_params("WaveformChecker.check_ir", {"ir_list"}, 1, false);

py::object waveform_check_ir(PyObject*, cv::Args& args) {
    PyObject* ir_list = list_param(args, waveform_check_ir_params);
    py::object error = new_list();
    walk_top(ir_list, [&](PyObject* list, Py_ssize_t index, PyObject* item) {
        if (!is_a(item, Kind::IRWaveform)) return;
        if (rows_of(cv::get_attr(item, field::wave).ptr()) != waveform_rows)
            append_record(list, index, error.ptr(), "dimensions of Probe waveform is should be [freq, points]",
                          PlayError);
    });
    return result_pair(ir_list, error.ptr());
}

}  // namespace

void define_WaveformChecker(py::module_& module) {
    define_checker(module, WaveformChecker, "WaveformChecker",
                   cv::method<checker_init<WaveformChecker, "WaveformChecker.__init__">>("__init__"),
                   cv::method<waveform_check_ir, waveform_check_ir_params>("check_ir"),
                   "Reports probe waveforms whose array does not have two rows.");
}

}  // namespace checkers
