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

py::object waveform_check(PyObject*, PyObject* ir_list, const Scan* scan, PyObject* error) {
    walk_top(ir_list, scan ? &scan->top : nullptr,
             [&](PyObject* list, Py_ssize_t index, PyObject* item, const ir::Kinds& kinds) {
                 if (!has(kinds, Kind::IRWaveform)) return;
                 if (rows_of(cv::get_attr(item, field::wave).ptr()) != waveform_rows)
                     append_record(list, index, error, "dimensions of Probe waveform is should be [freq, points]",
                                   PlayError);
             });
    return cv::borrow(ir_list);
}

}  // namespace

void define_WaveformChecker(py::module_& module) {
    define_checker<waveform_check, waveform_check_ir_params>(
                   module, WaveformChecker, "WaveformChecker",
                   cv::method<checker_init<WaveformChecker, "WaveformChecker.__init__">>("__init__"),
                   "Reports probe waveforms whose array does not have two rows.");
}

}  // namespace checkers
