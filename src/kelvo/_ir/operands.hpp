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

// self.index_map[key], or `fallback` when the object's table lacks the key.
py::object index_entry(PyObject* self, PyObject* key, PyObject* fallback);

// Whether `obj` is a jump-target marker: an IRPlaceholder, of a derived
// class, or of a class registered as one.
bool is_placeholder(PyObject* obj);

// Instructions that carry one operand: a constructor that stores it in one
// field, and a text that writes it between fixed pieces ("ctrd %A" 5 " 0",
// "dbg %A" 3, "ctsto " 7). A class names its parameter, field and pieces in
// its member table; the bodies are these templates.
struct Operand {
    cv::Signature signature;  // def __init__(self, <param>, **kwargs)
    cv::Str field;            // where the parameter is kept
};

// super().__init__(**kwargs), then self.<field> = <param>. A class carrying
// SimulationIR runs that category's constructor once more in between, as
// every simulated instruction does.
template <cv::ClassRef& Cls, const Operand& Op, bool Simulated = false>
py::object operand_init(PyObject* self, cv::Args& args) {
    auto [value] = args.bind_n<1>(Op.signature);
    if constexpr (Simulated)
        init_simulated_bases(self, Cls, args.rest());
    else
        init_bases(self, Cls, args.rest());
    cv::set_attr(self, Op.field, value);
    return py::none();
}

// <Prefix> str(self.<Field>) <Suffix>, from the field's current value.
template <cv::Literal Prefix, const cv::Str& Field, cv::Literal Suffix = "">
py::object operand_text(PyObject* self, cv::Args& args) {
    return compose(self, args, {Prefix.chars, Field, Suffix.chars});
}

}  // namespace ir
