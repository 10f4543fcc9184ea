// What the playback, capture, frame and data instructions share: the
// compile-parameter keys and field names they read, Python arithmetic on
// field values, and the slot masks and binary operands their texts print.
//
// Field values are whatever the host stored (ints of any size, floats, numpy
// scalars), so the integer arithmetic on them goes through Python's number
// protocol and gives exactly what Python gives. The fixed-point words are
// double-precision arithmetic in the order each instruction fixes, rounded
// half to even: bit for bit what numpy's float64 arithmetic gives.
#pragma once

#include "ir.hpp"

#include <cmath>
#include <cstdint>
#include <numbers>
#include <string>

namespace ir::words {

// Compile-parameter keys of the kernel's compile_params.
namespace key = ir::param;

// Field names read by more than one class.
namespace name {
inline const cv::Str envelope{"envelope"};
inline const cv::Str envelope_type{"envelope_type"};
inline const cv::Str envelope_slice{"envelope_slice"};
inline const cv::Str fre{"fre"};
inline const cv::Str wave{"wave"};
inline const cv::Str waveform{"waveform"};
inline const cv::Str b_width{"b_width"};
inline const cv::Str fifo_id{"fifo_id"};
inline const cv::Str mode{"mode"};
inline const cv::Str offset{"offset"};
inline const cv::Str step{"step"};
inline const cv::Str freq{"freq"};
inline const cv::Str phase{"phase"};
}  // namespace name

// One turn in radians; numpy's pi is this same double.
inline constexpr double turn = 2 * std::numbers::pi;
// 2**32, the scale of the oscillators' frequency and phase accumulators.
inline constexpr double two_pow_32 = 4294967296.0;

using cv::add;
using cv::floor_divide;
using cv::is_true;
using cv::multiply;
using cv::remainder;
using cv::subtract;
using cv::to_int;
using cv::true_divide;

// round(x) as an int when it is 1 or more: a divisor that a play derives
// from compile parameters. Otherwise a ValueError with message(), built only
// then.
template <class Message>
py::object divisor(double x, Message&& message) {
    if (!(std::nearbyint(x) >= 1)) cv::value_error(message());
    return cv::round_half_even(x);
}

// The 8-bit frequency-slot mask: for each n of `slots`, in order, bit n is
// set when 0 <= n < 8; other numbers are skipped.
std::int64_t slot_mask(PyObject* slots);

// Add round(x), halves to even, in decimal: written straight from the double
// where it fits 64 bits; else the int (or the error) Python's round gives.
void add_rounded(cv::Text& text, double x);

// Add "0b" and `value` in base 2 with at least `digits` digits.
void add_binary(cv::Text& text, PyObject* value, int digits);
void add_binary(cv::Text& text, std::int64_t value, int digits);  // value >= 0

// float(value) for a constructor argument that must be a number; anything
// else (a text included) is a TypeError naming the argument.
double number_argument(PyObject* value, const char* owner, const char* parameter);

// The class name of an IR object, for messages.
std::string class_name(PyObject* self);

}  // namespace ir::words
