// Owned references and small C-API helpers shared by every module.
//
// The reference types are the package's own, not pybind11's: the code reaches
// them as py::object (an owned reference), py::handle (a borrowed one),
// py::none(), py::reinterpret_steal/borrow and py::error_already_set, the
// spelling it has always used. They are a thin layer over the C API and
// nothing more: attribute access, calls and conversions go through the C API
// or the cv:: helpers below.
//
// Every C-API call that can fail goes through check(), which turns a NULL
// result into a C++ exception carrying the pending Python error; the member
// wrappers (classes.hpp) turn it back into that Python error at the boundary.
#pragma once

#include <Python.h>

#include <exception>
#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>

namespace cv::ref {

// A borrowed reference: copying it never touches the reference count.
class handle {
public:
    handle() = default;
    handle(PyObject* ptr) : ptr_(ptr) {}  // NOLINT: implicit, as a PyObject* is a borrowed reference

    PyObject* ptr() const { return ptr_; }
    explicit operator bool() const { return ptr_ != nullptr; }
    bool is_none() const { return ptr_ == Py_None; }
    bool is(const handle& other) const { return ptr_ == other.ptr_; }
    const handle& inc_ref() const& {
        Py_XINCREF(ptr_);
        return *this;
    }
    const handle& dec_ref() const& {
        Py_XDECREF(ptr_);
        return *this;
    }

protected:
    PyObject* ptr_ = nullptr;
};

// An owned reference, released when it goes out of scope.
class object : public handle {
public:
    struct stolen_t {};
    struct borrowed_t {};

    object() = default;
    object(handle h, stolen_t) : handle(h) {}
    object(handle h, borrowed_t) : handle(h) { inc_ref(); }
    object(const object& other) : handle(other) { inc_ref(); }
    object(object&& other) noexcept : handle(other) { other.ptr_ = nullptr; }
    ~object() { dec_ref(); }

    object& operator=(const object& other) {
        if (this != &other) {
            other.inc_ref();
            PyObject* old = ptr_;
            ptr_ = other.ptr_;
            Py_XDECREF(old);
        }
        return *this;
    }
    object& operator=(object&& other) noexcept {
        if (this != &other) {
            PyObject* old = ptr_;
            ptr_ = other.ptr_;
            other.ptr_ = nullptr;
            Py_XDECREF(old);
        }
        return *this;
    }

    // Give up ownership without a decrement; the caller owns the reference.
    handle release() {
        handle released(ptr_);
        ptr_ = nullptr;
        return released;
    }
};

// A module being initialised (CORVANE_MODULE in module.hpp).
class module_ : public object {
public:
    using object::object;
};

template <class T>
T reinterpret_steal(handle h) {
    return T(h, object::stolen_t{});
}

template <class T>
T reinterpret_borrow(handle h) {
    return T(h, object::borrowed_t{});
}

inline object none() { return reinterpret_borrow<object>(Py_None); }

// A Python error in flight through C++. Making one takes the pending error
// away from the interpreter (so a handler may call the C API freely and
// inspect it through matches(), type() and value()); restore() makes it the
// pending error again at the boundary.
class error_already_set : public std::exception {
public:
    error_already_set();

    bool matches(handle exception_type) const {
        return PyErr_GivenExceptionMatches(type_.ptr(), exception_type.ptr()) != 0;
    }
    const object& type() const { return type_; }
    const object& value() const { return value_; }
    const object& trace() const { return trace_; }
    // Set the error as the pending one; the exception keeps its references.
    void restore() const;
    const char* what() const noexcept override;

private:
    object type_;
    object value_;
    object trace_;
    mutable std::string what_;
};

}  // namespace cv::ref

namespace py = cv::ref;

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
        if (obj_ == nullptr) [[unlikely]]
            return intern();
        return obj_;
    }
    operator PyObject*() const { return get(); }
    const char* text() const { return text_; }

