// numpy where it is installed. The package needs it for sample arrays
// (envelopes, waveforms, memory images, the configuration's envelope
// entries); an interpreter for which no numpy is built still loads every
// module, with None in numpy's place, so that all the rest works there and
// what needs numpy fails with a Python error when used.
#pragma once

#include "pyref.hpp"

namespace cv {

// The numpy module, or None where numpy is not installed; a numpy that is
// there but fails to load raises its error, and so does an import that
// sys.modules blocks on purpose (a None entry).
inline py::object import_numpy() {
    static const Str numpy_name("numpy");
    try {
        return import("numpy");
    } catch (py::error_already_set& error) {
        if (!error.matches(PyExc_ModuleNotFoundError)) throw;
        PyObject* missing = PyObject_GetAttrString(error.value().ptr(), "name");
        const bool numpy_missing = missing != nullptr && PyUnicode_Check(missing) &&
                                   PyUnicode_Compare(missing, numpy_name.get()) == 0;
        Py_XDECREF(missing);
        PyErr_Clear();
        const int blocked = PyDict_Contains(PyImport_GetModuleDict(), numpy_name.get());
        if (!numpy_missing || blocked != 0) throw;
        return py::none();
    }
}

// numpy.<name>, or None where numpy is None.
inline py::object numpy_attr(const py::object& numpy, const char* name) {
    if (numpy.is_none()) return py::none();
    return check(PyObject_GetAttrString(numpy.ptr(), name));
}

}  // namespace cv
