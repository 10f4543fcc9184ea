// Probe command records: the programs of a probe channel wait for a trigger,
// delay, capture and jump. Each packs one 16-byte ProbeCommandRecord from
// its command list [opcode, channel_flag, 0, jump_index, 0, capture_length,
// 0, step_count]. The linking of the command assembler makes them; nothing
// else does.
#include "command.hpp"
#include "packing.hpp"

namespace command {

cv::ClassRef ProbeCommand;
cv::ClassRef QInsPWaitTrig;
cv::ClassRef QInsPTrigDelay;
cv::ClassRef QInsPJump;

namespace {

// Delay records count steps of exactly 16 ns, whatever the capture step.
constexpr double delay_step = 1.6e-08;

py::object probe_bytes(PyObject* self, cv::Args& args) {
    args.none("__bytes__");
    return packed_bytes(self);
}

py::object eight_zeros(PyObject*, cv::Args& args) {
    args.none("_pack_cmd");
    return int_list({0, 0, 0, 0, 0, 0, 0, 0});
}

py::object probe_overhead(PyObject*) { return cv::check(PyFloat_FromDouble(1.6e-08)); }

py::object delay_post_init(PyObject* self, cv::Args& args) {
    args.none("__post_init__");
    cv::set_attr(self, field::ch_flag, channel_flags());
    return py::none();
}

// The delay (a number or a QNumber, read now) in 16 ns steps, to the
// nearest step, halves to even.
py::object delay_pack(PyObject* self, cv::Args& args) {
    args.none("_pack_cmd");
    py::object delay = cv::get_attr(self, field::delay);
    const double steps = cv::to_double(delay.ptr()) / delay_step;
    const std::int64_t count = to_field(steps, Rounding::nearest_even, 0, 0xFFFF, FieldName(self, "delay"),
                                        delay.ptr(), "a delay (in 16 ns steps) of");
    py::object list = int_list({1, 0, 0, 0, 0, 0, 0, count});
    cv::check_status(PyList_SetItem(list.ptr(), 1, channel_flag(self, "all").release().ptr()));
    return list;
}

py::object jump_post_init(PyObject* self, cv::Args& args) {
    args.none("__post_init__");
    cv::set_attr(self, field::ins_idx, cv::make_int(0));
    return py::none();
}

py::object jump_pack(PyObject* self, cv::Args& args) {
    args.none("_pack_cmd");
    py::object list = int_list({3, 0, 0, 0, 0, 0, 0, 0});
    cv::check_status(PyList_SetItem(list.ptr(), 3, cv::get_attr(self, field::ins_idx).release().ptr()));
    return list;
}

}  // namespace

py::object channel_flags() {
    // Every record gets a copy of one table made at first use.
    static PyObject* model = [] {
        py::object table = cv::check(PyDict_New());
        cv::check_status(PyDict_SetItemString(table.ptr(), "all", cv::make_int(3).ptr()));
        cv::check_status(PyDict_SetItemString(table.ptr(), "ad", cv::make_int(2).ptr()));
        cv::check_status(PyDict_SetItemString(table.ptr(), "da", cv::make_int(1).ptr()));
        return table.release().ptr();
    }();
    return cv::check(PyDict_Copy(model));
}

py::object channel_flag(PyObject* self, const char* side) {
    py::object table = cv::get_attr(self, field::ch_flag);
    py::object key = cv::make_str(side);
    return cv::check(PyObject_GetItem(table.ptr(), key.ptr()));
}

void define_probe_records(py::module_& module) {
    define(module, ProbeCommand,
           record_class("_ProbeCommand", {}, {{"tag", {}}},
                        {
                            cv::method<cv::no_effect>("_check_attr"),
                            cv::method<probe_bytes>("__bytes__",
                                                    "The record's 16 bytes: list2bytes of what _pack_cmd() returns."),
                            cv::method<eight_zeros>("_pack_cmd"),
                            cv::readonly<probe_overhead>("overhead", "Seconds the record occupies on its channel."),
                            probe_list2bytes_member(),
                        },
                        "Base of the probe command records: one 16-byte ProbeCommandRecord each."));
    define(module, QInsPWaitTrig,
           record_class("_QInsPWaitTrig", {ProbeCommand}, {}, {cv::method<eight_zeros>("_pack_cmd")},
                        "Probe program: wait for a trigger."));
    define(module, QInsPTrigDelay,
           record_class("_QInsPTrigDelay", {ProbeCommand}, {{"delay", {}}},
                        {cv::method<delay_post_init>("__post_init__", "Set ch_flag, the channel flags of each side."),
                         cv::method<delay_pack>("_pack_cmd")},
                        "Probe program: delay for `delay` seconds (a number or a QNumber read when packed)."));
    define(module, QInsPJump,
           record_class("_QInsPJump", {ProbeCommand}, {{"target", {}}},
                        {cv::method<jump_post_init>("__post_init__",
                                                    "Start ins_idx at 0 until the command assembler links the jump."),
                         cv::method<jump_pack>("_pack_cmd")},
                        "Probe program: jump to the probe record tagged `target`."));
}

}  // namespace command
