// Register arithmetic and shifts: the sum of two registers or of a register
// and an immediate, and shifts by a register or an immediate. Each names its
// destination register first and its source second, then the second source
// register or the immediate, the order in which the assembler reads them.
//
// The six instructions are HalfPreIR, OverlapIR and SimulationIR at once, so
// their constructors run the SimulationIR constructor once more after the
// chain (a new tag). Their timing is fixed: 1 cycle of overhead, a read-only
// wait_time of 5 and a simulated duration of 0. IRSHBase, the shifts' common
// base, keeps what HalfPreIR and SimulationIR give it.
//
// IRAdd is a reconstitution-category object that writes no instruction and
// costs 2 cycles; it has only the constructor of its category.
#include "ir.hpp"
#include "operands.hpp"

#include <array>
#include <utility>

namespace ir {

cv::ClassRef IRAdd;
cv::ClassRef IRADDIM;
cv::ClassRef IRADD;
cv::ClassRef IRSHBase;
cv::ClassRef IRSHLI;
cv::ClassRef IRSHRI;
cv::ClassRef IRSHR;
cv::ClassRef IRSHL;

namespace {

using cv::constant_int;
using cv::constant_text;

const cv::Str a{"a"};
const cv::Str b{"b"};
const cv::Str c{"c"};
const cv::Str i{"i"};
const cv::Str imm{"imm"};

// Where a constructor keeps its three operands: its parameter list and, in
// the order the fields are set, the field and the position of the parameter
// it takes.
struct OperandLayout {
    cv::Signature signature;
    std::array<std::pair<const cv::Str*, std::size_t>, 3> fields;
};

const OperandLayout add_layout{{"IRADD.__init__", {"a", "b", "c"}, 3}, {{{&a, 0}, {&b, 1}, {&c, 2}}}};
// The source register arrives as `target`, the addend as `value`; the addend
// is stored first.
const OperandLayout addim_layout{{"IRADDIM.__init__", {"register_idx", "target", "value"}, 3},
                                 {{{&imm, 2}, {&a, 0}, {&b, 1}}}};
const OperandLayout shl_layout{{"IRSHL.__init__", {"a", "b", "c"}, 3}, {{{&a, 0}, {&b, 1}, {&c, 2}}}};
const OperandLayout shr_layout{{"IRSHR.__init__", {"a", "b", "c"}, 3}, {{{&a, 0}, {&b, 1}, {&c, 2}}}};
const OperandLayout shli_layout{{"IRSHLI.__init__", {"a", "b", "i"}, 3}, {{{&a, 0}, {&b, 1}, {&i, 2}}}};
const OperandLayout shri_layout{{"IRSHRI.__init__", {"a", "b", "i"}, 3}, {{{&a, 0}, {&b, 1}, {&i, 2}}}};

// The chain (for a shift: through IRSHBase), the repeated SimulationIR run,
// then sim_ir_type WAIT, the operands and irhead 1.
template <cv::ClassRef& Cls, const OperandLayout& Layout>
py::object arithmetic_init(PyObject* self, cv::Args& args) {
    auto operands = args.bind_n<3>(Layout.signature);
    init_simulated_bases(self, Cls, args.rest());
    cv::set_field(self, field::sim_ir_type, sim_type(SimType::WAIT));
    for (const auto& [name, position] : Layout.fields) cv::set_field(self, *name, operands[position]);
    cv::set_field(self, field::irhead, cv::make_int(1));
    return py::none();
}

py::object shift_base_init(PyObject* self, cv::Args& args) {
    chain_simulated_init(self, IRSHBase, args, "IRSHBase.__init__");
    cv::set_field(self, field::sim_ir_type, sim_type(SimType::WAIT));
    cv::set_field(self, field::irhead, cv::make_int(1));
    return py::none();
}

// "<mnemonic> %A<a> %A<b> %A<c>": destination, source, second source register.
template <cv::Literal Mnemonic>
py::object register_form(PyObject* self, cv::Args& args) {
    return compose(self, args, {Mnemonic.chars, " %A", a, " %A", b, " %A", c});
}

// "<mnemonic> %A<a> %A<b> <immediate>".
template <cv::Literal Mnemonic, const cv::Str& Immediate>
py::object immediate_form(PyObject* self, cv::Args& args) {
    return compose(self, args, {Mnemonic.chars, " %A", a, " %A", b, " ", Immediate});
}

template <cv::MethodImpl Init, const cv::Signature& InitParams, cv::MethodImpl Text>
std::vector<cv::Member> instruction_members() {
    return {cv::method<Init, InitParams>("__init__"), cv::readonly<constant_int<0>>("duration"),
            cv::readonly<constant_int<1>>("overhead"), cv::readonly<constant_int<5>>("wait_time"),
            cv::method<Text>("_pack_cmd")};
}

// Register statements: the next timed instruction reads what they set.
template <cv::Literal Mnemonic>
const ClassFacts statement_facts{.reads_address = false, .mnemonic = Mnemonic.chars, .runs_early = true};
const ClassFacts empty_facts{.reads_address = false};

}  // namespace

void define_IRAdd(py::module_& module) {
    define(module, IRAdd,
           ir_class("IRAdd", {ReconstitutionIR},
                    {cv::readonly<constant_int<2>>("overhead"), cv::readonly<constant_int<2>>("wait_time"),
                     cv::method<constant_text<"">>("_pack_cmd")}), empty_facts);
}

// IRADDIM, IRADD, IRSHBase, IRSHLI, IRSHRI, IRSHR, IRSHL.
void define_register_arithmetic(py::module_& module) {
    const std::vector<PyObject*> categories{HalfPreIR, OverlapIR, SimulationIR};
    define(module, IRADDIM,
           ir_class("IRADDIM", categories,
                    instruction_members<arithmetic_init<IRADDIM, addim_layout>, addim_layout.signature,
                                        immediate_form<"addi", imm>>()),
           statement_facts<"addi">);
    define(
        module, IRADD,
        ir_class("IRADD", categories,
                 instruction_members<arithmetic_init<IRADD, add_layout>, add_layout.signature, register_form<"add">>()),
        statement_facts<"add">);
    define(module, IRSHBase,
           ir_class("IRSHBase", categories, {cv::method<shift_base_init, cv::only_keywords>("__init__")}), empty_facts);
    define(module, IRSHLI,
           ir_class("IRSHLI", {IRSHBase},
                    instruction_members<arithmetic_init<IRSHLI, shli_layout>, shli_layout.signature,
                                        immediate_form<"slli", i>>()),
           statement_facts<"slli">);
    define(module, IRSHRI,
           ir_class("IRSHRI", {IRSHBase},
                    instruction_members<arithmetic_init<IRSHRI, shri_layout>, shri_layout.signature,
                                        immediate_form<"srli", i>>()),
           statement_facts<"srli">);
    define(
        module, IRSHR,
        ir_class("IRSHR", {IRSHBase},
                 instruction_members<arithmetic_init<IRSHR, shr_layout>, shr_layout.signature, register_form<"srl">>()),
        statement_facts<"srl">);
    define(
        module, IRSHL,
        ir_class("IRSHL", {IRSHBase},
                 instruction_members<arithmetic_init<IRSHL, shl_layout>, shl_layout.signature, register_form<"sll">>()),
        statement_facts<"sll">);
}

}  // namespace ir
