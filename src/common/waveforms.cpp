#include "waveforms.hpp"

namespace cv {

void bind_waveforms(py::module_& module) {
    PyObject* waveforms = PyImport_ImportModule("waveforms");
    if (waveforms != nullptr) {
        module.attr("wf") = py::reinterpret_steal<py::object>(waveforms);
        module.attr("HAS_WAVEFORM") = py::bool_(true);
    } else if (PyErr_ExceptionMatches(PyExc_ImportError)) {
        PyErr_Clear();
        module.attr("HAS_WAVEFORM") = py::bool_(false);
    } else {
        throw py::error_already_set();
    }
}

}  // namespace cv
