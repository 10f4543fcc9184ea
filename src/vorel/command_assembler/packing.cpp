/*
 * Turns sequencer command values into the fixed little-endian bytes of the drive and probe
 * layouts, and turns floats, frequencies and phases into the integers their fields hold. Command
 * lists take a checking route: each item is converted, tested against its field's width and
 * refused with an exception. Beside it runs a quiet route, write_drive_fields and the plain_
 * functions, which answers false instead of raising, so a caller can fall back to the checking
 * one. Both drive routes end in write_drive_values, so equal values give equal bytes. Converting a
 * list item may run Python code, which is why the list's size is tested again before each read.
 */
#include "packing.hpp"

#include "errors.hpp"

#include <bit>
#include <cmath>
#include <cstring>
#include <type_traits>
#include <numbers>

namespace command {

namespace {

struct FieldLayout {
    const char* name;
    int width;  // bytes
};

// Table order is command-list order and byte order at once. The widths add up to 1+1+4+4+2+2+2+4+4
// = 24 bytes, and the reserved tail fills the record to 32.
constexpr FieldLayout drive_layout[] = {
    {"opcode", 1},           {"reg_addr", 1},          {"value", 4},    {"index", 4},    {"amp", 2},
    {"reserved", 2},         {"reserved", 2},          {"attach_freq_word", 4}, {"attach_phase_word", 4},
};
constexpr std::size_t drive_values = std::size(drive_layout);
constexpr std::size_t drive_size = 32;  // the nine fields and eight reserved bytes

// In command-list order; the bytes hold them in reverse order.
constexpr const char* probe_names[] = {"opcode", "reserved", "reserved", "jump_index",
                                       "reserved", "capture_length", "reserved", "step_count"};
constexpr std::size_t probe_values = std::size(probe_names);
// Eight values of two bytes each.
constexpr std::size_t probe_size = 16;

// The largest value of an unsigned field of `width` bytes.
constexpr std::uint64_t width_top(int width) {
    // Width 2 gives (1 << 16) - 1 = 65535. The shift is done in 64 bits, so a width of 8 or more
    // must not reach it.
    return width == 4 ? 0xFFFFFFFFull : ((std::uint64_t{1} << (8 * width)) - 1);
}

[[noreturn]] void packing_error(const std::string& message) { cv::raise(library().struct_error.ptr(), message); }

void require_list(PyObject* cmd) {
    // Subclasses of list are refused too: the packers read the list's storage directly and would
    // bypass an overridden __getitem__.
    if (!PyList_CheckExact(cmd))
        cv::type_error(std::string("list2bytes() argument 'cmd' must be list, not ") + Py_TYPE(cmd)->tp_name);
}

// The value as an unsigned integer of `width` bytes: an int, or an object
// with __index__ (numpy's integer scalars), within 0 .. 2**(8*width) - 1.
std::uint64_t unsigned_value(PyObject* value, int width, const char* layout, const char* name) {
    py::object number;
    // bool is a subclass of int, so True is taken here and packs as 1.
    if (PyLong_Check(value)) {
        number = cv::borrow(value);
    } else if (PyIndex_Check(value)) {
        number = cv::check(PyNumber_Index(value));
    } else {
        packing_error(std::string(layout) + " field '" + name + "' requires an integer, got " +
                      cv::repr_and_type(value));
    }
    const std::uint64_t top = width_top(width);
    int overflow = 0;
    long long n = PyLong_AsLongLongAndOverflow(number.ptr(), &overflow);
    // -1 alone is ambiguous: it is also the result for a plain -1 and for an int beyond 64 bits.
    // Neither of those sets a Python error, so both go on to the range test below and get the
    // packing error.
    if (n == -1 && PyErr_Occurred()) throw py::error_already_set();
    if (overflow != 0 || n < 0 || static_cast<std::uint64_t>(n) > top)
        packing_error(std::string(layout) + " field '" + name + "' requires 0 <= number <= " + std::to_string(top) +
                      ", got " + cv::str_of(number.ptr()));
    return static_cast<std::uint64_t>(n);
}

// An exact int within the field, the usual value, read with no new reference;
// false for anything else, which unsigned_value then converts or refuses.
bool plain_unsigned(PyObject* value, int width, std::uint64_t& out) {
    // A bool or another int subclass is not refused for good: false sends it to unsigned_value,
    // which accepts it.
    if (!PyLong_CheckExact(value)) return false;
    const std::uint64_t top = width_top(width);
    int overflow = 0;
    const long long n = PyLong_AsLongLongAndOverflow(value, &overflow);  // cannot fail for an int
    if (overflow != 0 || n < 0 || static_cast<std::uint64_t>(n) > top) return false;
    out = static_cast<std::uint64_t>(n);
    return true;
}

// A command-list item as its field's value. The list is read item by item:
// __index__ may run Python code, so an item converted that way is held.
std::uint64_t field_value(PyObject* raw, int width, const char* layout, const char* name) {
    std::uint64_t value = 0;
    if (plain_unsigned(raw, width, value)) return value;
    py::object item = cv::borrow(raw);
    return unsigned_value(item.ptr(), width, layout, name);
}

// Writes the low byte first and moves `out` past what it wrote: 0x1234 with width 2 becomes 34 12.
// Higher bits are dropped silently, so callers check the range beforehand.
void put_le(char*& out, std::uint64_t value, int width) {
    for (int i = 0; i < width; ++i) *out++ = static_cast<char>((value >> (8 * i)) & 0xFF);
}

// The value as `Width` little-endian bytes, stored at once where the host is
// little-endian: every drive record of an image is written this way.
template <int Width>
void store_le(char*& out, std::uint64_t value) {
    if constexpr (std::endian::native == std::endian::little) {
        const auto narrow = static_cast<std::conditional_t<Width == 1, std::uint8_t,
                                                           std::conditional_t<Width == 2, std::uint16_t,
                                                                              std::uint32_t>>>(value);
        // memcpy because the target need not be aligned: the 4-byte index, for one, starts at byte
        // 6 of a record.
        std::memcpy(out, &narrow, Width);
        out += Width;
    } else {
        put_le(out, value, Width);
    }
}

// The nine values in layout order, then the eight reserved bytes.
void write_drive_values(const std::uint64_t (&values)[drive_values], char* out) {
    // Ties the widths written out below to the table that the list route checks against. Changing
    // one without the other stops the build instead of giving bytes that disagree with the checks.
    static_assert(drive_layout[0].width == 1 && drive_layout[1].width == 1 && drive_layout[2].width == 4 &&
                  drive_layout[3].width == 4 && drive_layout[4].width == 2 && drive_layout[5].width == 2 &&
                  drive_layout[6].width == 2 && drive_layout[7].width == 4 && drive_layout[8].width == 4);
    // Resulting offsets: opcode 0, reg_addr 1, value 2, index 6, amp 10, the reserved pair 12 and
    // 14, frequency word 16, phase word 20, zeros from 24 to 31.
    store_le<1>(out, values[0]);
    store_le<1>(out, values[1]);
    store_le<4>(out, values[2]);
    store_le<4>(out, values[3]);
    store_le<2>(out, values[4]);
    store_le<2>(out, values[5]);
    store_le<2>(out, values[6]);
    store_le<4>(out, values[7]);
    store_le<4>(out, values[8]);
    std::memset(out, 0, 8);
}

}  // namespace

py::object pack_drive(PyObject* cmd) {
    // Allocated with undefined content; pack_drive_into either fills all 32 bytes or throws, and
    // then the object is dropped.
    py::object bytes = cv::check(PyBytes_FromStringAndSize(nullptr, drive_size));
    pack_drive_into(cmd, PyBytes_AS_STRING(bytes.ptr()));
    return bytes;
}

void pack_drive_into(PyObject* cmd, char* out) {
    static_assert(drive_size == drive_record_size);
    require_list(cmd);
    const Py_ssize_t count = PyList_GET_SIZE(cmd);
    if (count != static_cast<Py_ssize_t>(drive_values))
        packing_error("a DriveCommandRecord packs " + std::to_string(drive_values) + " command values, got " +
                      std::to_string(count));
    // Every value is collected and checked before the first byte is written, so a refused list
    // leaves `out` untouched.
    std::uint64_t values[drive_values];
    for (std::size_t i = 0; i < drive_values; ++i) {
        // An earlier item's __index__ may have shortened the list, and PyList_GET_ITEM does no
        // bounds check of its own.
        if (static_cast<std::size_t>(PyList_GET_SIZE(cmd)) <= i)
            packing_error("the command list changed while it was packed");
        values[i] = field_value(PyList_GET_ITEM(cmd, static_cast<Py_ssize_t>(i)), drive_layout[i].width,
                                "DriveCommandRecord", drive_layout[i].name);
    }
    write_drive_values(values, out);
}

bool write_drive_fields(const DriveFields& fields, char* out) {
    constexpr std::uint64_t u8 = width_top(1), u16 = width_top(2), u32 = width_top(4);
    // The fields are unsigned, so only the upper bounds need a test. It comes before any write,
    // which keeps `out` unchanged on false.
    if (fields.opcode > u8 || fields.reg_addr > u8 || fields.value > u32 || fields.index > u32 || fields.amp > u16 ||
        fields.freq_word > u32 || fields.phase_word > u32)
        return false;
    write_drive_values({fields.opcode, fields.reg_addr, fields.value, fields.index, fields.amp, 0, 0, fields.freq_word,
                        fields.phase_word},
                       out);
    return true;
}

bool plain_double(PyObject* value, double& out) {
    if (value == nullptr) return false;
    if (PyFloat_Check(value)) {
        out = PyFloat_AS_DOUBLE(value);
        return true;
    }
    if (!PyLong_CheckExact(value)) return false;
    out = PyLong_AsDouble(value);
    // -1.0 is also the honest result for the int -1, so only a pending Python error marks a
    // failure. It is cleared because false must leave no exception behind.
    if (out == -1.0 && PyErr_Occurred()) {
        PyErr_Clear();  // too large for a double: the ordinary conversion says so
        return false;
    }
    return true;
}

bool plain_int(PyObject* value, std::int64_t& out) {
    if (value == nullptr || !PyLong_CheckExact(value)) return false;
    int overflow = 0;
    const long long n = PyLong_AsLongLongAndOverflow(value, &overflow);  // cannot fail for an int
    if (overflow != 0) return false;
    out = n;
    return true;
}

bool plain_uint(PyObject* value, std::uint64_t& out) {
    std::int64_t n = 0;
    // NULL, other types and ints beyond 64 bits are already turned away by plain_int.
    if (!plain_int(value, n) || n < 0) return false;
    out = static_cast<std::uint64_t>(n);
    return true;
}

py::object pack_probe(PyObject* cmd) {
    require_list(cmd);
    const Py_ssize_t count = PyList_GET_SIZE(cmd);
    if (count != static_cast<Py_ssize_t>(probe_values))
        packing_error("a ProbeCommandRecord packs " + std::to_string(probe_values) + " command values, got " +
                      std::to_string(count));
    py::object bytes = cv::check(PyBytes_FromStringAndSize(nullptr, probe_size));
    char* out = PyBytes_AS_STRING(bytes.ptr());
    for (std::size_t k = 0; k < probe_values; ++k) {
        // The last list item goes out first: k = 0 reads item 7, step_count, into bytes 0-1, and k
        // = 7 reads item 0, opcode, into bytes 14-15.
        const std::size_t i = probe_values - 1 - k;
        if (static_cast<std::size_t>(PyList_GET_SIZE(cmd)) <= i)
            packing_error("the command list changed while it was packed");
        // Written straight into the new bytes object; if an item is refused midway, the
        // half-filled object is released and never returned.
        put_le(out, field_value(PyList_GET_ITEM(cmd, static_cast<Py_ssize_t>(i)), 2, "ProbeCommandRecord",
                                probe_names[i]),
               2);
    }
    return bytes;
}

bool fits_field(double x, Rounding rounding, std::int64_t lo, std::int64_t hi, std::int64_t& out) {
    if (!std::isfinite(x)) return false;
    // Rounding comes before the range test: for 0..65535, 65535.4 rounds to 65535 and fits, while
    // 65535.5 rounds to 65536 and does not. Cutting toward zero lets -0.9 into the same range as
    // 0. nearbyint follows the current floating-point rounding mode, which by default takes halves
    // to even (2.5 gives 2).
    const double n = rounding == Rounding::nearest_even ? std::nearbyint(x) : std::trunc(x);
    // The bounds are compared as doubles, which hold integers exactly up to 2**53.
    if (!(n >= static_cast<double>(lo) && n <= static_cast<double>(hi))) return false;
    out = static_cast<std::int64_t>(n);
    return true;
}

std::int64_t to_field(double x, Rounding rounding, std::int64_t lo, std::int64_t hi, const FieldName& field,
                      PyObject* shown, const char* what) {
    std::int64_t out = 0;
    if (fits_field(x, rounding, lo, hi, out)) return out;
    // Must come before the count is made below, since PyLong_FromDouble cannot convert NaN or an
    // infinity.
    if (!std::isfinite(x)) cv::value_error(field.text() + " must be a finite number, not " + cv::repr_of(shown));
    const double n = rounding == Rounding::nearest_even ? std::nearbyint(x) : std::trunc(x);
    // A Python int shows the result in full even where it is far too large for int64.
    py::object count = cv::check(PyLong_FromDouble(n));
    cv::value_error(field.text() + " = " + cv::repr_of(shown) + " gives " + what + " " + cv::str_of(count.ptr()) +
                    ", outside its field " + std::to_string(lo) + ".." + std::to_string(hi));
}

namespace {

constexpr double two32 = 4294967296.0;

// The nearest integer to x (finite), halves to even, modulo 2**32.
std::uint32_t wrap32(double x) {
    // fmod keeps the sign of x, so a negative value is still negative here and is moved up by one
    // whole range next: -1 becomes 4294967295.
    double n = std::fmod(std::nearbyint(x), two32);  // exact
    if (n < 0) n += two32;
    if (n >= two32) n = 0;  // not reached: fmod keeps |n| below 2**32
    return static_cast<std::uint32_t>(n);
}

// The word of a finite phase in radians: its fraction of a turn.
std::uint32_t phase_bits(double phase) {
    const double turns = phase / std::numbers::pi / 2;
    // The inner fmod leaves a value between -1 and 1, adding 1 makes it non-negative, and the
    // outer fmod brings it below 1. A phase of -pi/2 is -0.25 turns, then 0.75, which gives the
    // word 3221225472.
    const double fraction = std::fmod(std::fmod(turns, 1.0) + 1.0, 1.0);
    // A fraction just under 1 can round up to 2**32 itself; wrap32 turns that into 0, the same
    // word as a full turn.
    return wrap32(fraction * two32);
}

double finite(PyObject* number, const FieldName& field) {
    const double x = cv::to_double(number);
    if (!std::isfinite(x)) cv::value_error(field.text() + " must be a finite number, not " + cv::repr_of(number));
    return x;
}

}  // namespace

std::uint32_t frequency_word(PyObject* freq, const FieldName& field) {
    const double hz = finite(freq, field);
    const double rate = cv::to_double(config(key::OUTSrate).ptr());
    // The word is the frequency's share of the rate, scaled to 2**32: a quarter of the rate gives
    // 1073741824, and minus a quarter wraps to 3221225472.
    const double x = cv::float_divide(hz, rate) * two32;
    // Two finite numbers can still give an infinite quotient, and wrap32 needs a finite argument:
    // the remainder of an infinity is NaN, which has no integer value.
    if (!std::isfinite(x))
        cv::value_error(field.text() + " = " + cv::repr_of(freq) + " at OUTSrate " + cv::float_text(rate) +
                        " is not a finite frequency word");
    return wrap32(x);
}

bool plain_frequency_word(double hz, double rate, std::uint32_t& out) {
    // A zero rate is turned away before the division. A NaN rate passes this line and is caught by
    // the test on x.
    if (!std::isfinite(hz) || rate == 0.0) return false;
    const double x = hz / rate * two32;
    if (!std::isfinite(x)) return false;
    out = wrap32(x);
    return true;
}

std::uint32_t phase_word(PyObject* phase, const FieldName& field) { return phase_bits(finite(phase, field)); }

// Shares phase_bits with phase_word, so both give the same word for the same double.
bool plain_phase_word(double phase, std::uint32_t& out) {
    if (!std::isfinite(phase)) return false;
    out = phase_bits(phase);
    return true;
}

}  // namespace command
