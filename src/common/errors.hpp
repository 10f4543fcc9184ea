// Raising Python errors from C++ and the boundary that turns C++ exceptions
// back into Python errors.
//
// Inside the library an error is always a C++ exception: either
// py::error_already_set (a Python error is pending or was captured) or one of
// our own std exceptions. guard() is the one place where they become the
// pending Python error again, so no C++ exception ever reaches the
// interpreter.
#pragma once

#include "pyref.hpp"

#include <exception>
#include <new>
#include <string>

namespace cv {

// Raise `type` (an exception class) with `message`.
[[noreturn]] void raise(PyObject* type, const std::string& message);

[[noreturn]] inline void type_error(const std::string& message) { raise(PyExc_TypeError, message); }
[[noreturn]] inline void value_error(const std::string& message) { raise(PyExc_ValueError, message); }
[[noreturn]] inline void runtime_error(const std::string& message) { raise(PyExc_RuntimeError, message); }
[[noreturn]] inline void attribute_error(const std::string& message) { raise(PyExc_AttributeError, message); }

// Make `type` with `message` the pending Python error, raised from `cause`
// (its __cause__ and __context__), as `raise type(message) from cause` does.
void set_error_from(const py::error_already_set& cause, PyObject* type, const char* message);

// Make the current C++ exception the pending Python error.
void set_python_error() noexcept;

// Run `body` at a C-API boundary. Returns its result as a new reference, or
// NULL with the Python error set.
template <class Body>
PyObject* guard(Body&& body) noexcept {
    try {
        return body().release().ptr();
    } catch (...) {
        set_python_error();
        return nullptr;
    }
}

// The same for boundaries that report success as 0 and failure as -1.
template <class Body>
int guard_status(Body&& body) noexcept {
    try {
        body();
        return 0;
    } catch (...) {
        set_python_error();
        return -1;
    }
}

}  // namespace cv
