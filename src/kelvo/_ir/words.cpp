#include "words.hpp"

#include <charconv>

namespace ir::words {

namespace {

py::object shift_one(PyObject* count) {
    py::object unit = cv::make_int(1);
    return cv::check(PyNumber_Lshift(unit.ptr(), count));
}

}  // namespace

std::int64_t slot_mask(PyObject* slots) {
    py::object items = cv::check(PyObject_GetIter(slots));
    py::object zero = cv::make_int(0), eight = cv::make_int(8);
    std::int64_t mask = 0;
    while (PyObject* raw = PyIter_Next(items.ptr())) {
        py::object slot = py::reinterpret_steal<py::object>(raw);
        std::int64_t number = 0;
        if (PyLong_CheckExact(slot.ptr()) && cv::as_int64(slot.ptr(), number)) {
            if (number >= 0 && number < 8) mask |= std::int64_t{1} << number;
            continue;
        }
        // Any other number compares and shifts as Python does it: a float in
        // range fails at the shift, an incomparable value at the comparison.
        if (cv::check_status(PyObject_RichCompareBool(zero.ptr(), slot.ptr(), Py_LE)) == 0) continue;
        if (cv::check_status(PyObject_RichCompareBool(slot.ptr(), eight.ptr(), Py_LT)) == 0) continue;
        py::object bit = cv::check(PyNumber_Index(shift_one(slot.ptr()).ptr()));
        std::int64_t bit_value = 0;
        cv::as_int64(bit.ptr(), bit_value);
        mask |= bit_value;
    }
    if (PyErr_Occurred()) throw py::error_already_set();
    return mask;
}

void add_binary(cv::Text& text, PyObject* value, int digits) {
    // A plain non-negative int is written at once; anything else as
    // format() writes it (a negative number pads after its sign).
    std::int64_t number = 0;
    if (PyLong_CheckExact(value) && cv::as_int64(value, number) && number >= 0) {
        add_binary(text, number, digits);
        return;
    }
    py::object format_spec = cv::make_str("0" + std::to_string(digits) + "b");
    text.add("0b").add(cv::format(value, format_spec.ptr()));
}

void add_rounded(cv::Text& text, double x) {
    // nearbyint rounds in the current mode, which is round-to-nearest-even.
    const double rounded = std::nearbyint(x);
    constexpr double bound = 9223372036854775808.0;  // 2**63
    if (rounded > -bound && rounded < bound) {
        text.add(static_cast<std::int64_t>(rounded));
        return;
    }
    text.add(cv::round_half_even(x));  // NaN, infinities and the largest counts
}

void add_binary(cv::Text& text, std::int64_t value, int digits) {
    char buffer[72];
    auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value, 2);
    (void)ec;
    const auto length = static_cast<int>(end - buffer);
    text.add("0b");
    if (length < digits) text.add(std::string(static_cast<std::size_t>(digits - length), '0'));
    text.add(std::string_view(buffer, static_cast<std::size_t>(length)));
}

double number_argument(PyObject* value, const char* owner, const char* parameter) {
    const double result = PyFloat_AsDouble(value);
    if (result == -1.0 && PyErr_Occurred()) {
        if (!PyErr_ExceptionMatches(PyExc_TypeError)) throw py::error_already_set();
        PyErr_Clear();
        cv::type_error(std::string(owner) + ": " + parameter + " must be a number, not " + Py_TYPE(value)->tp_name);
    }
    return result;
}

std::string class_name(PyObject* self) { return Py_TYPE(self)->tp_name; }

}  // namespace ir::words
