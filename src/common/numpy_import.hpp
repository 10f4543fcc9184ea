// numpy where it is installed. The package needs it for sample arrays
// (envelopes, waveforms, memory images, the configuration's envelope
// entries); an interpreter for which no numpy is built still loads every
// module, with None in numpy's place, so that all the rest works there and
// what needs numpy fails with a Python error when used.
#pragma once

#include "pyref.hpp"

namespace cv {

// The numpy module, or None where numpy is not installed; a numpy that is
// there but fails to load raises its error.
inline py::object import_numpy() {
    py::object finder = import("importlib.util");
    py::object spec = check(PyObject_CallMethod(finder.ptr(), "find_spec", "s", "numpy"));
    if (spec.is_none()) return py::none();
    return import("numpy");
}

// numpy.<name>, or None where numpy is None.
inline py::object numpy_attr(const py::object& numpy, const char* name) {
    if (numpy.is_none()) return py::none();
    return check(PyObject_GetAttrString(numpy.ptr(), name));
}

}  // namespace cv
