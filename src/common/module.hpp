// CORVANE_MODULE(name, module) { ... }: the initialisation function
// PyInit_<name> of an extension module.
//
// It creates the module (single-phase initialisation, one static PyModuleDef)
// and runs the body on it. An error the body raises fails the import as an
// ImportError "initialization failed" whose cause is that error; any other
// C++ exception becomes an ImportError with its text.
#pragma once

#include "pyref.hpp"

namespace cv {

PyObject* init_module(PyModuleDef& definition, void (*body)(py::module_&)) noexcept;

}  // namespace cv

#define CORVANE_MODULE(name, variable)                                                                         \
    static void corvane_init_##name(py::module_&);                                                             \
    static PyModuleDef corvane_module_def_##name{                                                              \
        PyModuleDef_HEAD_INIT, #name, nullptr, -1, nullptr, nullptr, nullptr, nullptr, nullptr};               \
    PyMODINIT_FUNC PyInit_##name() { return cv::init_module(corvane_module_def_##name, corvane_init_##name); } \
    static void corvane_init_##name(py::module_&(variable))
