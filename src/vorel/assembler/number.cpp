#include "number.hpp"

#include "errors.hpp"
#include "text.hpp"

#include <climits>

namespace vorel::assembler {

namespace {

py::object python_of(i128 value) {
    if (value >= LLONG_MIN && value <= LLONG_MAX) return cv::make_int(static_cast<long long>(value));
    unsigned char bytes[16];
    auto bits = static_cast<unsigned __int128>(value);
    for (unsigned char& byte : bytes) {
        byte = static_cast<unsigned char>(bits & 0xFF);
        bits >>= 8;
    }
    return cv::check(_PyLong_FromByteArray(bytes, sizeof bytes, /*little_endian=*/1, /*is_signed=*/1));
}

// Python's view of ASCII white space in int(): Py_ISSPACE.
bool is_space(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

int digit_of(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'z') return c - 'a' + 10;
    if (c >= 'A' && c <= 'Z') return c - 'A' + 10;
    return 99;
}

char prefix_letter(int base) { return base == 16 ? 'x' : base == 8 ? 'o' : base == 2 ? 'b' : '\0'; }

enum class Parsed { ok, refused, ask_python };

// int(text, base) for ASCII text, as CPython's PyLong_FromString reads it.
// Values that would not fit comfortably in 128 bits, and decimal texts long
// enough to meet the interpreter's digit limit, are left to the interpreter.
Parsed parse_ascii(std::string_view text, int base, i128& out) {
    std::size_t i = 0;
    const std::size_t n = text.size();
    while (i < n && is_space(text[i])) ++i;
    bool negative = false;
    if (i < n && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    const char letter = prefix_letter(base);
    if (letter && i + 1 < n && text[i] == '0' && (text[i + 1] | 0x20) == letter) {
        i += 2;
        if (i < n && text[i] == '_') ++i;  // one underscore may follow the prefix
    }
    if (i < n && text[i] == '_') return Parsed::refused;

    unsigned __int128 value = 0;
    constexpr unsigned __int128 limit = static_cast<unsigned __int128>(1) << 120;
    std::size_t digits = 0;
    bool after_underscore = false;
    for (; i < n; ++i) {
        const char c = text[i];
        if (c == '_') {
            if (after_underscore) return Parsed::refused;
            after_underscore = true;
            continue;
        }
        const int digit = digit_of(c);
        if (digit >= base) break;
        after_underscore = false;
        ++digits;
        if (value >= limit) return Parsed::ask_python;
        value = value * static_cast<unsigned>(base) + static_cast<unsigned>(digit);
    }
    if (after_underscore || digits == 0) return Parsed::refused;
    while (i < n && is_space(text[i])) ++i;
    if (i != n) return Parsed::refused;
    if (base == 10 && digits > 38) return Parsed::ask_python;
    out = negative ? -static_cast<i128>(value) : static_cast<i128>(value);
    return Parsed::ok;
}

bool parse_with_python(PyObject* text, int base, Num& out) {
    PyObject* value = PyLong_FromUnicodeObject(text, base);
    if (value == nullptr) {
        if (!PyErr_ExceptionMatches(PyExc_ValueError)) throw py::error_already_set();
        PyErr_Clear();
        return false;
    }
    py::object owned = py::reinterpret_steal<py::object>(value);
    out = Num::from_python(value);
    return true;
}

}  // namespace

Num Num::from_python(PyObject* integer) {
    int overflow = 0;
    const long long value = PyLong_AsLongLongAndOverflow(integer, &overflow);
    if (value == -1 && PyErr_Occurred()) throw py::error_already_set();
    if (overflow == 0) return Num(value);
    unsigned char bytes[16];
    if (_PyLong_AsByteArray(reinterpret_cast<PyLongObject*>(integer), bytes, sizeof bytes, 1, 1) == 0) {
        unsigned __int128 bits = 0;
        for (int k = 15; k >= 0; --k) bits = (bits << 8) | bytes[k];
        return exact(static_cast<i128>(bits));
    }
    if (!PyErr_ExceptionMatches(PyExc_OverflowError)) throw py::error_already_set();
    PyErr_Clear();
    Num big;
    big.big_ = cv::borrow(integer);
    return big;
}

bool Num::from_index(PyObject* object, Num& out) {
    if (PyLong_Check(object)) {
        out = from_python(object);
        return true;
    }
    if (!PyIndex_Check(object)) return false;
    py::object index = cv::check(PyNumber_Index(object));
    out = from_python(index.ptr());
    return true;
}

py::object Num::to_python() const { return big_ ? big_ : python_of(small_); }

std::string Num::decimal() const {
    if (big_) return cv::str_of(big_.ptr());
    unsigned __int128 magnitude = small_ < 0 ? -static_cast<unsigned __int128>(small_) : small_;
    char buffer[48];
    char* end = buffer + sizeof buffer;
    char* p = end;
    do {
        *--p = static_cast<char>('0' + static_cast<int>(magnitude % 10));
        magnitude /= 10;
    } while (magnitude != 0);
    if (small_ < 0) *--p = '-';
    return std::string(p, end);
}

Num operator+(const Num& a, const Num& b) {
    i128 sum;
    if (a.is_small() && b.is_small() && !__builtin_add_overflow(a.small_, b.small_, &sum)) return Num::exact(sum);
    py::object result = cv::check(PyNumber_Add(a.to_python().ptr(), b.to_python().ptr()));
    return Num::from_python(result.ptr());
}

Num operator*(const Num& a, long long factor) {
    i128 product;
    if (a.is_small() && !__builtin_mul_overflow(a.small_, static_cast<i128>(factor), &product))
        return Num::exact(product);
    py::object result = cv::check(PyNumber_Multiply(a.to_python().ptr(), cv::make_int(factor).ptr()));
    return Num::from_python(result.ptr());
}

Num operator<<(const Num& a, int bits) {
    i128 product;
    if (a.is_small() && bits < 126 && !__builtin_mul_overflow(a.small_, static_cast<i128>(1) << bits, &product))
        return Num::exact(product);
    py::object result = cv::check(PyNumber_Lshift(a.to_python().ptr(), cv::make_int(bits).ptr()));
    return Num::from_python(result.ptr());
}

Num operator>>(const Num& a, int bits) {
    if (a.is_small()) return Num::exact(bits >= 127 ? (a.small_ < 0 ? -1 : 0) : a.small_ >> bits);
    py::object result = cv::check(PyNumber_Rshift(a.big_.ptr(), cv::make_int(bits).ptr()));
    return Num::from_python(result.ptr());
}

Num operator&(const Num& a, std::uint64_t mask) {
    // Python's & works on the two's complement of the full value; a mask of
    // 64 bits needs only the value's low 64 bits.
    if (a.is_small()) return Num::exact(a.small_ & static_cast<i128>(mask));
    const unsigned long long low = PyLong_AsUnsignedLongLongMask(a.big_.ptr());
    if (low == static_cast<unsigned long long>(-1) && PyErr_Occurred()) throw py::error_already_set();
    return Num::exact(static_cast<i128>(low & mask));
}

bool parse_int(std::string_view utf8, int base, Num& out) {
    // The common case: a short run of decimal digits.
    if (base == 10 && !utf8.empty() && utf8.size() <= 18) {
        long long value = 0;
        std::size_t i = 0;
        while (i < utf8.size() && utf8[i] >= '0' && utf8[i] <= '9') value = value * 10 + (utf8[i++] - '0');
        if (i == utf8.size()) {
            out = Num(value);
            return true;
        }
    }
    if (is_ascii(utf8)) {
        i128 value = 0;
        switch (parse_ascii(utf8, base, value)) {
            case Parsed::ok:
                out = Num::exact(value);
                return true;
            case Parsed::refused:
                return false;
            case Parsed::ask_python:
                break;
        }
    }
    py::object text = text_object(utf8);
    return parse_with_python(text.ptr(), base, out);
}

bool parse_int(PyObject* text, int base, Num& out) {
    if (PyUnicode_IS_ASCII(text)) {
        Py_ssize_t size = 0;
        const char* data = PyUnicode_AsUTF8AndSize(text, &size);
        if (data == nullptr) throw py::error_already_set();
        i128 value = 0;
        switch (parse_ascii(std::string_view(data, static_cast<std::size_t>(size)), base, value)) {
            case Parsed::ok:
                out = Num::exact(value);
                return true;
            case Parsed::refused:
                return false;
            case Parsed::ask_python:
                break;
        }
    }
    return parse_with_python(text, base, out);
}

}  // namespace vorel::assembler

static_assert(sizeof(long long) == 8);
