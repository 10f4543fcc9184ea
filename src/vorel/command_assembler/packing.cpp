#include "packing.hpp"

#include "errors.hpp"

#include <cmath>
#include <numbers>

namespace command {

namespace {

struct FieldLayout {
    const char* name;
    int width;  // bytes
};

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
constexpr std::size_t probe_size = 16;

[[noreturn]] void packing_error(const std::string& message) { cv::raise(library().struct_error.ptr(), message); }

void require_list(PyObject* cmd) {
    if (!PyList_CheckExact(cmd))
        cv::type_error(std::string("list2bytes() argument 'cmd' must be list, not ") + Py_TYPE(cmd)->tp_name);
}

// The value as an unsigned integer of `width` bytes: an int, or an object
// with __index__ (numpy's integer scalars), within 0 .. 2**(8*width) - 1.
std::uint64_t unsigned_value(PyObject* value, int width, const char* layout, const char* name) {
    py::object number;
    if (PyLong_Check(value)) {
        number = cv::borrow(value);
    } else if (PyIndex_Check(value)) {
        number = cv::check(PyNumber_Index(value));
    } else {
        packing_error(std::string(layout) + " field '" + name + "' requires an integer, got " +
                      cv::repr_and_type(value));
    }
    const std::uint64_t top = width == 4 ? 0xFFFFFFFFull : ((std::uint64_t{1} << (8 * width)) - 1);
    int overflow = 0;
    long long n = PyLong_AsLongLongAndOverflow(number.ptr(), &overflow);
    if (n == -1 && PyErr_Occurred()) throw py::error_already_set();
    if (overflow != 0 || n < 0 || static_cast<std::uint64_t>(n) > top)
        packing_error(std::string(layout) + " field '" + name + "' requires 0 <= number <= " + std::to_string(top) +
                      ", got " + cv::str_of(number.ptr()));
    return static_cast<std::uint64_t>(n);
}

// An exact int within the field, the usual value, read with no new reference;
// false for anything else, which unsigned_value then converts or refuses.
bool plain_unsigned(PyObject* value, int width, std::uint64_t& out) {
    if (!PyLong_CheckExact(value)) return false;
    const std::uint64_t top = width == 4 ? 0xFFFFFFFFull : ((std::uint64_t{1} << (8 * width)) - 1);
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

void put_le(char*& out, std::uint64_t value, int width) {
    for (int i = 0; i < width; ++i) *out++ = static_cast<char>((value >> (8 * i)) & 0xFF);
}

}  // namespace

py::object pack_drive(PyObject* cmd) {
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
    for (std::size_t i = 0; i < drive_values; ++i) {
        if (static_cast<std::size_t>(PyList_GET_SIZE(cmd)) <= i)
            packing_error("the command list changed while it was packed");
        put_le(out,
               field_value(PyList_GET_ITEM(cmd, static_cast<Py_ssize_t>(i)), drive_layout[i].width,
                           "DriveCommandRecord", drive_layout[i].name),
               drive_layout[i].width);
    }
    for (int i = 0; i < 8; ++i) *out++ = 0;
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
        const std::size_t i = probe_values - 1 - k;
        if (static_cast<std::size_t>(PyList_GET_SIZE(cmd)) <= i)
            packing_error("the command list changed while it was packed");
        put_le(out, field_value(PyList_GET_ITEM(cmd, static_cast<Py_ssize_t>(i)), 2, "ProbeCommandRecord",
                                probe_names[i]),
               2);
    }
    return bytes;
}

std::int64_t to_field(double x, Rounding rounding, std::int64_t lo, std::int64_t hi, const FieldName& field,
                      PyObject* shown, const char* what) {
    if (!std::isfinite(x)) cv::value_error(field.text() + " must be a finite number, not " + cv::repr_of(shown));
    const double n = rounding == Rounding::nearest_even ? std::nearbyint(x) : std::trunc(x);
    if (!(n >= static_cast<double>(lo) && n <= static_cast<double>(hi))) {
        py::object count = cv::check(PyLong_FromDouble(n));
        cv::value_error(field.text() + " = " + cv::repr_of(shown) + " gives " + what + " " + cv::str_of(count.ptr()) +
                        ", outside its field " + std::to_string(lo) + ".." + std::to_string(hi));
    }
    return static_cast<std::int64_t>(n);
}

namespace {

constexpr double two32 = 4294967296.0;

// The nearest integer to x (finite), halves to even, modulo 2**32.
std::uint32_t wrap32(double x) {
    double n = std::fmod(std::nearbyint(x), two32);  // exact
    if (n < 0) n += two32;
    if (n >= two32) n = 0;  // not reached: fmod keeps |n| below 2**32
    return static_cast<std::uint32_t>(n);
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
    const double x = cv::float_divide(hz, rate) * two32;
    if (!std::isfinite(x))
        cv::value_error(field.text() + " = " + cv::repr_of(freq) + " at OUTSrate " + cv::float_text(rate) +
                        " is not a finite frequency word");
    return wrap32(x);
}

std::uint32_t phase_word(PyObject* phase, const FieldName& field) {
    const double turns = finite(phase, field) / std::numbers::pi / 2;
    const double fraction = std::fmod(std::fmod(turns, 1.0) + 1.0, 1.0);
    return wrap32(fraction * two32);
}

}  // namespace command
