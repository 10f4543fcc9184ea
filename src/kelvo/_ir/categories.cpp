// The ten timing categories. Each derives from IRBase alone and gives a body
// to every abstract operation, so each can be instantiated: empty text,
// overhead and wait_time 0 (HalfPreIR: 1 and 1). The later stages decide by
// membership in these classes how an instruction is ordered and padded.
#include "ir.hpp"
#include "tags.hpp"

namespace ir {

cv::ClassRef PreIR;
cv::ClassRef UnfixIR;
cv::ClassRef FixIR;
cv::ClassRef LoadDDRIR;
cv::ClassRef OverlapIR;
cv::ClassRef HalfPreIR;
cv::ClassRef FakeIR;
cv::ClassRef SimulationIR;
cv::ClassRef ReconstitutionIR;
cv::ClassRef JumpImmIR;

namespace {

using cv::constant_int;
using cv::constant_text;
using cv::no_effect;

// A category whose constructor only passes its named parameters on.
template <cv::ClassRef& Cls, cv::Literal Func>
py::object pass_on_init(PyObject* self, cv::Args& args) {
    chain_init(self, Cls, args, Func.chars);
    return py::none();
}

// The members every category without fields of its own has, in the order
// the categories define them.
std::vector<cv::Member> plain_members(cv::Member init) {
    return {init, cv::readonly<constant_int<0>>("overhead"), cv::readonly<constant_int<0>>("wait_time"),
            cv::method<constant_text<"">>("_pack_cmd"), cv::method<no_effect>("_check_attr")};
}

// ---- PreIR ------------------------------------------------------------------

void define_PreIR(py::module_& module) {
    define(module, PreIR,
           ir_class("PreIR", {IRBase},
                    {cv::method<pass_on_init<PreIR, "PreIR.__init__">, cv::only_keywords>("__init__"),
                     cv::method<base_str>("__str__"), cv::readonly<constant_int<0>>("overhead"),
                     cv::readonly<constant_int<0>>("wait_time"), cv::method<constant_text<"">>("_pack_cmd"),
                     cv::method<no_effect>("_check_attr")}),
           {});
}

// ---- UnfixIR: heads a timing block ------------------------------------------

void unfix_fields(PyObject* self) {
    cv::set_field(self, field::ir_sub, cv::check(PyList_New(0)));
    cv::set_field(self, field::irhead, cv::make_int(0));
}

py::object unfix_init(PyObject* self, cv::Args& args) {
    chain_init(self, UnfixIR, args, "UnfixIR.__init__");
    unfix_fields(self);
    return py::none();
}

const cv::Signature unfix_fetch_ir_params("UnfixIR.fetch_ir", {"ir"}, 1, false);

py::object unfix_fetch_ir(PyObject* self, cv::Args& args) {
    auto [ir] = args.bind_n<1>(unfix_fetch_ir_params);
    static const cv::Str append("append");
    py::object block = cv::get_field(self, field::ir_sub);
    cv::check(PyObject_CallMethodOneArg(block.ptr(), append.get(), ir));
    return py::none();
}

void define_UnfixIR(py::module_& module) {
    define(module, UnfixIR,
           ir_class("UnfixIR", {IRBase},
                    {cv::method<unfix_init, cv::only_keywords>("__init__"), cv::readonly<constant_int<0>>("overhead"),
                     cv::readonly<constant_int<0>>("wait_time"), cv::method<constant_text<"">>("_pack_cmd"),
                     cv::method<no_effect>("_check_attr"),
                     cv::method<unfix_fetch_ir, unfix_fetch_ir_params>("fetch_ir",
                                                                       "Append ir to this block's ir_sub.")}),
           {});
}

// ---- FixIR, OverlapIR, FakeIR, ReconstitutionIR: no fields of their own -----

void define_plain(py::module_& module, cv::ClassRef& ref, const char* name, cv::Member init,
                  const ClassFacts& facts = {}) {
    define(module, ref, ir_class(name, {IRBase}, plain_members(init)), facts);
}

// The bare overlap category emits nothing and uses no state.
const ClassFacts overlap_facts{.state = StateUse{}, .reads_address = false};

// ---- LoadDDRIR ----------------------------------------------------------------

void load_ddr_fields(PyObject* self) {
    static const cv::Str wait_trig("wait_trig"), b_width("b_width"), mode("mode");
    cv::set_field(self, wait_trig, Py_False);
    cv::set_field(self, b_width, cv::make_int(2));
    cv::set_field(self, mode, cv::make_int(0));
}

py::object load_ddr_init(PyObject* self, cv::Args& args) {
    chain_init(self, LoadDDRIR, args, "LoadDDRIR.__init__");
    load_ddr_fields(self);
    return py::none();
}

// ---- HalfPreIR ------------------------------------------------------------------

py::object half_pre_wait_time(PyObject*) { return cv::make_int(1); }

// The assignment is kept in _wait_time (store_wait_time); this class reads
// back 1 regardless. Subclasses that want the value back define their own
// getter.

py::object wait_time_constant() { return cv::make_int(3); }

void define_HalfPreIR(py::module_& module) {
    define(module, HalfPreIR,
           ir_class("HalfPreIR", {IRBase},
                    {cv::value("WAIT_TIME", wait_time_constant),
                     cv::method<pass_on_init<HalfPreIR, "HalfPreIR.__init__">, cv::only_keywords>("__init__"),
                     cv::readonly<constant_int<1>>("overhead"),
                     cv::settable<half_pre_wait_time, store_wait_time>("wait_time"),
                     cv::method<constant_text<"">>("_pack_cmd"), cv::method<no_effect>("_check_attr")}), {});
}

// ---- SimulationIR -------------------------------------------------------------

PyObject* sim_type_class = nullptr;

py::object make_sim_ir_type() {
    py::object members = cv::make_list();
    const std::pair<const char*, int> values[] = {{"NORMAL", 0}, {"WAIT", 1}, {"BRANCH", 2},
                                                  {"LOOP", 4},   {"JUMP", 8}, {"IGNORE", 128}};
    for (const auto& [name, value] : values)
        cv::list_append(members, cv::make_tuple({cv::make_str(name), cv::make_int(value)}));
    py::object flags =
        cv::call(library().int_flag, {cv::make_str("SimIRType"), members},
                 {{"module", cv::make_str(module_name)}, {"qualname", cv::make_str("SimulationIR.SimIRType")}});
    cv::set_doc(flags, "How the timing simulator treats an instruction: NORMAL, WAIT, BRANCH, LOOP, JUMP or IGNORE.");
    sim_type_class = py::object(flags).release().ptr();
    return flags;
}

void simulation_fields(PyObject* self) { cv::set_field(self, field::sim_ir_type, sim_type(SimType::NORMAL)); }

py::object simulation_init(PyObject* self, cv::Args& args) {
    chain_init(self, SimulationIR, args, "SimulationIR.__init__");
    simulation_fields(self);
    return py::none();
}

// The integer part of wait_time, truncated toward zero.
py::object simulation_duration(PyObject* self) {
    py::object wait = family().get(self, Slot::wait_time);
    return cv::to_int(wait.ptr());
}

// duration zeros as float64; every argument is accepted and ignored.
py::object simulation_sim_data(PyObject* self, cv::Args& args) {
    args.accept_any();
    py::object length = family().get(self, Slot::duration);
    return cv::call_method(library().numpy, "zeros", {length}, {{"dtype", cv::get_attr(library().numpy, "float64")}});
}

void define_SimulationIR(py::module_& module) {
    define(
        module, SimulationIR,
        ir_class("SimulationIR", {IRBase},
                 {cv::value("SimIRType", make_sim_ir_type), cv::method<simulation_init, cv::only_keywords>("__init__"),
                  cv::method<simulation_sim_data, cv::any_arguments>(
                      "sim_data",
                      "The samples the timing simulator plays for this instruction "
                      "(zeros of length duration); arguments are ignored."),
                  cv::readonly<simulation_duration>("duration",
                                                    "Length of the instruction in samples, for the timing simulator."),
                  cv::readonly<constant_int<0>>("overhead"), cv::readonly<constant_int<0>>("wait_time"),
                  cv::method<constant_text<"">>("_pack_cmd"), cv::method<no_effect>("_check_attr")}),
        {});
}

// ---- JumpImmIR: resolves its target through the kernel's table -------------

void jump_imm_fields(PyObject* self) {
    cv::set_field(self, field::target, Py_None);
    cv::set_field(self, field::cmd_idx, cv::make_int(0));
}

py::object jump_imm_init(PyObject* self, cv::Args& args) {
    chain_init(self, JumpImmIR, args, "JumpImmIR.__init__");
    jump_imm_fields(self);
    return py::none();
}

// cmd_idx: 0 without a kernel; else the kernel's address of target's tag,
// -1 when the table lacks it.
py::object jump_imm_mapping_target(PyObject* self, cv::Args& args) {
    args.none("JumpImmIR.mapping_target");
    py::object kernel = cv::get_field(self, field::kernel);
    if (kernel.is_none()) {
        cv::set_field(self, field::cmd_idx, cv::make_int(0));
        return py::none();
    }
    py::object table = cv::get_field(kernel.ptr(), field::instr_target_map);
    py::object tag = cv::get_field(cv::get_field(self, field::target).ptr(), field::tag);
    py::object absent = cv::make_int(-1);
    cv::set_field(self, field::cmd_idx, table_entry(table.ptr(), tag.ptr(), absent.ptr()));
    return py::none();
}

py::object jump_imm_check_attr(PyObject* self, cv::Args& args) {
    args.none("JumpImmIR._check_attr");
    family().call(self, Slot::mapping_target);
    return py::none();
}

void define_JumpImmIR(py::module_& module) {
    define(module, JumpImmIR,
           ir_class("JumpImmIR", {IRBase},
                    {cv::method<jump_imm_init, cv::only_keywords>("__init__"), cv::method<jump_imm_mapping_target>(
                                                  "mapping_target",
                                                  "Set cmd_idx to target's address in the kernel's instr_target_map "
                                                  "(-1 if unmapped, 0 without a kernel)."),
                     cv::readonly<constant_int<0>>("overhead"), cv::readonly<constant_int<0>>("wait_time"),
                     cv::method<constant_text<"">>("_pack_cmd"), cv::method<jump_imm_check_attr>("_check_attr")}), {});
}

void define_LoadDDRIR(py::module_& module) {
    define(module, LoadDDRIR,
           ir_class("LoadDDRIR", {IRBase},
                    {cv::method<load_ddr_init, cv::only_keywords>("__init__"),
                     cv::method<constant_text<"">>("_pack_cmd"), cv::method<no_effect>("_check_attr"),
                     cv::readonly<constant_int<0>>("overhead"), cv::readonly<constant_int<0>>("wait_time")}),
           {});
}

// Each category's constructor as made, with the fields it sets itself.
struct CategoryInit {
    const cv::ClassRef* cls;
    cv::MethodImpl init;
    FieldStep fields;  // NULL: none
};

const CategoryInit category_inits[] = {
    {&PreIR, pass_on_init<PreIR, "PreIR.__init__">, nullptr},
    {&UnfixIR, unfix_init, unfix_fields},
    {&FixIR, pass_on_init<FixIR, "FixIR.__init__">, nullptr},
    {&LoadDDRIR, load_ddr_init, load_ddr_fields},
    {&OverlapIR, pass_on_init<OverlapIR, "OverlapIR.__init__">, nullptr},
    {&HalfPreIR, pass_on_init<HalfPreIR, "HalfPreIR.__init__">, nullptr},
    {&FakeIR, pass_on_init<FakeIR, "FakeIR.__init__">, nullptr},
    {&SimulationIR, simulation_init, simulation_fields},
    {&ReconstitutionIR, pass_on_init<ReconstitutionIR, "ReconstitutionIR.__init__">, nullptr},
    {&JumpImmIR, jump_imm_init, jump_imm_fields},
};

}  // namespace

bool category_constructor(PyObject* cls, const cv::Member* init, FieldStep* fields) {
    if (init == nullptr || init->kind != cv::Member::Kind::method) return false;
    for (const CategoryInit& category : category_inits) {
        if (category.cls->get() != cls) continue;
        *fields = category.fields;
        return category.init == init->method;
    }
    return false;
}

bool is_simulation_fields(FieldStep fields) { return fields == simulation_fields; }

PyObject* sim_type(SimType member) {
    static PyObject* members[6] = {};
    static const char* const names[6] = {"NORMAL", "WAIT", "BRANCH", "LOOP", "JUMP", "IGNORE"};
    const auto index = static_cast<std::size_t>(member);
    if (members[index] == nullptr)
        members[index] = cv::check(PyObject_GetAttrString(sim_type_class, names[index])).release().ptr();
    return members[index];
}

void rerun_simulation_init(PyObject* self, const cv::Keywords& keywords) {
    if (cv::own_construction(Py_TYPE(self))) {
        // The chain just run was the library's own, so the fields this run
        // resets hold what it would set again (no constructor along the
        // chain of a simulated class changes real_wait_time, line or kernel,
        // and the first index_map is held by nothing else) but for two: a
        // new tag, and sim_ir_type, which a class along the chain may have
        // set already.
        cv::set_field(self, field::tag, cv::next_tag());
        cv::set_field(self, field::sim_ir_type, sim_type(SimType::NORMAL));
        return;
    }
    cv::Args args(keywords);
    simulation_init(self, args);
}

// In catalogue order: PreIR, UnfixIR, FixIR, LoadDDRIR, OverlapIR, HalfPreIR,
// FakeIR, SimulationIR (with SimIRType), ReconstitutionIR, JumpImmIR.
void define_categories(py::module_& module) {
    define_PreIR(module);
    define_UnfixIR(module);
    define_plain(module, FixIR, "FixIR",
                 cv::method<pass_on_init<FixIR, "FixIR.__init__">, cv::only_keywords>("__init__"));
    define_LoadDDRIR(module);
    define_plain(module, OverlapIR, "OverlapIR",
                 cv::method<pass_on_init<OverlapIR, "OverlapIR.__init__">, cv::only_keywords>("__init__"),
                 overlap_facts);
    define_HalfPreIR(module);
    define_plain(module, FakeIR, "FakeIR",
                 cv::method<pass_on_init<FakeIR, "FakeIR.__init__">, cv::only_keywords>("__init__"));
    define_SimulationIR(module);
    define_plain(
        module, ReconstitutionIR, "ReconstitutionIR",
        cv::method<pass_on_init<ReconstitutionIR, "ReconstitutionIR.__init__">, cv::only_keywords>("__init__"));
    define_JumpImmIR(module);
}

}  // namespace ir
