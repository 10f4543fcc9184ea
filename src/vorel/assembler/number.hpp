// Field values: integers of any size, computed as Python computes them.
//
// Operands may be written wider than any field ("0x" and forty digits), and
// field lists mask and shift an operand's full value before the packer tests
// its range. A Num holds a value that fits 64 signed bits natively; any other
// value is a Python int kept in the arena of the thread's innermost NumScope,
// so that a Num stays a plain 16-byte value that costs nothing to copy or
// drop, while masks, shifts and sums of huge values stay exact.
#pragma once

#include "pyref.hpp"

#include <cstdint>
#include <string>
#include <string_view>

namespace vorel::assembler {

__extension__ typedef __int128 i128;

// Keeps the Python ints of the Nums made while it lives; every operation
// that makes Nums opens one, and no Num outlives it.
class NumScope {
public:
    NumScope();
    ~NumScope();
    NumScope(const NumScope&) = delete;
    NumScope& operator=(const NumScope&) = delete;

private:
    std::size_t mark_;
};

class Num {
public:
    constexpr Num() = default;
    constexpr Num(long long value) : small_(value) {}  // NOLINT: fields are written as plain numbers
    // The value of a Python int, exactly.
    static Num from_python(PyObject* integer);
    // The value of any object Python accepts as an integer (operator.index),
    // or false when it is none.
    static bool from_index(PyObject* object, Num& out);

    bool is_small() const { return big_ == nullptr; }
    std::int64_t small() const { return small_; }  // valid when is_small()
    bool in_range(i128 low, i128 high) const {
        return is_small() ? small_ >= low && small_ <= high : big_in_range(low, high);
    }

    // The value modulo 2**64, as its two's complement bits.
    std::uint64_t low_bits() const { return is_small() ? static_cast<std::uint64_t>(small_) : big_low_bits(); }
    py::object to_python() const;
    std::string decimal() const;  // str(value)

    friend Num operator+(const Num& a, const Num& b);
    friend Num operator*(const Num& a, long long factor);
    friend Num operator<<(const Num& a, int bits);
    friend Num operator>>(const Num& a, int bits);
    friend Num operator&(const Num& a, std::uint64_t mask);

private:
    static Num kept(py::object big);  // a Python int, held by the scope's arena
    static Num exact(i128 value);     // small when it fits
    bool big_in_range(i128 low, i128 high) const;
    std::uint64_t big_low_bits() const;

    std::int64_t small_ = 0;
    PyObject* big_ = nullptr;  // borrowed from the arena
};

// int(text, base) for text Python could give: the same result or the same
// refusal (false), including white space at either end, one "_" between
// digits and after a base prefix, a sign, and Unicode digits.
bool parse_int(std::string_view utf8, int base, Num& out);

// A number written the plain way: decimal digits, or "0x", "0b" or "0o" and
// digits, below 2**63. The common case of a value operand, read quickly;
// false sends any other text to the full reading.
bool plain_number(std::string_view text, Num& out);

}  // namespace vorel::assembler
