#include "pyref.hpp"

#include "compat.hpp"

#include <cstring>
#include <vector>

namespace cv::ref {

error_already_set::error_already_set() {
    PyObject* type = nullptr;
    PyObject* value = nullptr;
    PyObject* trace = nullptr;
    fetch_error(&type, &value, &trace);
    type_ = reinterpret_steal<object>(type);
    value_ = reinterpret_steal<object>(value);
    trace_ = reinterpret_steal<object>(trace);
    if (!type_) {
        // Thrown with no error pending: a fault of ours, reported rather than lost.
        PyErr_SetString(PyExc_RuntimeError,
                        "Internal error: error_already_set called while Python error indicator not set.");
        *this = error_already_set();
    }
}

void error_already_set::restore() const {
    restore_error(type_.inc_ref().ptr(), value_.inc_ref().ptr(), trace_.inc_ref().ptr());
}

const char* error_already_set::what() const noexcept {
    if (what_.empty()) {
        what_ = reinterpret_cast<PyTypeObject*>(type_.ptr())->tp_name;
        PyObject* text = value_ ? PyObject_Str(value_.ptr()) : nullptr;
        const char* utf8 = text != nullptr ? PyUnicode_AsUTF8(text) : nullptr;
        if (utf8 != nullptr) what_ = what_ + ": " + utf8;
        Py_XDECREF(text);
        PyErr_Clear();
    }
    return what_.c_str();
}

}  // namespace cv::ref

namespace cv {

PyObject* Str::intern() const {
    obj_ = PyUnicode_InternFromString(text_);
    if (obj_ == nullptr) throw py::error_already_set();
    return obj_;
}

void throw_attribute_error(PyObject* obj, PyObject* name) {
    if (!PyErr_ExceptionMatches(PyExc_AttributeError)) throw py::error_already_set();
    py::error_already_set error;
    PyObject* value = error.value().ptr();
    if (value != nullptr && PyErr_GivenExceptionMatches(value, PyExc_AttributeError)) {
        auto* attribute_error = reinterpret_cast<PyAttributeErrorObject*>(value);
        if (attribute_error->name == nullptr && attribute_error->obj == nullptr) {
            static const Str name_key("name");
            static const Str obj_key("obj");
            if (PyObject_SetAttr(value, name_key, name) < 0 || PyObject_SetAttr(value, obj_key, obj) < 0)
                throw py::error_already_set();
        }
    }
    throw error;
}

py::object call(py::handle callable, std::initializer_list<py::handle> args, std::initializer_list<Keyword> keywords) {
    std::vector<PyObject*> stack;
    stack.reserve(args.size() + keywords.size());
    for (py::handle arg : args) stack.push_back(arg.ptr());
    py::object names;
    if (keywords.size() != 0) {
        names = check(PyTuple_New(static_cast<Py_ssize_t>(keywords.size())));
        Py_ssize_t i = 0;
        for (const Keyword& keyword : keywords) {
            PyTuple_SET_ITEM(names.ptr(), i++, make_str(keyword.name).release().ptr());
            stack.push_back(keyword.value.ptr());
        }
    }
    return check(PyObject_Vectorcall(callable.ptr(), stack.data(), args.size(), names.ptr()));
}

namespace {

// Below this length a text is checked for ASCII and copied by us; a longer
// one (a whole program) goes to the decoder, which does both a word at a time.
constexpr std::size_t short_text = 128;

bool is_ascii(std::string_view text) {
    unsigned char any = 0;
    for (const char c : text) any |= static_cast<unsigned char>(c);
    return any < 0x80;
}

}  // namespace

py::object make_str(std::string_view text) {
    // A short ASCII text (a line, a name, a key) is copied straight into a
    // new str of the kind decoding makes; the empty and one-character strs
    // are CPython's shared ones, which decoding returns.
    if (text.size() < 2 || text.size() >= short_text || !is_ascii(text))
        return check(PyUnicode_DecodeUTF8(text.data(), static_cast<Py_ssize_t>(text.size()), "surrogatepass"));
    py::object str = check(PyUnicode_New(static_cast<Py_ssize_t>(text.size()), 127));
    std::memcpy(PyUnicode_1BYTE_DATA(str.ptr()), text.data(), text.size());
    return str;
}

py::object make_list(std::initializer_list<py::handle> items) {
    py::object list = check(PyList_New(static_cast<Py_ssize_t>(items.size())));
    Py_ssize_t i = 0;
    for (py::handle item : items) PyList_SET_ITEM(list.ptr(), i++, item.inc_ref().ptr());
    return list;
}

py::object make_tuple(std::initializer_list<py::handle> items) {
    py::object tuple = check(PyTuple_New(static_cast<Py_ssize_t>(items.size())));
    Py_ssize_t i = 0;
    for (py::handle item : items) PyTuple_SET_ITEM(tuple.ptr(), i++, item.inc_ref().ptr());
    return tuple;
}

}  // namespace cv
