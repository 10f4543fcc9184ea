// Numbers and texts exactly as Python computes and writes them.
//
// Integers that may exceed 64 bits stay Python ints; the C++ fast paths are
// used only where the value provably fits. Conversions from float refuse NaN
// and infinities with Python's own errors instead of reaching a C++ cast.
#pragma once

#include "pyref.hpp"

#include <cstdint>
#include <string>
#include <string_view>

namespace cv {

// round(x): to the nearest integer, halves to even, as a Python int.
py::object round_half_even(double x);
// int(x) for a float: truncation toward zero.
py::object trunc_to_int(double x);
// math.ceil(x) for a float.
py::object ceil_to_int(double x);

// a // b and a % b with Python's signs (the result of % takes b's sign).
// b must not be 0.
std::int64_t floor_div(std::int64_t a, std::int64_t b);
std::int64_t floor_mod(std::int64_t a, std::int64_t b);

// The float value of a Python number (int or float), as float(x) gives it.
double to_double(PyObject* number);

// a / b for floats as Python divides them: a zero divisor raises
// ZeroDivisionError instead of giving an infinity or NaN.
double float_divide(double a, double b);

// A Python int as int64, or false when it is not an int or does not fit.
bool as_int64(PyObject* obj, std::int64_t& out);

// repr(x) == str(x) of a float, e.g. "8000000000.0", "1e-06", "inf".
std::string float_text(double x);

// Python's arithmetic on objects of any numeric type (a + b, a - b, a * b,
// a // b, a % b, a / b, int(a), bool(a)).
py::object add(PyObject* a, PyObject* b);
py::object subtract(PyObject* a, PyObject* b);
py::object multiply(PyObject* a, PyObject* b);
py::object floor_divide(PyObject* a, PyObject* b);
py::object remainder(PyObject* a, PyObject* b);
py::object true_divide(PyObject* a, PyObject* b);
py::object to_int(PyObject* a);
bool is_true(PyObject* a);

// format(obj, format_spec): Python's format mini-language.
py::object format(PyObject* obj, PyObject* format_spec);

// Builds an instruction text piece by piece.
class Text {
public:
    // Room for a typical instruction line, so building one allocates once.
    Text() { text_.reserve(64); }

    Text& add(std::string_view piece) {
        text_.append(piece);
        return *this;
    }
    Text& add(std::int64_t number);
    Text& add(int number) { return add(static_cast<std::int64_t>(number)); }
    // An operand in its plain form: what str() writes (an int in decimal, a
    // text unchanged, None as "None").
    Text& add(PyObject* operand);
    Text& add(const py::handle& operand) { return add(operand.ptr()); }

    const std::string& str() const { return text_; }
    py::object result() const { return make_str(text_); }

private:
    std::string text_;
};

}  // namespace cv
