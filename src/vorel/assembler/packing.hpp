// Instruction word packing: field lists into bytes by a format of field
// letters, with the range test of every field.
//
// Values are never cut to width here: a value outside its field is a
// packing failure, reported after the operand-error prefix with a one-line
// description in the words of Python's struct module.
#pragma once

#include "classes.hpp"
#include "encoders.hpp"

#include <string>
#include <string_view>

namespace vorel::assembler {

// The byte image a class defines.
enum class Image : std::uint8_t {
    little_endian,  // BaseAbi: bytes_fmt × abi_count, least significant byte first
    gtsi,           // bytes_fmt once, most significant first, each 8 bytes reversed
    gtg,            // bytes_fmt × abi_count, most significant first, all reversed
    count
};

// The field letters of a format ("iBBBB", "2H", ...; spaces ignored).
// False with a description when it holds a letter that is not a field.
bool format_letters(std::string_view format, std::string& letters, std::string& failure);

// Appends `fields` packed by `letters` (their counts already agree), least
// significant byte first, or returns false with a description.
bool pack_little_endian(const Fields& fields, std::string_view letters, std::string& out, std::string& failure);

// The byte image of `image` for fields that fill `letters`.
bool pack_image(Image image, const Fields& fields, std::string_view letters, std::string& out,
                std::string& failure);

// "pack expected 5 items for packing (got 4)"
std::string count_mismatch(std::size_t expected, std::size_t got);

// The `__bytes__` member of a class that defines `image`.
cv::Member bytes_member(Image image);

}  // namespace vorel::assembler
