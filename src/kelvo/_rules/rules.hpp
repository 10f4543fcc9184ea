// Shared declarations of the rule module: the IR classes the rules test
// against, the facts of one list item (its timing categories and the
// machine state it uses), attribute access, option reading and the list
// helpers every rule uses, and the definition functions module.cpp calls in
// definition order.
#pragma once

#include "classes.hpp"
#include "numerics.hpp"
#include "pyref.hpp"

#include <cstdint>
#include <vector>

namespace rules {

inline constexpr const char* module_name = "corvane.kelvo._rules";

// ---- The IR classes -----------------------------------------------------------

// The classes of corvane.kelvo._ir that the rules name, bound at load.
struct IrClasses {
    cv::ClassRef IRBase, PreIR, UnfixIR, FixIR, LoadDDRIR, OverlapIR, HalfPreIR, FakeIR, ReconstitutionIR;
    cv::ClassRef IRNop, IRDelay, IRWait, IRWaitDDR, IRWaitTrig, IRJumpInside, IRTrigger, IRTriggerConfigure;
    cv::ClassRef IRJumpConditional, IREnvelope, IRJumpImmNormal, IRPlaceholder;
};
const IrClasses& ir();

// Star-import of the IR module into `module`, the class references above and
// the facts of every library class.
void load_ir(py::module_& module);

// ---- Facts of one item --------------------------------------------------------

// Instance tests of one item, each a bit. The timing categories come first;
// the class tests after them answer for subclasses too.
enum Test : std::uint32_t {
    pre = 1u << 0,
    unfix = 1u << 1,
    fix = 1u << 2,
    load_ddr = 1u << 3,
    overlap = 1u << 4,
    half_pre = 1u << 5,
    fake = 1u << 6,
    reconstitution = 1u << 7,
    nop = 1u << 8,
    delay = 1u << 9,
    wait = 1u << 10,
    wait_trig = 1u << 11,
    jump_inside = 1u << 12,
    trigger = 1u << 13,
    trigger_configure = 1u << 14,
    jump_conditional = 1u << 15,
    envelope = 1u << 16,
};

// Machine state an instruction reads or changes, as bits: the general
// registers by number (bits 0 to 31; an instruction whose register is not a
// small number counts as using every one), then the other kinds of state.
using StateSet = std::uint64_t;
namespace state {
inline constexpr StateSet registers = 0xFFFFFFFFull;
inline constexpr StateSet frames = 1ull << 32;
inline constexpr StateSet events = 1ull << 33;
inline constexpr StateSet counters = 1ull << 34;
inline constexpr StateSet ddr = 1ull << 35;
inline constexpr StateSet feedback = 1ull << 36;
inline constexpr StateSet jump_register = 1ull << 37;
inline constexpr StateSet debug = 1ull << 38;
inline constexpr StateSet everything = ~0ull;
}  // namespace state

// What one library class reads and changes. `reg` names the field holding
// the one register it uses, if any, with whether it reads or changes it.
struct StateUse {
    StateSet reads = 0;
    StateSet changes = 0;
    const cv::Str* reg = nullptr;
    bool reads_reg = false;
    bool changes_reg = false;
};

struct Facts {
    std::uint32_t tests = 0;
    // NULL for a class defined outside the library: it may use any state.
    const StateUse* use = nullptr;
    // A library register statement or frame step, which may run earlier in
    // the time before it than where it is done (run_placement.cpp).
    bool runs_early = false;
    bool is(std::uint32_t test) const { return (tests & test) != 0; }
};

// The facts of `item`. An object that is no IR instruction is refused with a
// TypeError that names it and the rule (`who`) that met it.
Facts facts(PyObject* item, const char* who);
// The same without refusal: false for an object that is no IR instruction.
bool try_facts(PyObject* item, Facts& out);

// The state `item` reads and changes (facts of a member of an overlap run).
struct ItemState {
    StateSet reads = state::everything;
    StateSet changes = state::everything;
};
ItemState state_of(PyObject* item, const Facts& facts);

// The use table of the library classes (overlap.cpp), by class name.
const StateUse* library_state_use(const char* class_name);

// ---- Attribute access ---------------------------------------------------------

namespace field {
inline const cv::Str tag{"tag"};
inline const cv::Str line{"line"};
inline const cv::Str kernel{"kernel"};
inline const cv::Str ir_sub{"ir_sub"};
inline const cv::Str irhead{"irhead"};
inline const cv::Str wait_time{"wait_time"};
inline const cv::Str overhead{"overhead"};
inline const cv::Str real_wait_time{"real_wait_time"};
inline const cv::Str compile_params{"compile_params"};
inline const cv::Str instr_target_map{"instr_target_map"};
inline const cv::Str ir_list{"ir_list"};
inline const cv::Str enable{"enable"};
inline const cv::Str intra_enable{"intra_enable"};
inline const cv::Str envelope_slice{"envelope_slice"};
inline const cv::Str b_width{"b_width"};
inline const cv::Str mode{"mode"};
inline const cv::Str args{"args"};
inline const cv::Str wait_time_constant{"WAIT_TIME"};
inline const cv::Str base_clock{"base_clock"};
}  // namespace field

inline py::object get(PyObject* obj, const cv::Str& name) { return cv::get_attr(obj, name); }
inline void set(PyObject* obj, const cv::Str& name, PyObject* value) { cv::set_attr(obj, name, value); }
inline void set(PyObject* obj, const cv::Str& name, const py::handle& value) { cv::set_attr(obj, name, value.ptr()); }

// a - b, natively when both are small ints.
py::object difference(PyObject* a, PyObject* b);

// A whole number of cycles for a fill; anything else is refused.
long long cycle_count(PyObject* value, PyObject* ir);

// The head's block members, which must be held in a list.
py::object block_of(PyObject* head, const char* who);

// Whether `value` equals 0 (a wait of no cycles; trigger_waits.cpp).
bool is_zero(PyObject* value);

// ---- Options ------------------------------------------------------------------

// The keyword option `name` of a rule call, or `fallback` when it is absent
// (both borrowed).
PyObject* option(const cv::Args& args, const cv::Str& name, PyObject* fallback);

// ---- Lists ----------------------------------------------------------------------

// The items of a sequence, held while a rule works on them.
std::vector<py::object> items_of(PyObject* sequence, const char* who);

// Refuse anything but a list (with `exact`, a list subclass too).
void require_list(PyObject* obj, const char* who, bool exact = false);

py::object new_list();
inline void append(PyObject* list, PyObject* item) { cv::check_status(PyList_Append(list, item)); }
inline void append(PyObject* list, const py::handle& item) { append(list, item.ptr()); }
// Append every item of `items` (any iterable).
void extend(PyObject* list, PyObject* items);

// A new object of `cls` made with no arguments.
py::object make(PyObject* cls);

// ---- The rule classes -------------------------------------------------------

// A rule's constructor: the base constructor sets ir_list to a new list.
void base_init(PyObject* self);

// The definition of a rule class: base BaseRule (none for BaseRule itself).
cv::ClassSpec rule_class(const char* name, std::vector<cv::Member> members, const char* doc);
// define(module, ref, spec): make the class, bind it in the module under its name, keep it in `ref`.
using cv::define;

extern cv::ClassRef BaseRule;

// The constructor of a rule class without fields of its own: no arguments,
// the base constructor only.
template <cv::ClassRef& Cls, cv::Literal Name>
py::object rule_init(PyObject* self, cv::Args& args) {
    args.none(Name.chars);
    cv::init_next(self, Cls, cv::Keywords());
    return py::none();
}

// The order_ins every rule of the module has: `def order_ins(self, ir_list, **kwargs)`.
PyObject* bind_ir_list(cv::Args& args, const cv::Signature& signature);

// Whether self.<name> is still the operation the module defined (`original`),
// so the call may be made natively.
bool is_original(PyObject* self, const cv::Str& name, PyObject* original);

// Definitions, in the order module.cpp runs them.
void define_timing_functions(py::module_& module);  // acq_olp_index, order_unfxir, order_process, calculate_real_wait_time, then set_kernel
void define_BaseRule(py::module_& module);
void define_BranchRule(py::module_& module);
void define_TimingRule(py::module_& module);
void define_PreConfigRule(py::module_& module);
void define_EnvelopeRule(py::module_& module);
void define_AddJumpRule(py::module_& module);
void define_AddWtgRule(py::module_& module);
void define_JumpRule(py::module_& module);
void define_WitiRule(py::module_& module);
void define_WtgAlign(py::module_& module);
void define_ReTagRule(py::module_& module);
void define_PlayDDRRule(py::module_& module);
void define_LoopRule(py::module_& module);
void define_SelectJumpTypeRule(py::module_& module);
void define_TrigRule(py::module_& module);
void define_TrigWitiRule(py::module_& module);
void define_HalfPreTimingRule(py::module_& module);
void define_KernelRule(py::module_& module);

// ---- Timing, shared by the timing files -----------------------------------------

// The module functions (timing.cpp, overlap.cpp).
py::object order_process(PyObject* ir_list);
void calculate_real_wait_time(Py_ssize_t index, PyObject* ir_list);
py::object acq_olp_index(PyObject* ir_list);
// Sort the overlap groups of every block of the list in place.
void order_overlap(PyObject* ir_list);

// The placement of overlap runs in the time before them (run_placement.cpp):
// whether a library class may run earlier than where it is done, the runs of
// one scheduled list, and the run that opens a head's scheduled block.
bool may_run_early(const char* class_name);
void place_overlap_runs(const std::vector<py::object>& items, const std::vector<Facts>& item_facts);
void place_opening_run(PyObject* head, PyObject* block);

// The set_kernel wrapper (fill.cpp): `set_kernel(func)`, and the step it adds
// after the wrapped operation: give `source`'s kernel to the no-operations
// and delays of `result`.
py::object set_kernel(PyObject* func);
void give_kernel(PyObject* result, PyObject* source);

// The native body of TimingRule's operations (fill.cpp).
enum class Op { insert_ir, append_fakeir, append_preir, append_unfixir, append_fixir, append_overlapir,
                append_reconstitutionir, order_overlap, count };
// self.<op>(argument), natively when the operation is the module's own.
py::object run(PyObject* self, Op op, PyObject* argument);
void register_timing_operation(Op op, PyObject* original);
const cv::Str& operation_name(Op op);
py::object insert_ir(PyObject* self, PyObject* ir_list_ordered);
// The category operation `op` on one item, without the wrapper's step.
py::object append_body(PyObject* self, Op op, PyObject* ir);
void define_set_kernel(py::module_& module);

}  // namespace rules
