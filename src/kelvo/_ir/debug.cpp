// Debug moves: "dbg %A<register>" names a general register in the
// assembler's register syntax; "ctsto <index>" takes the register index as a
// plain number. The kernel emits an IRMov2Debug for every assignment from
// kv.send; an IRDbg comes only from a caller.
#include "operands.hpp"

namespace ir {

cv::ClassRef IRMov2Debug;
cv::ClassRef IRDbg;

namespace {

using cv::constant_int;

const cv::Str reg_idx_field("reg_idx");
const cv::Str idx_field("idx");

const Operand debug_register{cv::Signature("IRDbg.__init__", {"reg_idx"}, 1), reg_idx_field};
const Operand stored_register{cv::Signature("IRMov2Debug.__init__", {"register_idx"}, 1), idx_field};

const ClassFacts mov_to_debug_facts{.state = StateUse{0, state::debug, &idx_field, true, false}, .reads_address = false,
                                    .mnemonic = "ctsto"};
const ClassFacts debug_facts{.reads_address = false, .mnemonic = "dbg"};

}  // namespace

void define_IRMov2Debug(py::module_& module) {
    define(module, IRMov2Debug,
           ir_class("IRMov2Debug", {OverlapIR},
                    {cv::method<operand_init<IRMov2Debug, stored_register>>("__init__"),
                     cv::method<base_str>("__str__"), cv::method<cv::no_effect>("_check_attr"),
                     cv::readonly<constant_int<1>>("overhead"), cv::readonly<constant_int<3>>("wait_time"),
                     cv::method<operand_text<"ctsto ", idx_field>>("_pack_cmd")}), mov_to_debug_facts);
}

void define_IRDbg(py::module_& module) {
    define(module, IRDbg,
           ir_class("IRDbg", {ReconstitutionIR},
                    {cv::method<operand_init<IRDbg, debug_register>>("__init__"),
                     cv::readonly<constant_int<1>>("overhead"), cv::readonly<constant_int<3>>("wait_time"),
                     cv::method<operand_text<"dbg %A", reg_idx_field>>("_pack_cmd")}), debug_facts);
}

}  // namespace ir
