// The checks of the values builder calls hand to their records. A record
// packs its fields only when the memory images are built; a value that
// could never fit its field is refused here instead, at the call that gives
// it, naming the operation, the argument, the value and what is allowed, and
// before anything is appended, so the program stays as it was.
#include "builder.hpp"

#include "numerics.hpp"

#include <cmath>

namespace builder {

namespace {

const cv::Str global_config{"global_config"};

[[noreturn]] void refuse(PyObject* error, const Argument& argument, const Expected& expected, PyObject* value) {
    cv::raise(error, std::string(argument.operation) + ": " + argument.name + " should be " + expected.text() +
                         ", not " + cv::repr_of(value));
}

// A number of any kind (int, float, numpy's, Fraction, ...): where it does
// not fit, it is the wrong value rather than the wrong kind of object.
bool is_number(PyObject* value) { return PyNumber_Check(value) != 0; }

}  // namespace

py::object require_integer(const Argument& argument, PyObject* value, long long lo, long long hi, bool bool_ok) {
    const auto expected = [lo, hi] { return "an integer in " + std::to_string(lo) + ".." + std::to_string(hi); };
    if (PyLong_CheckExact(value)) {  // the usual case, answered without new objects
        int overflow = 0;
        const long long number = PyLong_AsLongLongAndOverflow(value, &overflow);
        if (number == -1 && PyErr_Occurred()) throw py::error_already_set();
        if (overflow == 0 && number >= lo && number <= hi) return cv::borrow(value);
    }
    if (PyBool_Check(value) && !bool_ok) refuse(PyExc_TypeError, argument, expected, value);
    if (!PyIndex_Check(value)) refuse(is_number(value) ? PyExc_ValueError : PyExc_TypeError, argument, expected, value);
    py::object number = cv::check(PyNumber_Index(value));
    py::object low = cv::check(PyLong_FromLongLong(lo));
    py::object high = cv::check(PyLong_FromLongLong(hi));
    if (cv::check_status(PyObject_RichCompareBool(number.ptr(), low.ptr(), Py_LT)) ||
        cv::check_status(PyObject_RichCompareBool(number.ptr(), high.ptr(), Py_GT)))
        refuse(PyExc_ValueError, argument, expected, value);
    return number;
}

double require_real(const Argument& argument, PyObject* value, const Expected& expected) {
    if (PyComplex_Check(value) || !is_number(value)) refuse(PyExc_TypeError, argument, expected, value);
    const double number = PyFloat_AsDouble(value);
    if (number == -1.0 && PyErr_Occurred()) {
        // An int beyond every float is too large; an array of several
        // numbers, say, is no number at all.
        const bool too_large = PyErr_ExceptionMatches(PyExc_OverflowError);
        if (!too_large && !PyErr_ExceptionMatches(PyExc_TypeError) && !PyErr_ExceptionMatches(PyExc_ValueError))
            throw py::error_already_set();
        PyErr_Clear();
        refuse(too_large ? PyExc_ValueError : PyExc_TypeError, argument, expected, value);
    }
    if (!std::isfinite(number)) refuse(PyExc_ValueError, argument, expected, value);
    return number;
}

void require_instance(const Argument& argument, PyObject* value, PyObject* cls, const Expected& expected) {
    if (!is_a(value, cls)) refuse(PyExc_TypeError, argument, expected, value);
}

void refuse_value(const Argument& argument, const Expected& expected, PyObject* value) {
    refuse(PyExc_ValueError, argument, expected, value);
}

void refuse_type(const Argument& argument, const Expected& expected, PyObject* value) {
    refuse(PyExc_TypeError, argument, expected, value);
}

// Read at most builder calls: a plain module's attribute and a plain dict's
// item are read from the dicts themselves (a module type has no attribute of
// that name); anything else, or an entry that is missing, takes the lookup.
py::object config_table() {
    PyObject* commands = library().commands.ptr();
    PyObject* names = Py_TYPE(commands) == &PyModule_Type ? PyModule_GetDict(commands) : nullptr;  // borrowed
    PyObject* found = names != nullptr ? PyDict_GetItemWithError(names, global_config.get()) : nullptr;
    if (found == nullptr && PyErr_Occurred()) throw py::error_already_set();
    return found != nullptr ? cv::borrow(found) : cv::get_attr(commands, global_config);
}

py::object config_entry(PyObject* table, const cv::Str& key) {
    PyObject* value = PyDict_CheckExact(table) ? PyDict_GetItemWithError(table, key.get()) : nullptr;
    if (value != nullptr) return cv::borrow(value);
    if (PyErr_Occurred()) throw py::error_already_set();
    return cv::check(PyObject_GetItem(table, key.get()));
}

double config_number(PyObject* table, const cv::Str& key) {
    py::object value = config_entry(table, key);
    return PyFloat_CheckExact(value.ptr()) ? PyFloat_AS_DOUBLE(value.ptr()) : cv::to_double(value.ptr());
}

py::object config_entry(const cv::Str& key) { return config_entry(config_table().ptr(), key); }

double config_number(const cv::Str& key) { return config_number(config_table().ptr(), key); }

}  // namespace builder
