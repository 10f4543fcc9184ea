// Operands of the instruction texts: fields written in their plain form, and
// word addresses looked up in the tag-to-address tables.
//
// Most instruction texts are a mnemonic followed by fields of the object,
// read afresh at every text production (nothing is cached), so a text is
// written as its list of pieces:
//   compose(self, args, {"movi %A", field::idx, " ", reg_value})
#pragma once

#include "ir.hpp"

#include <initializer_list>

namespace ir {

// One piece of an instruction text: a literal, or a field of the object
// written as str() writes it (an int in decimal, a text unchanged, None as
// "None").
struct Piece {
    Piece(const char* text) : literal(text) {}
    Piece(const cv::Str& name) : field(&name) {}
    const char* literal = nullptr;
    const cv::Str* field = nullptr;
};

// The body of a _pack_cmd that takes no arguments: the pieces joined.
py::object compose(PyObject* self, cv::Args& args, std::initializer_list<Piece> pieces);

// table[key] for a tag-to-address table, or `fallback` (borrowed) when the
// table has no such key; a dict is read as dict.get reads it.
py::object table_entry(PyObject* table, PyObject* key, PyObject* fallback);

// self.index_map[key], or `fallback` when the object's table lacks the key.
py::object index_entry(PyObject* self, PyObject* key, PyObject* fallback);

// Whether `obj` is a jump-target marker: an IRPlaceholder, of a derived
// class, or of a class registered as one.
bool is_placeholder(PyObject* obj);

}  // namespace ir
