// Instruction word packing: field lists into bytes by a format of field
// letters, with the range test of every field.
//
// Values are never cut to width here: a value outside its field is a
// packing failure, reported after the operand-error prefix with a one-line
// description in the words of Python's struct module.
#pragma once

#include "classes.hpp"
#include "fields.hpp"
#include "instruction_set.hpp"

#include <string>
#include <string_view>
#include <vector>

namespace vorel::assembler {

struct Letter;  // a field letter: its width and the values it accepts

// The field letters of a packing format, resolved once.
class Layout {
public:
    // Appends the letters of `format` ("iBBBB", "2H", ...; white space
    // ignored) `repeats` times; false with a description when the format
    // holds a letter that is not a field.
    bool append(std::string_view format, std::size_t repeats, std::string& failure);
    std::size_t size() const { return letters_.size(); }
    const Letter& operator[](std::size_t i) const { return *letters_[i]; }

private:
    std::vector<const Letter*> letters_;
};

// Appends the byte image of `fields`, laid out by `layout`, to `out`; or
// returns false with a description of the failure.
bool pack_image(Image image, const Fields& fields, const Layout& layout, std::string& out, std::string& failure);

// The `__bytes__` member of a class that defines `image`.
cv::Member bytes_member(Image image);

}  // namespace vorel::assembler
