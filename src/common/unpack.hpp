// `first, second = value` as Python unpacks it, with Python's errors: a
// stage result that is no pair is refused as the unpacking statement
// would refuse it.
#pragma once

#include "errors.hpp"
#include "pyref.hpp"

#include <array>
#include <cstddef>
#include <string>
#include <utility>

namespace cv {

// The next item of `iterator`, or no object at its end.
inline py::object next_item(PyObject* iterator) {
    PyObject* item = PyIter_Next(iterator);
    if (item == nullptr && PyErr_Occurred()) throw py::error_already_set();
    return py::reinterpret_steal<py::object>(item);
}

// `a, b, ... = value` into N names, with the same errors.
template <std::size_t N>
std::array<py::object, N> unpack(PyObject* value) {
    PyObject* iterator = PyObject_GetIter(value);
    if (iterator == nullptr) {
        if (!PyErr_ExceptionMatches(PyExc_TypeError)) throw py::error_already_set();
        PyErr_Clear();
        type_error(std::string("cannot unpack non-iterable ") + Py_TYPE(value)->tp_name + " object");
    }
    py::object items = py::reinterpret_steal<py::object>(iterator);
    std::array<py::object, N> result;
    for (std::size_t i = 0; i < N; ++i) {
        result[i] = next_item(items.ptr());
        if (!result[i])
            value_error("not enough values to unpack (expected " + std::to_string(N) + ", got " + std::to_string(i) +
                        ")");
    }
    if (next_item(items.ptr())) value_error("too many values to unpack (expected " + std::to_string(N) + ")");
    return result;
}

// `a, b = value`.
inline std::pair<py::object, py::object> unpack_pair(PyObject* value) {
    auto [first, second] = unpack<2>(value);
    return {std::move(first), std::move(second)};
}

}  // namespace cv
