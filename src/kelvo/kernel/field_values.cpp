// Values that the front end writes into fields of the program text: a
// register's initial value, a re-assigned value, an arithmetic immediate, a
// comparison or case value. Each must be an integer that its field holds,
// or the assembler would refuse the program (or read a text as code).
#include "kernel.hpp"

#include <cstring>

namespace kernel {

namespace {

// An integer of another kind than int (numpy's, for instance); numpy's
// truth values convert too, but are no number here.
bool other_integer(PyObject* value) {
    return PyIndex_Check(value) && !PyBool_Check(value) && !PyFloat_Check(value) &&
           std::strcmp(Py_TYPE(value)->tp_name, "numpy.bool_") != 0;
}

// operator.index(value), or NULL when it has none (an array of several
// items, for one).
py::object index_of(PyObject* value) {
    PyObject* number = PyNumber_Index(value);
    if (number != nullptr) return py::reinterpret_steal<py::object>(number);
    if (!PyErr_ExceptionMatches(PyExc_TypeError)) throw py::error_already_set();
    PyErr_Clear();
    return py::object();
}

}  // namespace

py::object field_integer(PyObject* value, long long low, long long high) {
    py::object number;
    if (PyBool_Check(value)) return py::object();
    if (PyLong_Check(value)) number = cv::borrow(value);
    else if (other_integer(value)) number = index_of(value);
    if (!number) return py::object();
    int overflow = 0;
    const long long n = PyLong_AsLongLongAndOverflow(number.ptr(), &overflow);
    if (n == -1 && PyErr_Occurred()) throw py::error_already_set();
    if (overflow != 0 || n < low || n > high) return py::object();
    return number;
}

std::string shown(PyObject* value) {
    py::object text = cv::check(PyObject_Repr(value));
    return cv::str_of(text.ptr());
}

std::string integer_range(long long low, long long high) {
    return "an integer from " + std::to_string(low) + " to " + std::to_string(high);
}

}  // namespace kernel
