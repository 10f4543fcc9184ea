// Program text between Python str and UTF-8.
//
// Python strings may hold lone surrogates; they travel as "surrogatepass"
// UTF-8 so that no line is refused or altered on the way through C++. Letter
// case follows Python's str.lower()/str.upper(): natively for ASCII, through
// the interpreter for anything else.
#pragma once

#include "pyref.hpp"

#include <array>
#include <string>
#include <string_view>

namespace vorel::assembler {

py::object text_object(std::string_view utf8);

// The UTF-8 bytes of a str. The view stays valid while `keep` and `text` live.
std::string_view utf8_view(PyObject* text, py::object& keep);
std::string utf8_of(PyObject* text);

// ASCII letters to lower case; every other byte unchanged.
inline constexpr std::array<unsigned char, 256> ascii_lower = [] {
    std::array<unsigned char, 256> table{};
    for (int c = 0; c < 256; ++c) table[c] = static_cast<unsigned char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
    return table;
}();

inline bool is_ascii(std::string_view text) {
    for (char c : text)
        if (static_cast<unsigned char>(c) >= 0x80) return false;
    return true;
}

// text.lower() and text.upper(), as UTF-8.
std::string lower(std::string_view text);
std::string upper(std::string_view text);


}  // namespace vorel::assembler
