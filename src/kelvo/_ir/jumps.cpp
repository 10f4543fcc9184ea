// Immediate and event jumps: one program word each, "jali $<address>" or, for
// IRJumpEvent, "beqi %A<register> <event> $<address>". They differ in where
// the address comes from:
//   - a literal given at construction (IRJumpImmediate);
//   - a target instruction whose tag the kernel's instr_target_map maps
//     (JumpImmIR's _check_attr: IRJumpImmTiming, IRJumpImmNormal,
//     IRJumpEvent): 0 without a kernel, -1 for an unmapped tag;
//   - a jump-target marker whose tag the object's own index_map maps
//     (IRJumpInside: 0 unless it holds a marker whose tag is mapped;
//     IRCaseEndJump: None for an unmapped tag).
// The address is looked up again at every text production: the translator
// makes the texts only after it has filled both tables, and a text made
// earlier carries the class's stand-by value.
#include "ir.hpp"
#include "operands.hpp"

namespace ir {

cv::ClassRef IRJumpImmediate;
cv::ClassRef IRJumpImmTiming;
cv::ClassRef IRJumpInside;
cv::ClassRef IRJumpEvent;
cv::ClassRef IRJumpImmNormal;
cv::ClassRef IRCaseEndJump;

namespace {

using cv::constant_int;

// "jali $<address field>".
template <const cv::Str& Address>
py::object jali_text(PyObject* self, cv::Args& args) {
    return compose(self, args, {"jali $", Address});
}

// ---- IRJumpImmediate: a literal address -----------------------------------

// An integer is kept as given; another number is truncated toward zero as
// int() does; a text or any other object is refused.
py::object literal_address(PyObject* value) {
    if (PyLong_Check(value)) return cv::borrow(value);
    if (!PyUnicode_Check(value) && !PyBytes_Check(value) && PyNumber_Check(value))
        return cv::check(PyNumber_Long(value));
    cv::type_error(std::string("IRJumpImmediate: the jump address must be a number, not '") +
                   Py_TYPE(value)->tp_name + "'");
}

// Takes no named parameter besides idx, so the jump never has a kernel.
const cv::Signature immediate_init_params("IRJumpImmediate.__init__", {"idx"}, 1, false);

py::object immediate_init(PyObject* self, cv::Args& args) {
    auto [idx] = args.bind_n<1>(immediate_init_params);
    py::object address = literal_address(idx);
    init_bases(self, IRJumpImmediate, args.rest());
    cv::set_field(self, field::idx, address);
    return py::none();
}

// ---- Target lookup through the kernel's table (JumpImmIR) -----------------

template <cv::ClassRef& Cls, cv::Literal Func>
const cv::Signature target_init_params(Func.chars, {"target"}, 1);

template <cv::ClassRef& Cls, cv::Literal Func>
py::object target_init(PyObject* self, cv::Args& args) {
    auto [target] = args.bind_n<1>(target_init_params<Cls, Func>);
    init_bases(self, Cls, args.rest());
    cv::set_field(self, field::target, target);
    return py::none();
}

const cv::Signature normal_init_params("IRJumpImmNormal.__init__", {"target"}, 1);

py::object normal_init(PyObject* self, cv::Args& args) {
    auto [target] = args.bind_n<1>(normal_init_params);
    init_simulated_bases(self, IRJumpImmNormal, args.rest());
    cv::set_field(self, field::sim_ir_type, sim_type(SimType::JUMP));
    cv::set_field(self, field::target, target);
    return py::none();
}

// jumpaddr is kept but the text writes the looked-up cmd_idx.
const cv::Signature event_init_params("IRJumpEvent.__init__", {"register_idx", "event_str", "target", "jumpaddr=0"}, 3);

py::object event_init(PyObject* self, cv::Args& args) {
    auto [register_idx, event_str, target, jumpaddr] = args.bind_n<4>(event_init_params);
    init_bases(self, IRJumpEvent, args.rest());
    cv::set_field(self, field::idx, register_idx);
    cv::set_field(self, field::irhead, cv::make_int(1));
    cv::set_field(self, field::jumpaddr, jumpaddr ? cv::borrow(jumpaddr) : cv::make_int(0));
    cv::set_field(self, field::target, target);
    cv::set_field(self, field::event_str, event_str);
    return py::none();
}

py::object event_text(PyObject* self, cv::Args& args) {
    return compose(self, args, {"beqi %A", field::idx, " ", field::event_str, " $", field::cmd_idx});
}

// ---- Marker lookup through the object's index_map -------------------------

// placeholder: the marker, or 0 when none is given (the kernel sets it later).
const cv::Signature inside_init_params("IRJumpInside.__init__", {"placeholder=None"}, 0);

py::object inside_init(PyObject* self, cv::Args& args) {
    auto [placeholder] = args.bind_n<1>(inside_init_params);
    init_bases(self, IRJumpInside, args.rest());
    cv::set_field(self, field::irhead, cv::make_int(1));
    cv::set_field(self, field::jumpaddr, cv::make_int(0));
    const bool given = placeholder != nullptr && placeholder != Py_None;
    cv::set_field(self, field::placeholder, given ? cv::borrow(placeholder) : cv::make_int(0));
    return py::none();
}

// Only a marker is looked up; anything else, even an instruction whose tag
// is mapped, gives address 0.
py::object inside_check_attr(PyObject* self, cv::Args& args) {
    args.none("IRJumpInside._check_attr");
    py::object placeholder = cv::get_field(self, field::placeholder);
    py::object zero = cv::make_int(0);
    py::object address = zero;
    if (is_placeholder(placeholder.ptr()))
        address = index_entry(self, cv::get_field(placeholder.ptr(), field::tag).ptr(), zero.ptr());
    cv::set_field(self, field::jumpaddr, address);
    return py::none();
}

// jumpaddr gets its first value from _check_attr.
const cv::Signature case_end_init_params("IRCaseEndJump.__init__", {"placeholder"}, 1);

py::object case_end_init(PyObject* self, cv::Args& args) {
    auto [placeholder] = args.bind_n<1>(case_end_init_params);
    init_bases(self, IRCaseEndJump, args.rest());
    cv::set_field(self, field::placeholder, placeholder);
    return py::none();
}

// The marker's tag is read without a class test; an unmapped tag gives None,
// which the text writes as "None". Replaces JumpImmIR's resolution, so
// target and cmd_idx are not used.
py::object case_end_check_attr(PyObject* self, cv::Args& args) {
    args.none("IRCaseEndJump._check_attr");
    py::object placeholder = cv::get_field(self, field::placeholder);
    py::object tag = cv::get_field(placeholder.ptr(), field::tag);
    cv::set_field(self, field::jumpaddr, index_entry(self, tag.ptr(), Py_None));
    return py::none();
}

}  // namespace

void define_IRJumpImmediate(py::module_& module) {
    define(module, IRJumpImmediate,
           ir_class("IRJumpImmediate", {UnfixIR},
                    {cv::method<immediate_init, immediate_init_params>("__init__"),
                     cv::readonly<constant_int<4>>("overhead"), cv::readonly<constant_int<10>>("wait_time"),
                     cv::method<jali_text<field::idx>>("_pack_cmd")}),
           {});
}

void define_IRJumpImmTiming(py::module_& module) {
    define(module, IRJumpImmTiming,
           ir_class("IRJumpImmTiming", {JumpImmIR, UnfixIR},
                    {cv::method<target_init<IRJumpImmTiming, "IRJumpImmTiming.__init__">,
                                target_init_params<IRJumpImmTiming, "IRJumpImmTiming.__init__">>("__init__"),
                     cv::readonly<constant_int<4>>("overhead"), cv::readonly<constant_int<10>>("wait_time"),
                     cv::method<jali_text<field::cmd_idx>>("_pack_cmd")}), {});
}

void define_IRJumpInside(py::module_& module) {
    define(module, IRJumpInside,
           ir_class("IRJumpInside", {OverlapIR},
                    {cv::method<inside_init, inside_init_params>("__init__"),
                     cv::method<inside_check_attr>("_check_attr"), cv::readonly<constant_int<1>>("overhead"),
                     cv::readonly<constant_int<4>>("wait_time"), cv::method<jali_text<field::jumpaddr>>("_pack_cmd")}),
           {});
}

void define_IRJumpEvent(py::module_& module) {
    define(module, IRJumpEvent,
           ir_class("IRJumpEvent", {JumpImmIR, FixIR},
                    {cv::method<event_init, event_init_params>("__init__"), cv::readonly<constant_int<1>>("overhead"),
                     cv::readonly<constant_int<5>>("wait_time"), cv::method<event_text>("_pack_cmd")}), {});
}

void define_IRJumpImmNormal(py::module_& module) {
    define(module, IRJumpImmNormal,
           ir_class("IRJumpImmNormal", {JumpImmIR, FixIR, SimulationIR},
                    {cv::method<normal_init, normal_init_params>("__init__"), cv::readonly<constant_int<0>>("duration"),
                     cv::readonly<constant_int<1>>("overhead"), cv::readonly<constant_int<5>>("wait_time"),
                     cv::method<jali_text<field::cmd_idx>>("_pack_cmd")}), {});
}

void define_IRCaseEndJump(py::module_& module) {
    define(module, IRCaseEndJump,
           ir_class("IRCaseEndJump", {UnfixIR, JumpImmIR},
                    {cv::method<case_end_init, case_end_init_params>("__init__"),
                     cv::readonly<constant_int<3>>("overhead"), cv::readonly<constant_int<3>>("wait_time"),
                     cv::method<case_end_check_attr>("_check_attr"),
                     cv::method<jali_text<field::jumpaddr>>("_pack_cmd")}),
           {});
}

}  // namespace ir
