// Records whose opcode depends on a type word (QInsMov, QInsResetF) carry
// their own table from word to opcode, `type2head`, set when they are made.
#pragma once

#include "command.hpp"

#include <initializer_list>
#include <utility>
#include <vector>

namespace command {

class TypeWords {
public:
    TypeWords(std::initializer_list<std::pair<const char*, long long>> words) : words_(words) {}

    // A new dict of the words in table order.
    py::object table() const;

private:
    std::vector<std::pair<const char*, long long>> words_;
    mutable PyObject* model_ = nullptr;  // kept for the process
};

// self.type2head[word]. A word the table lacks raises AssemblyError
// "<class>.type can only be one of <the table's key view>".
py::object opcode_of(PyObject* self, PyObject* word);

// The opcode opcode_of gives for a plain word (an exact str) and a plain
// table (an exact dict) that holds it as a plain int; false otherwise.
bool plain_opcode(const RecordData& self, PyObject* word, std::uint64_t& out);

// That AssemblyError, for a word that is no text at all.
[[noreturn]] void refuse_type_word(PyObject* self);

}  // namespace command
