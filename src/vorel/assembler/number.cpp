/*
 * Reads integer text and Python ints into Nums and computes on them. Text passes a quick strict
 * reader, then a fuller ASCII reader, and goes to the interpreter where those two leave it open.
 * Values that fit long long stay native; a wider one is a Python int whose reference sits in a
 * per-thread vector while the Num only borrows it. A NumScope must therefore be open before a wide
 * value is made, and closing it ends the life of the wide Nums made since it opened.
 */
#include "number.hpp"

#include "compat.hpp"
#include "errors.hpp"
#include "text.hpp"

#include <array>
#include <climits>
#include <vector>

namespace vorel::assembler {

namespace {

// The Python ints of big Nums, owned; NumScopes truncate it to their mark.
// One arena per thread: a field list that calls Python code lets other
// threads run their own scopes in between, and scopes nest only within a
// thread. A thread's arena is empty whenever it leaves the assembler.
thread_local std::vector<PyObject*> kept_ints;
// Scopes now alive on this thread; kept() tests it, because an int pushed with none open would
// have no destructor to release it.
thread_local int open_scopes = 0;

std::vector<PyObject*>& arena() { return kept_ints; }

// Values beyond long long travel as 16 two's complement bytes, least significant first: 2**64-1
// becomes eight 0xFF bytes and then eight zeros, and the zero top byte keeps it positive.
py::object python_of(i128 value) {
    if (value >= LLONG_MIN && value <= LLONG_MAX) return cv::make_int(static_cast<long long>(value));
    unsigned char bytes[16];
    auto bits = static_cast<unsigned __int128>(value);
    for (unsigned char& byte : bytes) {
        byte = static_cast<unsigned char>(bits & 0xFF);
        bits >>= 8;
    }
    return cv::check(cv::long_from_signed_bytes(bytes, sizeof bytes));
}

// Python's view of ASCII white space in int(): Py_ISSPACE.
bool is_space(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// Digit values of '0'-'9', 'a'-'z', 'A'-'Z'; 99 for anything else.
constexpr auto digit_values = [] {
    std::array<std::uint8_t, 256> table{};
    // 99 lies above every base in use, so the one test digit >= base turns away both foreign
    // characters and digits too large for the base.
    for (auto& value : table) value = 99;
    for (int c = '0'; c <= '9'; ++c) table[c] = static_cast<std::uint8_t>(c - '0');
    for (int c = 'a'; c <= 'z'; ++c) table[c] = static_cast<std::uint8_t>(c - 'a' + 10);
    for (int c = 'A'; c <= 'Z'; ++c) table[c] = static_cast<std::uint8_t>(c - 'A' + 10);
    return table;
}();

// The cast keeps bytes from 0x80 up from becoming negative indexes where char is signed.
int digit_of(char c) { return digit_values[static_cast<unsigned char>(c)]; }

char prefix_letter(int base) { return base == 16 ? 'x' : base == 8 ? 'o' : base == 2 ? 'b' : '\0'; }

// refused is final, the text is no integer; ask_python means the form is good but the value must
// come from the interpreter.
enum class Parsed { ok, refused, ask_python };

// int(text, base) for ASCII text, as CPython's PyLong_FromString reads it.
// Values beyond 64 bits, and decimal texts long enough to meet the
// interpreter's digit limit, are left to the interpreter.
Parsed parse_ascii(std::string_view text, int base, std::int64_t& out) {
    std::size_t i = 0;
    const std::size_t n = text.size();
    while (i < n && is_space(text[i])) ++i;
    bool negative = false;
    // White space is not skipped after the sign, so "- 5" finds no digit and is refused.
    if (i < n && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    const char letter = prefix_letter(base);
    // Setting bit 0x20 lowers an ASCII letter, so "0X" counts as well as "0x". A bare "0x" passes
    // here and is refused below for having no digits.
    if (letter && i + 1 < n && text[i] == '0' && (text[i + 1] | 0x20) == letter) {
        i += 2;
        if (i < n && text[i] == '_') ++i;  // one underscore may follow the prefix
    }
    // Refuses "_1" and also "0x__1", whose first underscore was already skipped.
    if (i < n && text[i] == '_') return Parsed::refused;

    std::uint64_t value = 0;
    bool overflow = false;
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
        // Overflow is remembered rather than acted on, so the rest of the text is still checked
        // and a malformed long number is refused here.
        overflow |= __builtin_mul_overflow(value, static_cast<std::uint64_t>(base), &value) ||
                    __builtin_add_overflow(value, static_cast<std::uint64_t>(digit), &value);
    }
    // A set flag at this point means the digits ended in an underscore, as in "1_".
    if (after_underscore || digits == 0) return Parsed::refused;
    while (i < n && is_space(text[i])) ++i;
    if (i != n) return Parsed::refused;
    // The magnitude of -2**63 exceeds LLONG_MAX and takes this way too, so the negation below
    // cannot overflow. Digits are counted apart from the value because leading zeros lengthen a
    // text without enlarging it.
    if (overflow || value > static_cast<std::uint64_t>(LLONG_MAX) || (base == 10 && digits > 600))
        return Parsed::ask_python;
    out = negative ? -static_cast<std::int64_t>(value) : static_cast<std::int64_t>(value);
    return Parsed::ok;
}

// Plain digits after an optional prefix, the form program text nearly
// always uses: a quick reading, or false to read it in full.
bool parse_plain(std::string_view text, int base, std::int64_t& out) {
    std::size_t i = 0;
    if (base != 10) {
        if (text.size() < 2 || text[0] != '0' || text[1] != prefix_letter(base)) return false;
        i = 2;
    }
    const std::size_t digits = text.size() - i;
    // The limits replace overflow checks in the loop: 15 hex or 20 octal digits fill 60 bits, and
    // 18 decimal digits stay below 10**18.
    const std::size_t most = base == 2 ? 62 : base == 8 ? 20 : base == 16 ? 15 : 18;  // stays below 2**63
    if (digits == 0 || digits > most) return false;
    std::uint64_t value = 0;
    for (; i < text.size(); ++i) {
        const unsigned digit = digit_values[static_cast<unsigned char>(text[i])];
        // Signs, spaces and underscores carry the value 99 and end the quick reading here.
        if (digit >= static_cast<unsigned>(base)) return false;
        value = value * static_cast<unsigned>(base) + digit;
    }
    out = static_cast<std::int64_t>(value);
    return true;
}

bool parse_with_python(PyObject* text, int base, Num& out) {
    PyObject* value = PyLong_FromUnicodeObject(text, base);
    if (value == nullptr) {
        // Only ValueError means that the text is no number; other errors, such as running out of
        // memory, travel on to the caller.
        if (!PyErr_ExceptionMatches(PyExc_ValueError)) throw py::error_already_set();
        PyErr_Clear();
        return false;
    }
    // Holds the new reference until return; from_python takes one of its own when the value is
    // wide.
    py::object owned = py::reinterpret_steal<py::object>(value);
    out = Num::from_python(value);
    return true;
}

py::object python_of(const Num& value) { return value.to_python(); }

}  // namespace

NumScope::NumScope() : mark_(arena().size()) { ++open_scopes; }

// Releases just the entries above the mark, as those below belong to outer scopes. Scopes must
// close in reverse order of opening for the marks to hold.
NumScope::~NumScope() {
    std::vector<PyObject*>& kept = arena();
    for (std::size_t i = mark_; i < kept.size(); ++i) Py_DECREF(kept[i]);
    kept.resize(mark_);
    --open_scopes;
}

Num Num::kept(py::object big) {
    if (open_scopes == 0) cv::runtime_error("assembler: a wide integer outside a NumScope");
    Num n;
    // The pointer must be read before release() empties the handle on the next line.
    n.big_ = big.ptr();
    arena().push_back(big.release().ptr());
    return n;
}

Num Num::exact(i128 value) {
    if (value >= LLONG_MIN && value <= LLONG_MAX) return Num(static_cast<long long>(value));
    return kept(python_of(value));
}

Num Num::from_python(PyObject* integer) {
    int overflow = 0;
    const long long value = PyLong_AsLongLongAndOverflow(integer, &overflow);
    // -1 is also a proper value, so only a pending Python error tells a failure from it.
    if (value == -1 && PyErr_Occurred()) throw py::error_already_set();
    if (overflow == 0) return Num(value);
    return kept(cv::borrow(integer));
}

// False means the object has no __index__; an exception raised by its __index__ is passed on
// instead.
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

bool Num::big_in_range(i128 low, i128 high) const {
    const int above_low = cv::check_status(PyObject_RichCompareBool(big_, python_of(low).ptr(), Py_GE));
    const int below_high = cv::check_status(PyObject_RichCompareBool(big_, python_of(high).ptr(), Py_LE));
    return above_low && below_high;
}

std::uint64_t Num::big_low_bits() const {
    // Takes the value modulo 2**64: 2**64 + 5 gives 5. All ones may be a true result, hence the
    // error check that follows.
    const unsigned long long low = PyLong_AsUnsignedLongLongMask(big_);
    if (low == static_cast<unsigned long long>(-1) && PyErr_Occurred()) throw py::error_already_set();
    return low;
}

py::object Num::to_python() const { return big_ ? cv::borrow(big_) : cv::make_int(small_); }

std::string Num::decimal() const { return big_ ? cv::str_of(big_) : std::to_string(small_); }

// A sum past long long is redone in Python, and from_python brings it back to native form when it
// fits, as for 2**63 + -1.
Num operator+(const Num& a, const Num& b) {
    long long sum;
    if (a.is_small() && b.is_small() && !__builtin_add_overflow(a.small_, b.small_, &sum)) return Num(sum);
    return Num::from_python(cv::check(PyNumber_Add(python_of(a).ptr(), python_of(b).ptr())).ptr());
}

Num operator*(const Num& a, long long factor) {
    long long product;
    if (a.is_small() && !__builtin_mul_overflow(a.small_, factor, &product)) return Num(product);
    return Num::from_python(cv::check(PyNumber_Multiply(python_of(a).ptr(), cv::make_int(factor).ptr())).ptr());
}

Num operator<<(const Num& a, int bits) {
    // A 64-bit value moved by at most 62 bits fits in 128, so nothing is lost before exact() picks
    // the form: 3 << 62 exceeds long long and becomes a Python int.
    if (a.is_small() && bits < 63) return Num::exact(static_cast<i128>(a.small_) << bits);
    return Num::from_python(cv::check(PyNumber_Lshift(python_of(a).ptr(), cv::make_int(bits).ptr())).ptr());
}

Num operator>>(const Num& a, int bits) {
    // C++ leaves shifts of 64 or more undefined, so from 63 on the sign alone gives the answer: -5
    // >> 70 is -1 and 5 >> 70 is 0, as in Python.
    if (a.is_small()) return Num(bits >= 63 ? (a.small_ < 0 ? -1 : 0) : a.small_ >> bits);
    return Num::from_python(cv::check(PyNumber_Rshift(a.big_, cv::make_int(bits).ptr())).ptr());
}

Num operator&(const Num& a, std::uint64_t mask) {
    // Python's & works on the two's complement of the full value; a mask of
    // 64 bits needs only the value's low 64 bits.
    return Num::exact(static_cast<i128>(a.low_bits() & mask));
}

bool plain_number(std::string_view text, Num& out) {
    int base = 10;
    // A prefix counts only with something after it; "0x" alone is tried as decimal and fails at
    // the "x".
    if (text.size() > 2 && text[0] == '0') base = text[1] == 'x' ? 16 : text[1] == 'b' ? 2 : text[1] == 'o' ? 8 : 10;
    std::int64_t value = 0;
    if (!parse_plain(text, base, value)) return false;
    out = Num(value);
    return true;
}

bool parse_int(std::string_view utf8, int base, Num& out) {
    std::int64_t value = 0;
    if (parse_plain(utf8, base, value)) {
        out = Num(value);
        return true;
    }
    // Text with other characters skips the native reader, since only the interpreter knows Unicode
    // digits and spaces.
    if (is_ascii(utf8)) {
        switch (parse_ascii(utf8, base, value)) {
            case Parsed::ok:
                out = Num(value);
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

}  // namespace vorel::assembler
