// Owned references and small C-API helpers shared by every module.
//
// References are pybind11's py::object (owned) and py::handle (borrowed).
// Every C-API call that can fail goes through check(), which turns a NULL
// result into a C++ exception carrying the pending Python error; the member
// wrappers (classes.hpp) turn it back into that Python error at the boundary.
#pragma once

#include <Python.h>
#include <pybind11/pybind11.h>

#include <string>
#include <string_view>

namespace py = pybind11;

namespace cv {

// Take ownership of a new reference; throw the pending error if it is NULL.
inline py::object check(PyObject* result) {
    if (result == nullptr) throw py::error_already_set();
    return py::reinterpret_steal<py::object>(result);
}

// For C-API calls that report failure with -1.
inline int check_status(int status) {
    if (status < 0) throw py::error_already_set();
    return status;
}

inline py::object borrow(PyObject* obj) { return py::reinterpret_borrow<py::object>(obj); }

// An interned attribute or key name, created on first use (after the
// interpreter runs) and kept for the life of the process.
class Str {
public:
    constexpr explicit Str(const char* text) : text_(text) {}
    PyObject* get() const {
        if (obj_ == nullptr) {
            obj_ = PyUnicode_InternFromString(text_);
            if (obj_ == nullptr) throw py::error_already_set();
        }
        return obj_;
    }
    operator PyObject*() const { return get(); }
    const char* text() const { return text_; }

private:
    const char* text_;
    mutable PyObject* obj_ = nullptr;
};

inline py::object get_attr(PyObject* obj, const Str& name) {
    return check(PyObject_GetAttr(obj, name.get()));
}

inline void set_attr(PyObject* obj, const Str& name, PyObject* value) {
    check_status(PyObject_SetAttr(obj, name.get(), value));
}

inline void set_attr(PyObject* obj, const Str& name, const py::handle& value) {
    set_attr(obj, name, value.ptr());
}

// Call obj.name() with no arguments.
inline py::object call_method(PyObject* obj, const Str& name) {
    return check(PyObject_CallMethodNoArgs(obj, name.get()));
}

inline py::object import(const char* module) { return check(PyImport_ImportModule(module)); }

// Texts cross into C++ as UTF-8 with lone surrogates passed through
// ("surrogatepass"), so every Python str survives the round trip unchanged.
void append_utf8(std::string& out, PyObject* text);

inline py::object make_str(std::string_view text) {
    return check(PyUnicode_DecodeUTF8(text.data(), static_cast<Py_ssize_t>(text.size()), "surrogatepass"));
}

// Python-level text of an object: what str() writes, as UTF-8.
std::string str_of(PyObject* obj);
// What repr() writes, as UTF-8; with the type's name after it, "3.0 (float)",
// for a refusal of a value of the wrong kind.
std::string repr_of(PyObject* obj);
std::string repr_and_type(PyObject* obj);

inline py::object make_int(long long value) { return check(PyLong_FromLongLong(value)); }

}  // namespace cv