private:
    // The first use, kept out of line so that every use inlines to a load.
    PyObject* intern() const;

    const char* text_;
    mutable PyObject* obj_ = nullptr;
};

// A failed lookup of obj.name, raised as PyObject_GetAttr raises it: an
// AttributeError learns the name and the object (for its "Did you mean"
// hint) unless whoever raised it told it already.
[[noreturn]] void throw_attribute_error(PyObject* obj, PyObject* name);

// PyObject_GetAttr and PyObject_SetAttr do no more for an interned str name
// than call the type's own attribute operation (and, on a failed lookup,
// tell the AttributeError what was looked up): called directly, as the
// rules and texts read and write fields many times per object.
inline py::object get_attr(PyObject* obj, const Str& name) {
    PyObject* key = name.get();
    getattrofunc get = Py_TYPE(obj)->tp_getattro;
    PyObject* value = get != nullptr ? get(obj, key) : PyObject_GetAttr(obj, key);
    if (value == nullptr) [[unlikely]]
        throw_attribute_error(obj, key);
    return py::reinterpret_steal<py::object>(value);
}

// Attribute lookup by a name used once, at load or on a path that is not hot.
inline py::object get_attr(py::handle obj, const char* name) { return check(PyObject_GetAttrString(obj.ptr(), name)); }

inline void set_attr(PyObject* obj, const Str& name, PyObject* value) {
    setattrofunc set = Py_TYPE(obj)->tp_setattro;
    check_status(set != nullptr ? set(obj, name.get(), value) : PyObject_SetAttr(obj, name.get(), value));
}

inline void set_attr(PyObject* obj, const Str& name, const py::handle& value) {
    set_attr(obj, name, value.ptr());
}

inline void set_attr(py::handle obj, const char* name, py::handle value) {
    check_status(PyObject_SetAttrString(obj.ptr(), name, value.ptr()));
}

// Call obj.name() with no arguments.
inline py::object call_method(PyObject* obj, const Str& name) {
    return check(PyObject_CallMethodNoArgs(obj, name.get()));
}

// A keyword argument of call(): {"dtype", value}.
struct Keyword {
    const char* name;
    py::handle value;
};

// callable(*args, **keywords), for calls into other Python modules (numpy,
// typing, enum) at load or off the hot paths.
py::object call(py::handle callable, std::initializer_list<py::handle> args = {},
                std::initializer_list<Keyword> keywords = {});

// obj.name(*args, **keywords).
inline py::object call_method(py::handle obj, const char* name, std::initializer_list<py::handle> args = {},
                              std::initializer_list<Keyword> keywords = {}) {
    return call(get_attr(obj, name), args, keywords);
}

inline py::object import(const char* module) { return check(PyImport_ImportModule(module)); }

// Texts cross into C++ as UTF-8 with lone surrogates passed through
// ("surrogatepass"), so every Python str survives the round trip unchanged.
void append_utf8(std::string& out, PyObject* text);

py::object make_str(std::string_view text);

// Set obj.__doc__ (a module's, a class's) to `text`.
inline void set_doc(py::handle obj, const char* text) { set_attr(obj, "__doc__", make_str(text)); }

// Python-level text of an object: what str() writes, as UTF-8.
std::string str_of(PyObject* obj);
// What repr() writes, as UTF-8; with the type's name after it, "3.0 (float)",
// for a refusal of a value of the wrong kind.
std::string repr_of(PyObject* obj);
std::string repr_and_type(PyObject* obj);

inline py::object make_int(long long value) { return check(PyLong_FromLongLong(value)); }
inline py::object make_float(double value) { return check(PyFloat_FromDouble(value)); }
inline py::object make_bool(bool value) { return borrow(value ? Py_True : Py_False); }

// A new list or tuple of the given items.
py::object make_list(std::initializer_list<py::handle> items = {});
py::object make_tuple(std::initializer_list<py::handle> items);

inline void list_append(py::handle list, py::handle item) { check_status(PyList_Append(list.ptr(), item.ptr())); }

}  // namespace cv
