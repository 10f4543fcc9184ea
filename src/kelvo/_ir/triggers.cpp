// Trigger configuration ("gtsi"), trigger generation ("gtg") and trigger
// source selection ("slctrigsrc").
//
// gtsi and gtg name their channels with the trigger-channel names of
// K12MAPPING.DIR and print them as a 33-bit mask, channel number 1 being
// bit 0; slctrigsrc names its sources with the counter-channel names and
// prints their mask in decimal. Masks and texts are worked out on every
// read from the current fields.
#include "ir.hpp"

#include <cstdint>
#include <cstdio>
#include <string>

namespace ir {

cv::ClassRef IRTriggerConfigure;
cv::ClassRef IRTrigger;
cv::ClassRef IRSlcTrigSrc;

namespace {

using cv::constant_int;

const cv::Str dir_field("DIR");
const cv::Str offset_field("offset");
const cv::Str trigger_width_field("trigger_width");
const cv::Str shots_field("shots");
const cv::Str period_field("period");
const cv::Str chs_field("chs");
const cv::Str args_field("args");
const cv::Str srcs_field("srcs");
const cv::Str mode_field("mode");
const cv::Str count_map_field("count_map");
using param::base_clock;

// The gtsi and gtg formats carry channels 1 to 33 (bits 0 to 32).
constexpr std::int64_t mask_channels = 33;
// gtsi of a kernel whose table lacks base_clock counts in 32 ns cycles.
constexpr double gtsi_default_clock = 3.2e-8;

[[noreturn]] void bare_type_error() {
    PyErr_SetNone(PyExc_TypeError);
    throw py::error_already_set();
}

std::string repr_of(PyObject* obj) {
    py::object text = cv::check(PyObject_Repr(obj));
    return cv::str_of(text.ptr());
}

// The mask bit of one trigger-channel name. A name the table lacks and one
// numbered past the mask (FS18) would select no channel; both are refused,
// so a trigger is never lost without a word.
std::uint64_t trigger_bit(PyObject* table, PyObject* name) {
    py::object number = channel_number(table, name);
    if (!PyLong_Check(number.ptr()))
        cv::type_error("trigger channel " + repr_of(name) + " has the number " + repr_of(number.ptr()) +
                       ", not an int");
    int overflow = 0;
    long long n = PyLong_AsLongLongAndOverflow(number.ptr(), &overflow);
    if (n == -1 && PyErr_Occurred()) throw py::error_already_set();
    if (overflow != 0) n = overflow > 0 ? mask_channels + 1 : 0;  // far outside either way
    if (n < 1) cv::value_error("unknown trigger channel " + repr_of(name));
    if (n > mask_channels)
        cv::value_error("trigger channel " + repr_of(name) + " is number " + cv::str_of(number.ptr()) +
                        ", outside the " + std::to_string(mask_channels) + " channels a trigger mask can select");
    return std::uint64_t{1} << (n - 1);
}

// OR of the bits of `names`, looked up in self.DIR.DIR. gtg takes names
// only and refuses anything else before the lookup.
std::uint64_t trigger_mask(PyObject* self, PyObject* names, bool text_names_only) {
    py::object holder = cv::get_field(self, dir_field);
    py::object table = cv::get_field(holder.ptr(), dir_field);
    std::uint64_t mask = 0;
    py::object names_iter = cv::check(PyObject_GetIter(names));
    while (PyObject* next = PyIter_Next(names_iter.ptr())) {
        py::object name = py::reinterpret_steal<py::object>(next);
        if (text_names_only && !PyUnicode_Check(name.ptr())) bare_type_error();
        mask |= trigger_bit(table.ptr(), name.ptr());
    }
    if (PyErr_Occurred()) throw py::error_already_set();
    return mask;
}

// "0x" and the mask in nine upper-case hexadecimal digits.
void add_mask(cv::Text& text, std::uint64_t mask) {
    char digits[24];
    std::snprintf(digits, sizeof digits, "0x%09llX", static_cast<unsigned long long>(mask));
    text.add(digits);
}

// ---- IRTriggerConfigure: "gtsi <mask>,<shots>,<period>,<offset>,<width>" --

const cv::Signature configure_init_params("IRTriggerConfigure.__init__",
                                          {"offset", "trigger_width", "shots", "period", "ch"}, 5);

py::object configure_init(PyObject* self, cv::Args& args) {
    auto [offset, trigger_width, shots, period, ch] = args.bind_n<5>(configure_init_params);
    init_simulated_bases(self, IRTriggerConfigure, args.rest());
    cv::set_field(self, dir_field, trigger_table_holder());
    cv::set_field(self, offset_field, offset);
    cv::set_field(self, trigger_width_field, trigger_width);
    cv::set_field(self, shots_field, shots);
    cv::set_field(self, period_field, period);
    cv::set_field(self, chs_field, ch);
    cv::set_field(self, field::wait_time_store, cv::make_int(2));
    return py::none();
}

// Whole clock cycles of a time field, truncated, not rounded: 1e-6 s at
// 4 ns is 249.99999999999997 cycles and prints 249.
py::object truncated_cycles(PyObject* self, const cv::Str& name, double clock) {
    return cv::trunc_to_int(cv::float_divide(cv::to_double(cv::get_field(self, name).ptr()), clock));
}

py::object gtsi_text(PyObject* self, cv::Args& args) {
    args.none("IRTriggerConfigure._pack_cmd");
    const double clock = compile_param(self, base_clock, gtsi_default_clock);
    py::object shots = cv::check(PyNumber_Long(cv::get_field(self, shots_field).ptr()));
    py::object period = truncated_cycles(self, period_field, clock);
    py::object offset = truncated_cycles(self, offset_field, clock);
    py::object trigger_width = truncated_cycles(self, trigger_width_field, clock);
    py::object chs = cv::get_field(self, chs_field);
    if (!PyList_Check(chs.ptr())) bare_type_error();

    cv::Text text;
    text.add("gtsi ");
    add_mask(text, trigger_mask(self, chs.ptr(), false));
    text.add(",").add(shots).add(",").add(period).add(",").add(offset).add(",").add(trigger_width);
    return text.result();
}

// ---- IRTrigger: "gtg <mask>"; every positional parameter is one name -------

py::object trigger_init(PyObject* self, cv::Args& args) {
    py::object names = cv::check(PyTuple_New(args.positional_count()));
    for (Py_ssize_t i = 0; i < args.positional_count(); ++i)
        PyTuple_SET_ITEM(names.ptr(), i, Py_NewRef(args.positional(i)));
    init_simulated_bases(self, IRTrigger, args.rest());
    cv::set_field(self, args_field, names);
    cv::set_field(self, dir_field, trigger_table_holder());
    cv::set_field(self, field::wait_time_store, cv::make_int(4));
    return py::none();
}

py::object gtg_text(PyObject* self, cv::Args& args) {
    args.none("IRTrigger._pack_cmd");
    py::object names = cv::get_field(self, args_field);
    cv::Text text;
    text.add("gtg ");
    add_mask(text, trigger_mask(self, names.ptr(), true));
    return text.result();
}

// ---- IRSlcTrigSrc: "slctrigsrc <source mask> <mode>" -----------------------

const cv::Signature slc_trig_src_init_params("IRSlcTrigSrc.__init__", {"srcs", "mode"}, 2);

py::object slc_trig_src_init(PyObject* self, cv::Args& args) {
    auto [srcs, mode] = args.bind_n<2>(slc_trig_src_init_params);
    init_bases(self, IRSlcTrigSrc, args.rest());
    cv::set_field(self, srcs_field, srcs);
    cv::set_field(self, mode_field, mode);
    cv::set_field(self, count_map_field, counter_table());
    return py::none();
}

// The counter number is the bit index itself here (no offset, no width
// limit); a name the table lacks counts as bit 0.
py::object slc_trig_src_text(PyObject* self, cv::Args& args) {
    args.none("IRSlcTrigSrc._pack_cmd");
    py::object table = cv::get_field(self, count_map_field);
    py::object srcs = cv::get_field(self, srcs_field);
    cv::Text text;
    text.add("slctrigsrc ").add(counter_mask(table.ptr(), srcs.ptr())).add(" ").add(cv::get_field(self, mode_field));
    return text.result();
}

const ClassFacts trigger_configure_facts{.reads_address = false, .mnemonic = "gtsi"};
const ClassFacts trigger_facts{.reads_address = false, .mnemonic = "gtg"};
const ClassFacts select_source_facts{.reads_address = false, .mnemonic = "slctrigsrc"};

}  // namespace

void define_triggers(py::module_& module) {
    define(module, IRTriggerConfigure,
           ir_class("IRTriggerConfigure", {HalfPreIR, OverlapIR, SimulationIR},
                    {cv::method<configure_init, configure_init_params>("__init__"),
                     cv::readonly<constant_int<0>>("duration"), cv::readonly<constant_int<1>>("overhead"),
                     cv::settable<stored_wait_time, store_wait_time>("wait_time"), cv::method<gtsi_text>("_pack_cmd")}),
           trigger_configure_facts);
    define(module, IRTrigger,
           ir_class("IRTrigger", {HalfPreIR, OverlapIR, SimulationIR},
                    {cv::method<trigger_init, cv::any_arguments>("__init__"), cv::readonly<constant_int<0>>("duration"),
                     cv::readonly<constant_int<1>>("overhead"),
                     cv::settable<stored_wait_time, store_wait_time>("wait_time"),
                     cv::method<gtg_text>("_pack_cmd")}), trigger_facts);
}

void define_IRSlcTrigSrc(py::module_& module) {
    define(module, IRSlcTrigSrc,
           ir_class("IRSlcTrigSrc", {ReconstitutionIR},
                    {cv::method<slc_trig_src_init, slc_trig_src_init_params>("__init__"),
                     cv::readonly<constant_int<1>>("overhead"), cv::readonly<constant_int<3>>("wait_time"),
                     cv::method<slc_trig_src_text>("_pack_cmd")}),
           select_source_facts);
}

}  // namespace ir
