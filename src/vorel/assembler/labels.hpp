// The label table (Abi.jump_symbol) and jump-target operands.
//
// The table lives natively: compiles record a position entry for nearly
// every line, and building a Python key and value for each would cost more
// than assembling the line. Python sees it through Abi.jump_symbol, a
// read-only mapping made on first read after a change, with the keys, values
// and insertion order that the entries were written in.
#pragma once

#include "messages.hpp"
#include "number.hpp"
#include "table.hpp"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace vorel::assembler {

class LabelTable {
public:
    // Empty the table for a compile whose header has `header_count` lines;
    // "$N" targets name program word N, absolute word N + header_count.
    void clear(std::int64_t header_count);

    // Position entry "$<word>" = word, for a line beginning at program word `word`.
    void add_position(std::int64_t word);
    // Label entry `label` lower-cased ("." included) = absolute word `word`.
    void add_label(std::string_view label, std::int64_t word);

    // The absolute word that `tag` names ("$N" or a label, any case), or false.
    bool find(std::string_view tag, std::int64_t& word) const;

    // Abi.jump_symbol: a read-only mapping of the current entries.
    py::object view() const;

private:
    void changed() {
        if (view_) view_ = py::object();
    }

    std::int64_t header_count_ = 3;
    // Position entries are written in increasing order, so the recorded
    // words and, for each label, how many positions came before its first
    // write give the mapping's key order without a log of every line.
    std::vector<std::int64_t> positions_;  // recorded program words, increasing
    // "$N" is looked up in a map by word while the words stay in proportion
    // to the lines, as they do for the library's instructions; past a word
    // count that a class claims beyond that, by a search of positions_.
    std::vector<std::uint8_t> by_word_;  // by absolute word: recorded or not
    std::int64_t first_unmapped_ = INT64_MAX;
    TextTable<std::int64_t> labels_;        // lower-cased label -> absolute word
    std::vector<std::size_t> label_after_;  // positions recorded before the n-th label
    mutable py::object view_;
};

LabelTable& labels();

// A jump-target operand: "$" and a program word index, or a label.
Num resolve_target(const Site& site, std::string_view tag);

// The descriptor that shows the table as Abi.jump_symbol.
py::object jump_symbol_descriptor();

}  // namespace vorel::assembler
