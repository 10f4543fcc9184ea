// Pulse counters: start and stop counting, read a counter into a register,
// clear the counts, read back the rising edge and the count, select the
// counted channel.
//
// Every one is a one-word instruction of fixed cost (overhead 1, wait_time
// 3) that needs no kernel. Channels are named with the counter-channel names
// of COUNT_MAP.DIR; a name the table lacks means counter 0.
#include "operands.hpp"

namespace ir {

cv::ClassRef IRStartCount;
cv::ClassRef IRStopCount;
cv::ClassRef IRCtrd;
cv::ClassRef IRCtrdprotocol;
cv::ClassRef IRCrCheck;
cv::ClassRef IRCtrd8ch;
cv::ClassRef IRClrPulse;
cv::ClassRef IRRdRiEdge;
cv::ClassRef IRRdPulseCnt;
cv::ClassRef IRSlcPulseCntChnl;

namespace {

using cv::constant_int;
using cv::constant_text;

const cv::Str idx_list_field("idx_list");
const cv::Str count_map_field("count_map");
const cv::Str reg_field("reg");
const cv::Str idx_field("idx");
const cv::Str chnl_field("chnl");

// ---- Start and stop: "cten 0x<mask>", "ctdis 0x<mask>" ----------------------

// One name or a list of names; a list is kept as it is, so later changes to
// it show in the text.
const cv::Signature start_signature("IRStartCount.__init__", {"count_member"}, 1);
const cv::Signature stop_signature("IRStopCount.__init__", {"count_member"}, 1);

template <cv::ClassRef& Cls, const cv::Signature& Sig>
py::object count_members_init(PyObject* self, cv::Args& args) {
    auto [count_member] = args.bind_n<1>(Sig);
    init_bases(self, Cls, args.rest());
    py::object names = cv::borrow(count_member);
    if (!PyList_Check(count_member)) {
        names = cv::check(PyList_New(1));
        PyList_SET_ITEM(names.ptr(), 0, Py_NewRef(count_member));
    }
    cv::set_field(self, idx_list_field, names);
    cv::set_field(self, count_map_field, counter_table());
    return py::none();
}

// The mask in at least two lower-case hexadecimal digits; three once a
// counter from 8 up is set.
template <cv::Literal Prefix>
py::object counter_mask_text(PyObject* self, cv::Args& args) {
    static const cv::Str hex_spec("02x");
    args.none("_pack_cmd");
    py::object table = cv::get_field(self, count_map_field);
    py::object names = cv::get_field(self, idx_list_field);
    py::object mask = counter_mask(table.ptr(), names.ptr());
    cv::Text text;
    text.add(Prefix.chars).add(cv::format(mask.ptr(), hex_spec));
    return text.result();
}

// ---- Counter reads: "ctrd %A<register> <read-out mode>" --------------------

// IRCtrd keeps its register in `reg` (parameter "reg_nember"); its three
// siblings keep theirs in `idx` (parameter "register_idx").
const Operand ctrd_register{cv::Signature("IRCtrd.__init__", {"reg_nember"}, 1), reg_field};
const Operand protocol_register{cv::Signature("IRCtrdprotocol.__init__", {"register_idx"}, 1), idx_field};
const Operand check_register{cv::Signature("IRCrCheck.__init__", {"register_idx"}, 1), idx_field};
const Operand eight_channel_register{cv::Signature("IRCtrd8ch.__init__", {"register_idx"}, 1), idx_field};

// ---- Channel selection: "slcpulsecntchnl <counter number>" -----------------

const cv::Signature select_channel_init_params("IRSlcPulseCntChnl.__init__", {"chnl"}, 1);

py::object select_channel_init(PyObject* self, cv::Args& args) {
    auto [chnl] = args.bind_n<1>(select_channel_init_params);
    init_bases(self, IRSlcPulseCntChnl, args.rest());
    cv::set_field(self, chnl_field, chnl);
    cv::set_field(self, count_map_field, counter_table());
    return py::none();
}

py::object select_channel_text(PyObject* self, cv::Args& args) {
    args.none("IRSlcPulseCntChnl._pack_cmd");
    py::object table = cv::get_field(self, count_map_field);
    py::object chnl = cv::get_field(self, chnl_field);
    cv::Text text;
    text.add("slcpulsecntchnl ").add(channel_number(table.ptr(), chnl.ptr()));
    return text.result();
}

template <cv::ClassRef& Cls, cv::Literal Func>
py::object plain_init(PyObject* self, cv::Args& args) {
    chain_init(self, Cls, args, Func.chars);
    return py::none();
}

// ---- The catalogue rows ------------------------------------------------------

// Start, stop and IRCtrd define their own text operation and late check (the
// same as the inherited ones); the others take them from their category.
enum class TextOperation { inherited, own };

// constructor, [__str__, _check_attr], overhead 1, wait_time 3, _pack_cmd.
std::vector<cv::Member> counter_members(cv::Member init, cv::Member pack_cmd,
                                        TextOperation text_operation = TextOperation::inherited) {
    std::vector<cv::Member> members{init};
    if (text_operation == TextOperation::own) {
        members.push_back(cv::method<base_str>("__str__"));
        members.push_back(cv::method<cv::no_effect>("_check_attr"));
    }
    members.push_back(cv::readonly<constant_int<1>>("overhead"));
    members.push_back(cv::readonly<constant_int<3>>("wait_time"));
    members.push_back(pack_cmd);
    return members;
}

void define_counter(py::module_& module, cv::ClassRef& ref, const char* name, cv::ClassRef& base,
                    std::vector<cv::Member> members, const ClassFacts& facts) {
    define(module, ref, ir_class(name, {base}, std::move(members)), facts);
}

// Counter reads fill the register their text names.
template <const cv::Str& Register>
const ClassFacts read_facts{.state = StateUse{state::counters, 0, &Register, false, true}, .reads_address = false,
                            .mnemonic = "ctrd"};
template <cv::Literal Mnemonic>
const ClassFacts control_facts{.state = StateUse{0, state::counters}, .reads_address = false,
                               .mnemonic = Mnemonic.chars};
template <cv::Literal Mnemonic>
const ClassFacts reconstitution_facts{.reads_address = false, .mnemonic = Mnemonic.chars};

}  // namespace

void define_IRCtrdprotocol(py::module_& module) {
    define_counter(module, IRCtrdprotocol, "IRCtrdprotocol", OverlapIR,
                   counter_members(cv::method<operand_init<IRCtrdprotocol, protocol_register>,
                                              protocol_register.signature>("__init__"),
                                   cv::method<operand_text<"ctrd %A", idx_field, " 1">>("_pack_cmd")),
                   read_facts<idx_field>);
}

// In catalogue order, IRStartCount to IRSlcPulseCntChnl (IRCtrdprotocol
// stands earlier in the catalogue).
void define_counters(py::module_& module) {
    using enum TextOperation;
    define_counter(module, IRStartCount, "IRStartCount", OverlapIR,
                   counter_members(cv::method<count_members_init<IRStartCount, start_signature>, start_signature>(
                                       "__init__"),
                                   cv::method<counter_mask_text<"cten 0x">>("_pack_cmd"), own),
                   control_facts<"cten">);
    define_counter(module, IRStopCount, "IRStopCount", OverlapIR,
                   counter_members(cv::method<count_members_init<IRStopCount, stop_signature>, stop_signature>(
                                       "__init__"),
                                   cv::method<counter_mask_text<"ctdis 0x">>("_pack_cmd"), own),
                   control_facts<"ctdis">);
    define_counter(module, IRCtrd, "IRCtrd", OverlapIR,
                   counter_members(cv::method<operand_init<IRCtrd, ctrd_register>, ctrd_register.signature>("__init__"),
                                   cv::method<operand_text<"ctrd %A", reg_field, " 0">>("_pack_cmd"), own),
                   read_facts<reg_field>);
    define_counter(module, IRCrCheck, "IRCrCheck", OverlapIR,
                   counter_members(cv::method<operand_init<IRCrCheck, check_register>, check_register.signature>(
                                       "__init__"),
                                   cv::method<operand_text<"ctrd %A", idx_field, " 2">>("_pack_cmd")),
                   read_facts<idx_field>);
    define_counter(module, IRCtrd8ch, "IRCtrd8ch", OverlapIR,
                   counter_members(cv::method<operand_init<IRCtrd8ch, eight_channel_register>,
                                              eight_channel_register.signature>("__init__"),
                                   cv::method<operand_text<"ctrd %A", idx_field, " 3">>("_pack_cmd")),
                   read_facts<idx_field>);
    define_counter(module, IRClrPulse, "IRClrPulse", OverlapIR,
                   counter_members(cv::method<plain_init<IRClrPulse, "IRClrPulse.__init__">, cv::only_keywords>(
                                       "__init__"),
                                   cv::method<constant_text<"clrpulse">>("_pack_cmd")),
                   control_facts<"clrpulse">);
    define_counter(module, IRRdRiEdge, "IRRdRiEdge", ReconstitutionIR,
                   counter_members(cv::method<plain_init<IRRdRiEdge, "IRRdRiEdge.__init__">, cv::only_keywords>(
                                       "__init__"),
                                   cv::method<constant_text<"rdriedge">>("_pack_cmd")),
                   reconstitution_facts<"rdriedge">);
    define_counter(module, IRRdPulseCnt, "IRRdPulseCnt", ReconstitutionIR,
                   counter_members(cv::method<plain_init<IRRdPulseCnt, "IRRdPulseCnt.__init__">, cv::only_keywords>(
                                       "__init__"),
                                   cv::method<constant_text<"rdpulsecnt">>("_pack_cmd")),
                   reconstitution_facts<"rdpulsecnt">);
    define_counter(module, IRSlcPulseCntChnl, "IRSlcPulseCntChnl", ReconstitutionIR,
                   counter_members(cv::method<select_channel_init, select_channel_init_params>("__init__"),
                                   cv::method<select_channel_text>("_pack_cmd")),
                   reconstitution_facts<"slcpulsecntchnl">);
}

}  // namespace ir
