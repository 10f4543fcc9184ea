// Register moves, feedback reads, event registers and the no-operation. Each
// writes one short line with at most two operands and costs a fixed number of
// clock cycles; none reads its kernel or the compile parameters, and operands
// are written as given (the assembler reports what it cannot read).
//
// IRNop and IRMov are PreIR, so the ordering rules move them (register
// initialisations) ahead of the timed instructions; the others are OverlapIR
// and stay among the kernel body's instructions, ordered in runs by their
// wait_time.
#include "ir.hpp"
#include "operands.hpp"

namespace ir {

cv::ClassRef IRNop;
cv::ClassRef IRMov;
cv::ClassRef IRMovReassign;
cv::ClassRef IRNsw;
cv::ClassRef IRNlw;
cv::ClassRef IRJmov;
cv::ClassRef IRLoadEvent;
cv::ClassRef IRClearEvent;

namespace {

using cv::constant_int;
using cv::constant_text;
using cv::no_effect;

const cv::Str reg_value{"reg_value"};
const cv::Str feedback_rd_chnl{"feedback_rd_chnl"};
const cv::Str reg_idx{"reg_idx"};

// ---- movi: IRMov (a declaration's initial value), IRMovReassign ------------

// The two move classes differ only in their timing category.
template <cv::ClassRef& Cls, cv::Literal Func>
const cv::Signature mov_init_params(Func.chars, {"register_idx", "value"}, 2);

template <cv::ClassRef& Cls, cv::Literal Func>
py::object mov_init(PyObject* self, cv::Args& args) {
    auto [register_idx, value] = args.bind_n<2>(mov_init_params<Cls, Func>);
    init_bases(self, Cls, args.rest());
    cv::set_field(self, field::idx, register_idx);
    cv::set_field(self, reg_value, value);
    return py::none();
}

py::object mov_text(PyObject* self, cv::Args& args) {
    return compose(self, args, {"movi %A", field::idx, " ", reg_value});
}

template <cv::ClassRef& Cls, cv::Literal Func>
std::vector<cv::Member> mov_members() {
    return {cv::method<mov_init<Cls, Func>, mov_init_params<Cls, Func>>("__init__"),
            cv::method<base_str>("__str__"),
            cv::method<no_effect>("_check_attr"),
            cv::readonly<constant_int<1>>("overhead"),
            cv::readonly<constant_int<1>>("wait_time"),
            cv::method<mov_text>("_pack_cmd")};
}

// ---- One register or operand: nsw, nlw, jmov, elw, eclr ---------------------

const Operand nsw_register{cv::Signature("IRNsw.__init__", {"register_idx"}, 1), field::idx};
const Operand jmov_register{cv::Signature("IRJmov.__init__", {"register_idx"}, 1), field::idx};
const Operand event_register{cv::Signature("IRLoadEvent.__init__", {"reg"}, 1), reg_idx};
const Operand event_operand{cv::Signature("IRClearEvent.__init__", {"event_str"}, 1), field::event_str};

// The register index that the kernel hands over through set_idx is kept
// beside the feedback channel but never written.
const cv::Signature nlw_init_params("IRNlw.__init__", {"feedback_rd_chnl"}, 1);

py::object nlw_init(PyObject* self, cv::Args& args) {
    auto [channel] = args.bind_n<1>(nlw_init_params);
    init_bases(self, IRNlw, args.rest());
    cv::set_field(self, field::idx, cv::make_int(0));
    cv::set_field(self, feedback_rd_chnl, channel);
    return py::none();
}

const cv::Signature nlw_set_idx_params("IRNlw.set_idx", {"register_idx"}, 1, false);

py::object nlw_set_idx(PyObject* self, cv::Args& args) {
    auto [register_idx] = args.bind_n<1>(nlw_set_idx_params);
    cv::set_field(self, field::idx, register_idx);
    return py::none();
}


// __init__, overhead, wait_time, _pack_cmd: the members of a one-operand class.
template <cv::MethodImpl Init, const cv::Signature& InitParams, long long Wait, cv::MethodImpl Text>
std::vector<cv::Member> one_operand_members() {
    return {cv::method<Init, InitParams>("__init__"), cv::readonly<constant_int<1>>("overhead"),
            cv::readonly<constant_int<Wait>>("wait_time"), cv::method<Text>("_pack_cmd")};
}

// The records of the classes: each reads the register its text names.
using namespace state;
const ClassFacts nop_facts{.reads_address = false, .mnemonic = "nop"};
const ClassFacts mov_facts{.reads_address = false, .mnemonic = "movi"};
// A register statement: the next timed instruction reads what it sets.
const ClassFacts mov_reassign_facts{.state = StateUse{0, 0, &field::idx, false, true}, .reads_address = false,
                                    .mnemonic = "movi", .runs_early = true};
const ClassFacts nsw_facts{.state = StateUse{0, 0, &field::idx, true, false}, .reads_address = false,
                           .mnemonic = "nsw"};
// The register a feedback read fills is not in its text: any of them.
const ClassFacts nlw_facts{.state = StateUse{feedback, registers}, .reads_address = false, .mnemonic = "nlw"};
const ClassFacts jmov_facts{.state = StateUse{0, jump_register, &field::idx, true, false}, .reads_address = false,
                            .mnemonic = "jmov"};
const ClassFacts load_event_facts{.state = StateUse{events, events, &reg_idx, true, true}, .reads_address = false,
                                  .mnemonic = "elw"};
const ClassFacts clear_event_facts{.state = StateUse{0, events}, .reads_address = false, .mnemonic = "eclr"};

}  // namespace

py::object new_nop(PyObject* line) {
    if (!cv::own_construction(IRNop.type())) {
        py::object nop = cv::check(PyObject_CallNoArgs(IRNop));
        if (line != nullptr) cv::set_attr(nop.ptr(), field::line, line);
        return nop;
    }
    // PreIR's constructor passes on to IRBase's, which sets every field.
    py::object nop = cv::new_instance(IRNop.type());
    set_base_fields(nop.ptr(), Py_None, line);
    return nop;
}

void define_IRNop(py::module_& module) {
    // The constructor is PreIR's.
    define(module, IRNop,
           ir_class("IRNop", {PreIR},
                    {cv::readonly<constant_int<1>>("overhead"), cv::readonly<constant_int<1>>("wait_time"),
                     cv::method<constant_text<"nop">>("_pack_cmd")}), nop_facts);
}

// IRMov, IRMovReassign, IRNsw, IRNlw, IRJmov.
void define_register_moves(py::module_& module) {
    define(module, IRMov, ir_class("IRMov", {PreIR}, mov_members<IRMov, "IRMov.__init__">()), mov_facts);
    define(module, IRMovReassign,
           ir_class("IRMovReassign", {OverlapIR}, mov_members<IRMovReassign, "IRMovReassign.__init__">()),
           mov_reassign_facts);
    define(module, IRNsw,
           ir_class("IRNsw", {OverlapIR},
                    one_operand_members<operand_init<IRNsw, nsw_register>, nsw_register.signature, 2,
                                        operand_text<"nsw %A", field::idx>>()), nsw_facts);
    define(module, IRNlw,
           ir_class("IRNlw", {OverlapIR},
                    {cv::method<nlw_init, nlw_init_params>("__init__"), cv::readonly<constant_int<1>>("overhead"),
                     cv::readonly<constant_int<3>>("wait_time"),
                     cv::method<nlw_set_idx, nlw_set_idx_params>(
                         "set_idx", "Keep the register index the kernel hands over; it is not written."),
                     cv::method<operand_text<"nlw %A", feedback_rd_chnl>>("_pack_cmd")}),
           nlw_facts);
    define(module, IRJmov,
           ir_class("IRJmov", {OverlapIR},
                    one_operand_members<operand_init<IRJmov, jmov_register>, jmov_register.signature, 3,
                                        operand_text<"jmov %A", field::idx>>()), jmov_facts);
}

// IRLoadEvent, IRClearEvent.
void define_event_registers(py::module_& module) {
    define(module, IRLoadEvent,
           ir_class("IRLoadEvent", {OverlapIR},
                    one_operand_members<operand_init<IRLoadEvent, event_register>, event_register.signature, 1,
                                        operand_text<"elw %A", reg_idx>>()), load_event_facts);
    define(module, IRClearEvent,
           ir_class("IRClearEvent", {OverlapIR},
                    one_operand_members<
                        operand_init<IRClearEvent, event_operand>, event_operand.signature, 1,
                        operand_text<"eclr ", field::event_str>>()), clear_event_facts);
}

}  // namespace ir
