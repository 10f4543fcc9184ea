// Instructions that carry one operand: a constructor that stores it in one
// field, and a text that writes it between fixed pieces ("ctrd %A" 5 " 0",
// "dbg %A" 3, "ctsto " 7). A class names its parameter, field and pieces in
// its member table; the bodies are these templates.
#pragma once

#include "ir.hpp"

namespace ir {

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
    cv::init_next(self, Cls, args.rest());
    if constexpr (Simulated) rerun_simulation_init(self, args.rest());
    cv::set_attr(self, Op.field, value);
    return py::none();
}

// <Prefix> str(self.<Field>) <Suffix>, from the field's current value.
template <cv::Literal Prefix, const cv::Str& Field, cv::Literal Suffix = "">
py::object operand_text(PyObject* self, cv::Args& args) {
    args.none("_pack_cmd");
    cv::Text text;
    text.add(Prefix.chars).add(cv::get_attr(self, Field)).add(Suffix.chars);
    return text.result();
}

}  // namespace ir
