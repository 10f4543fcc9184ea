/*
 * Probes for an optional Python module and turns the outcome into module attributes.
 */
#include "waveforms.hpp"

namespace cv {

void bind_waveforms(py::module_& module) {
    PyObject* waveforms = PyImport_ImportModule("waveforms");
    if (waveforms != nullptr) {
        cv::set_attr(module, "wf", py::reinterpret_steal<py::object>(waveforms));
        cv::set_attr(module, "HAS_WAVEFORM", cv::make_bool(true));
    } else if (PyErr_ExceptionMatches(PyExc_ImportError)) {
        // The pending ImportError must be cleared before set_attr calls into Python again.
        PyErr_Clear();
        cv::set_attr(module, "HAS_WAVEFORM", cv::make_bool(false));
    } else {
        throw py::error_already_set();
    }
}

}  // namespace cv
