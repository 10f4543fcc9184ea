/*
 * Gives C++ code Python's number semantics: rounding, floor division, conversions and text, with
 * failures leaving as C++ exceptions. The int64 helpers work on machine integers, while the object
 * helpers go through the number protocol. Text::add joins the two by using as_int64 to pick a
 * quick path for small ints.
 */
#include "numerics.hpp"

#include "errors.hpp"

#include <charconv>
#include <cmath>

namespace cv {

// Ties go to the even neighbour: 2.5 gives 2 and 3.5 gives 4.
py::object round_half_even(double x) {
    // nearbyint rounds in the current mode, which is round-to-nearest-even;
    // PyLong_FromDouble raises Python's errors for NaN and infinities.
    return check(PyLong_FromDouble(std::nearbyint(x)));
}

// The conversion itself drops the fraction towards zero, so -2.7 gives -2.
py::object trunc_to_int(double x) { return check(PyLong_FromDouble(x)); }

py::object ceil_to_int(double x) { return check(PyLong_FromDouble(std::ceil(x))); }

// b must not be 0, and INT64_MIN with -1 has no int64 quotient; callers must rule out both.
std::int64_t floor_div(std::int64_t a, std::int64_t b) {
    std::int64_t q = a / b;
    // C++ division truncates towards zero, so an inexact quotient of mixed signs is one too high:
    // -7 / 2 gives -3, corrected to -4.
    if ((a % b != 0) && ((a < 0) != (b < 0))) --q;
    return q;
}

std::int64_t floor_mod(std::int64_t a, std::int64_t b) {
    std::int64_t r = a % b;
    // The result takes the sign of b: -7 and 2 leave -1, which becomes 1, matching floor_div (-4 *
    // 2 + 1 = -7).
    if (r != 0 && ((r < 0) != (b < 0))) r += b;
    return r;
}

double to_double(PyObject* number) {
    double value = PyFloat_AsDouble(number);
    // -1.0 is also an ordinary value, so only a pending error makes it a failure.
    if (value == -1.0 && PyErr_Occurred()) throw py::error_already_set();
    return value;
}

double float_divide(double a, double b) {
    if (b == 0.0) raise(PyExc_ZeroDivisionError, "float division by zero");
    return a / b;
}

// False means not an int or too large for 64 bits, with `out` untouched and no error pending. A
// bool is an int here: True gives 1.
bool as_int64(PyObject* obj, std::int64_t& out) {
    if (!PyLong_Check(obj)) return false;
    int overflow = 0;
    long long value = PyLong_AsLongLongAndOverflow(obj, &overflow);
    if (value == -1 && PyErr_Occurred()) throw py::error_already_set();
    if (overflow != 0) return false;
    out = value;
    return true;
}

std::string float_text(double x) {
    // Format 'r' gives the shortest digits that read back as the same double; the flag makes 2.0
    // print as "2.0", not "2".
    char* text = PyOS_double_to_string(x, 'r', 0, Py_DTSF_ADD_DOT_0, nullptr);
    if (text == nullptr) throw py::error_already_set();
    std::string out(text);
    PyMem_Free(text);
    return out;
}

py::object add(PyObject* a, PyObject* b) { return check(PyNumber_Add(a, b)); }
py::object subtract(PyObject* a, PyObject* b) { return check(PyNumber_Subtract(a, b)); }
py::object multiply(PyObject* a, PyObject* b) { return check(PyNumber_Multiply(a, b)); }
py::object floor_divide(PyObject* a, PyObject* b) { return check(PyNumber_FloorDivide(a, b)); }
py::object remainder(PyObject* a, PyObject* b) { return check(PyNumber_Remainder(a, b)); }
py::object true_divide(PyObject* a, PyObject* b) { return check(PyNumber_TrueDivide(a, b)); }
py::object to_int(PyObject* a) { return check(PyNumber_Long(a)); }
bool is_true(PyObject* a) { return check_status(PyObject_IsTrue(a)) == 1; }

py::object format(PyObject* obj, PyObject* format_spec) {
    // PyObject_Format reports a format specifier that is not text as a
    // SystemError; Python's format() reports a TypeError.
    if (!PyUnicode_Check(format_spec))
        type_error(std::string("format() argument 2 must be str, not ") + Py_TYPE(format_spec)->tp_name);
    return check(PyObject_Format(obj, format_spec));
}

Text& Text::add(std::int64_t number) {
    // The longest value, -9223372036854775808, takes 20 characters, so the conversion cannot run
    // out of room.
    char buffer[24];
    auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, number);
    (void)ec;
    text_.append(buffer, end);
    return *this;
}

Text& Text::add(PyObject* operand) {
    std::int64_t number = 0;
    // The exact type checks send subclasses to str_of, which respects their own __str__; True is
    // therefore appended as "True", not "1".
    if (PyUnicode_CheckExact(operand)) {
        append_utf8(text_, operand);
    } else if (PyLong_CheckExact(operand) && as_int64(operand, number)) {
        add(number);
    } else {
        text_.append(str_of(operand));  // None, bool, float, big ints, ...
    }
    return *this;
}

}  // namespace cv
