// Word counts of program-text lines, as the assembler counts them.
//
// A jump's "$N" names program word N, so every address the translator gives
// out must count the words the assembler will make of the lines before it.
// The counts come from the assembler's one instruction table, read for the
// mnemonic that begins the line; a line with no mnemonic (an empty or blank
// text, which the assembler reads as a comment) takes no word.
#include "translate.hpp"

#include "instruction_set.hpp"

#include <string>
#include <string_view>
#include <unordered_map>

namespace translate {

namespace {

// The assembler splits a line at blanks and commas only.
bool separates(Py_UCS4 c) { return c == ' ' || c == ','; }

// word_count() searches the table row by row; a program repeats a few
// mnemonics many times, so the count of each mnemonic of the table is kept
// once it has been asked for (at most one entry per row of the table).
int known_word_count(const std::string& mnemonic) {
    static auto* answers = new std::unordered_map<std::string, int>();
    auto found = answers->find(mnemonic);
    if (found != answers->end()) return found->second;
    const int words = vorel::assembler::word_count(mnemonic);
    if (words >= 0) answers->emplace(mnemonic, words);
    return words;
}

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

    // The mnemonic, lower-cased as the assembler looks it up; the table's
    // mnemonics are ASCII.
    std::string mnemonic;
    for (; i < length; ++i) {
        const Py_UCS4 c = PyUnicode_READ(kind, data, i);
        if (separates(c)) break;
        if (c >= 0x80) return 1;  // not in the table
        mnemonic += static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    }
    const int words = known_word_count(mnemonic);
    return words < 0 ? 1 : words;
}

py::object multi_word_table() {
    py::object table = cv::check(PyDict_New());
    for (Kind kind : {Kind::IRTriggerConfigure, Kind::IRPlayImm, Kind::IRFrame}) {
        PyObject* cls = *ir::catalogue[static_cast<std::size_t>(kind)];
        cv::check_status(PyDict_SetItem(table.ptr(), cls, cv::make_int(ir::facts_of(kind).words).ptr()));
    }
    return table;
}

}  // namespace translate
