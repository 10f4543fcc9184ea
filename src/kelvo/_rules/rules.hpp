// Shared declarations of the rule module: the IR classes the rules test
// against, the facts of one list item (the record of its class), attribute
// access, option reading and the list helpers every rule uses, and the
// definition functions module.cpp calls in definition order.
#pragma once

#include "../_ir/ir.hpp"
#include "classes.hpp"
#include "numerics.hpp"
#include "pyref.hpp"

#include <cstdint>
#include <deque>
#include <vector>

namespace rules {

inline constexpr const char* module_name = "corvane.kelvo._rules";

// ---- Facts of one item --------------------------------------------------------

// The record of an item's class (the IR's facts.hpp); the rules test an
// item against a library class by its kind, `f.is(Kind::UnfixIR)`, which
// answers for subclasses too.
using Facts = ir::ClassFacts;
using ir::Kind;

// The facts of `item`. An object that is no IR instruction is refused with a
// TypeError that names it and the rule (`who`) that met it.
const Facts& facts(PyObject* item, const char* who);
// The same without refusal: NULL for an object that is no IR instruction.
inline const Facts* try_facts(PyObject* item) { return ir::facts_of(item); }

// facts() of items read one after another (the IR's FactsReader, which
// keeps the record of the last library class met); an object that is no IR
// instruction is refused.
class FactsReader {
public:
    const Facts& operator()(PyObject* item, const char* who) {
        const Facts* found = read_(item);
        return found != nullptr ? *found : facts(item, who);
    }

private:
    ir::FactsReader read_;
};

using ir::plain_library_item;

// The facts of the items of one list, each read once, in order. A library
// class's record is fixed; a user's class has its facts copied, as code of
// the user's run later in the pass may remake them.
class ListFacts {
public:
    ListFacts(const std::vector<py::object>& items, const char* who);
    const Facts& operator[](std::size_t i) const { return *facts_[i]; }
    std::size_t size() const { return facts_.size(); }

private:
    std::vector<const Facts*> facts_;
    std::deque<Facts> copies_;
};

using ir::StateSet;
namespace state = ir::state;

// The state `item` reads and changes (facts of a member of an overlap run).
struct ItemState {
    StateSet reads = state::everything;
    StateSet changes = state::everything;
};
ItemState state_of(PyObject* item, const Facts& facts);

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

// obj.<name>. The timing values, which the rules read of every item, come
// from the IR's C++ for a library class's own operation.
inline py::object get(PyObject* obj, const cv::Str& name) {
    if (&name == &field::wait_time) return ir::wait_time_of(obj);
    if (&name == &field::overhead) return ir::overhead_of(obj);
    return cv::get_attr(obj, name);
}
inline void set(PyObject* obj, const cv::Str& name, PyObject* value) { cv::set_attr(obj, name, value); }
inline void set(PyObject* obj, const cv::Str& name, const py::handle& value) { cv::set_attr(obj, name, value.ptr()); }

// The wait_time and overhead of the items of one list as a pass reads them:
// each read once where the item is exactly of a library class whose timing
// operations are its own (reading them then runs no code of the user's and
// gives the same value all through the pass), at every use otherwise.
class TimingValues {
public:
    explicit TimingValues(const std::vector<py::object>& items)
        : items_(items), plain_(items.size(), -1), waits_(items.size()), overheads_(items.size()) {}
    PyObject* item(std::size_t i) const { return items_[i].ptr(); }
    std::size_t size() const { return items_.size(); }
    py::object wait_time(std::size_t i) { return read(i, field::wait_time, waits_); }
    py::object overhead(std::size_t i) { return read(i, field::overhead, overheads_); }

private:
    py::object read(std::size_t i, const cv::Str& name, std::vector<py::object>& known) {
        if (plain_[i] < 0) plain_[i] = ir::plain_library_item(items_[i].ptr()) ? 1 : 0;
        if (plain_[i] == 0) return get(items_[i].ptr(), name);
        if (!known[i]) known[i] = get(items_[i].ptr(), name);
        return known[i];
    }

    const std::vector<py::object>& items_;
    std::vector<signed char> plain_;  // -1 where not yet asked
    std::vector<py::object> waits_, overheads_;
};

// a - b, natively when both are small ints.
py::object difference(PyObject* a, PyObject* b);
// a - b into `out` where both are small ints (no int is made); false otherwise.
bool small_difference(PyObject* a, PyObject* b, std::int64_t& out);

// A whole number of cycles for a fill; anything else is refused.
long long cycle_count(PyObject* value, PyObject* ir);

// The head's block members, which must be held in a list.
py::object block_of(PyObject* head, const char* who);

// Whether `value` equals 0 (a wait of no cycles).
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

// A shallow copy of `ir_list`, which must be a list.
py::object copy_of(PyObject* ir_list, const char* who);
// Append `count` new no-operations to the list `out`.
void add_nops(PyObject* out, int count);

// ---- The rule classes -------------------------------------------------------

// A rule's constructor: the base constructor sets ir_list to a new list.
void base_init(PyObject* self);

// The definition of a rule class: base BaseRule (none for BaseRule itself).
cv::ClassSpec rule_class(const char* name, std::vector<cv::Member> members, const char* doc);
// define(module, ref, definition): make the class, bind it in the module under its name, keep it in `ref`.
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
void define_timing_functions(
    py::module_& module);  // acq_olp_index, order_unfxir, order_process, calculate_real_wait_time, then set_kernel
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
// the runs of one scheduled list, and the run that opens a head's scheduled
// block.
void place_overlap_runs(TimingValues& values, const ListFacts& item_facts);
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
