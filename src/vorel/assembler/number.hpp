// Field values: integers of any size, computed as Python computes them.
//
// Operands may be written wider than any field ("0x" and forty digits), and
// field lists mask and shift an operand's full value before the packer tests
// its range. A Num holds values that fit 128 bits natively and keeps any
// other value as a Python int, so masks, shifts and sums stay exact while the
// common case never touches the interpreter.
#pragma once

#include "pyref.hpp"

#include <cstdint>
#include <string_view>

namespace vorel::assembler {

__extension__ typedef __int128 i128;

class Num {
public:
    Num() = default;
    Num(long long value) : small_(value) {}  // NOLINT: fields are written as plain numbers
    static Num exact(i128 value) {
        Num n;
        n.small_ = value;
        return n;
    }
    // The value of a Python int (exactly; no __index__ conversion).
    static Num from_python(PyObject* integer);
    // The value of any object Python accepts as an integer (operator.index),
    // or false when it is none.
    static bool from_index(PyObject* object, Num& out);

    bool is_small() const { return !big_; }
    i128 small() const { return small_; }  // valid when is_small()
    bool in_range(i128 low, i128 high) const { return is_small() && small_ >= low && small_ <= high; }

    py::object to_python() const;
    std::string decimal() const;  // str(value)

    friend Num operator+(const Num& a, const Num& b);
    friend Num operator*(const Num& a, long long factor);
    friend Num operator<<(const Num& a, int bits);
    friend Num operator>>(const Num& a, int bits);
    friend Num operator&(const Num& a, std::uint64_t mask);

private:
    i128 small_ = 0;
    py::object big_;  // set when the value does not fit 128 bits
};

// int(text, base) for text Python could give: the same result or the same
// refusal (false), including white space at either end, one "_" between
// digits and after a base prefix, a sign, and Unicode digits.
bool parse_int(std::string_view utf8, int base, Num& out);

// The same for a Python str object.
bool parse_int(PyObject* text, int base, Num& out);

}  // namespace vorel::assembler
