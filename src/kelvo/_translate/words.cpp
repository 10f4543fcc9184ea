// Word counts of program-text lines, as the assembler counts them.
//
// A jump's "$N" names program word N, so every address the translator gives
// out must count the words the assembler will make of the lines before it.
// The counts come from the assembler's one instruction table, read for the
// mnemonic that begins the line; a line with no mnemonic (an empty or blank
// text, which the assembler reads as a comment) takes no word.
#include "translate.hpp"

#include "instruction_set.hpp"

#include <string_view>

namespace translate {

namespace {

// The assembler splits a line at blanks and commas only.
bool separates(Py_UCS4 c) { return c == ' ' || c == ','; }

constexpr std::size_t longest_mnemonic = [] {
    std::size_t longest = 0;
    for (const auto& row : vorel::assembler::instruction_set) longest = std::max(longest, row.key.size());
    return longest;
}();

}  // namespace

int words_of_text(PyObject* text) {
    const Py_ssize_t length = PyUnicode_GET_LENGTH(text);
    const int kind = PyUnicode_KIND(text);
    const void* data = PyUnicode_DATA(text);
    Py_ssize_t i = 0;
    while (i < length && separates(PyUnicode_READ(kind, data, i))) ++i;
    if (i == length) return 0;
    const Py_UCS4 first = PyUnicode_READ(kind, data, i);
    if (first == '#' || first == '.') return 0;  // a comment or a label line

    // The mnemonic, lower-cased as the assembler looks it up.
    char mnemonic[longest_mnemonic + 1];
    std::size_t size = 0;
    for (; i < length; ++i) {
        const Py_UCS4 c = PyUnicode_READ(kind, data, i);
        if (separates(c)) break;
        if (c >= 0x80 || size == longest_mnemonic) return 1;  // not in the table
        mnemonic[size++] = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    }
    const int words = vorel::assembler::word_count(std::string_view(mnemonic, size));
    return words < 0 ? 1 : words;
}

py::object multi_word_table() {
    using vorel::assembler::word_count;
    py::object table = cv::check(PyDict_New());
    const std::pair<PyObject*, const char*> rows[] = {
        {ir().IRTriggerConfigure, "gtsi"}, {ir().IRPlayImm, "plyi"}, {ir().IRFrame, "fmsi"}};
    for (const auto& [cls, mnemonic] : rows)
        cv::check_status(PyDict_SetItem(table.ptr(), cls, cv::make_int(word_count(mnemonic)).ptr()));
    return table;
}

}  // namespace translate
