// The timing rule: the scheduler of the back end. It orders the overlap runs
// of every block, works out for every timed instruction the cycles it keeps
// before the next one issues (real_wait_time), gives every block head its own
// from its first member, and fills the list.
//
// A timed item is neither a block head nor a set-up object. An item keeps
// its whole wait_time when a head, a set-up object or the list end follows
// it; otherwise the next item takes part of it while the first one waits.
// A run of overlapping items is then placed as a whole (run_placement.cpp).
// A delay the kernel wrote is scheduled as the wait of its width, so that
// it lasts that width and no more.
#include "rules.hpp"

#include "compat.hpp"

#include <string>

namespace rules {

namespace {

cv::ClassRef TimingRule;

bool untimed(const Facts& f) { return f.is(Kind::UnfixIR) || f.is(Kind::PreIR); }

// prev.real_wait_time from the item that follows it (values of the list
// that holds both).
void set_from_next(TimingValues& values, std::size_t prev, std::size_t next, const Facts& next_facts) {
    py::object wait = values.wait_time(prev);
    py::object kept;
    if (next_facts.is(Kind::OverlapIR) && next_facts.is(Kind::IRJumpInside))
        kept = wait;
    else if (next_facts.is(Kind::OverlapIR))
        kept = difference(wait.ptr(), values.wait_time(next).ptr());
    else if (next_facts.is(Kind::FakeIR))
        kept = difference(wait.ptr(), get(values.item(next), field::irhead).ptr());
    else
        kept = difference(wait.ptr(), values.overhead(next).ptr());
    set(values.item(prev), field::real_wait_time, kept);
}

void keep_whole_wait(TimingValues& values, std::size_t i) {
    set(values.item(i), field::real_wait_time, values.wait_time(i));
}

py::object index_argument(PyObject* index, const char* who) {
    if (!PyLong_Check(index))
        cv::type_error(std::string(who) + ": index must be an integer, not " + Py_TYPE(index)->tp_name);
    return cv::borrow(index);
}

// ---- Module functions ---------------------------------------------------------

const cv::Signature acq_olp_index_function_params("acq_olp_index", {"ir_list"}, 1, false, false);

py::object acq_olp_index_function(PyObject*, cv::Args& args) {
    auto [ir_list] = args.bind_n<1>(acq_olp_index_function_params);
    return acq_olp_index(ir_list);
}

const cv::Signature order_unfxir_function_params("order_unfxir", {"index", "ir_list"}, 2, false, false);

py::object order_unfxir_function(PyObject*, cv::Args& args) {
    auto [index, ir_list] = args.bind_n<2>(order_unfxir_function_params);
    index_argument(index, "order_unfxir");
    require_list(ir_list, "order_unfxir", true);
    py::object head = cv::check(PyObject_GetItem(ir_list, index));
    py::object block = get(head.ptr(), field::ir_sub);
    require_list(block.ptr(), "order_unfxir", true);
    py::object copy = cv::check(PyList_GetSlice(block.ptr(), 0, PyList_GET_SIZE(block.ptr())));
    return order_process(copy.ptr());
}

const cv::Signature order_process_function_params("order_process", {"ir_list"}, 1, false, false);

py::object order_process_function(PyObject*, cv::Args& args) {
    auto [ir_list] = args.bind_n<1>(order_process_function_params);
    return order_process(ir_list);
}

const cv::Signature calculate_real_wait_time_function_params("calculate_real_wait_time", {"index", "ir_list"}, 2, false,
                                                             false);

py::object calculate_real_wait_time_function(PyObject*, cv::Args& args) {
    auto [index, ir_list] = args.bind_n<2>(calculate_real_wait_time_function_params);
    index_argument(index, "calculate_real_wait_time");
    require_list(ir_list, "calculate_real_wait_time", true);
    const Py_ssize_t position = PyLong_AsSsize_t(index);
    if (position == -1 && PyErr_Occurred()) throw py::error_already_set();
    if (position < 1 || position >= PyList_GET_SIZE(ir_list))
        cv::raise(PyExc_IndexError, "calculate_real_wait_time: index " + std::to_string(position) +
                                        " has no item before it in a list of " +
                                        std::to_string(PyList_GET_SIZE(ir_list)));
    calculate_real_wait_time(position, ir_list);
    return cv::borrow(ir_list);
}

// ---- Delays of the kernel --------------------------------------------------------

// A delay written in the kernel lasts its width, as a wait of that width
// does. Printed as it stands, its "witi" would run its count and the fill
// after it would then cover its wait once more; and no instruction can
// start while a "witi" runs, where one that overlaps a wait starts before
// the wait ends. So the rule schedules and fills the delay as the wait of
// its width, and the fill holds its cycles; one of no cycles goes, as
// WitiRule drops such a wait. The fill's own delays are made after this
// and are printed as they are.
py::object wait_of(PyObject* delay) {
    static const cv::Str width("width");
    py::object wait = cv::check(PyObject_CallOneArg(ir::IRWait, get(delay, width).ptr()));
    for (const cv::Str* name : {&field::tag, &field::line, &field::kernel}) set(wait.ptr(), *name, get(delay, *name));
    return wait;
}

// `items` with each delay as its wait: a new list when it holds a delay,
// else `items` itself.
py::object delays_as_waits(PyObject* items) {
    const std::vector<py::object> members = items_of(items, "TimingRule");
    bool any = false;
    FactsReader read_facts;
    for (const py::object& item : members) any = any || read_facts(item.ptr(), "TimingRule").is(Kind::IRDelay);
    if (!any) return cv::borrow(items);
    py::object out = new_list();
    for (const py::object& item : members) {
        if (!read_facts(item.ptr(), "TimingRule").is(Kind::IRDelay)) {
            append(out.ptr(), item);
            continue;
        }
        py::object wait = wait_of(item.ptr());
        if (!is_zero(get(wait.ptr(), field::wait_time).ptr())) append(out.ptr(), wait);
    }
    return out;
}

// The top-level list and every block with their delays as waits.
py::object schedule_delays_as_waits(PyObject* ir_list) {
    py::object out = delays_as_waits(ir_list);
    FactsReader read_facts;
    for (const py::object& item : items_of(out.ptr(), "TimingRule")) {
        if (!read_facts(item.ptr(), "TimingRule").is(Kind::UnfixIR)) continue;
        py::object block = block_of(item.ptr(), "TimingRule");
        py::object with_waits = delays_as_waits(block.ptr());
        if (with_waits.ptr() != block.ptr()) set(item.ptr(), field::ir_sub, with_waits);
    }
    return out;
}

// ---- TimingRule -----------------------------------------------------------------

const cv::Signature order_ins_signature("TimingRule.order_ins", {"ir_list"}, 1);

py::object timing_init(PyObject* self, cv::Args& args) {
    args.none("TimingRule.__init__");
    cv::init_next(self, TimingRule, cv::Keywords());
    return py::none();
}

// The head keeps its wait_time less what its first member takes of it.
void schedule_head(PyObject* head) {
    py::object block = order_process(block_of(head, "TimingRule").ptr());
    set(head, field::ir_sub, block);
    if (PyList_GET_SIZE(block.ptr()) == 0) return;
    PyObject* first = PyList_GET_ITEM(block.ptr(), 0);
    py::object first_ref = cv::borrow(first);
    const Facts first_facts = facts(first, "TimingRule");
    py::object wait = get(head, field::wait_time);
    py::object taken = get(first, first_facts.is(Kind::OverlapIR) ? field::wait_time : field::overhead);
    set(head, field::real_wait_time, difference(wait.ptr(), taken.ptr()));
    place_opening_run(head, block.ptr());
}

py::object timing_order_ins(PyObject* self, cv::Args& args) {
    PyObject* ir_list = bind_ir_list(args, order_ins_signature);
    require_list(ir_list, "TimingRule.order_ins", true);
    py::object ir_list_copy = cv::check(PyList_GetSlice(ir_list, 0, PyList_GET_SIZE(ir_list)));
    py::object ir_list_temp = schedule_delays_as_waits(ir_list_copy.ptr());
    py::object ir_list_olp = run(self, Op::order_overlap, ir_list_temp.ptr());
    py::object ir_list_ordered = order_process(ir_list_olp.ptr());
    FactsReader read_facts;
    for (const py::object& item : items_of(ir_list_ordered.ptr(), "TimingRule"))
        if (read_facts(item.ptr(), "TimingRule").is(Kind::UnfixIR)) schedule_head(item.ptr());
    py::object ir_list_insert = run(self, Op::insert_ir, ir_list_ordered.ptr());
    if (!PyList_Check(ir_list_insert.ptr()))
        cv::type_error(std::string("TimingRule.insert_ir must return a list, not ") +
                       Py_TYPE(ir_list_insert.ptr())->tp_name);
    return ir_list_insert;
}

const cv::Signature timing_insert_ir_params("TimingRule.insert_ir", {"ir_list_ordered"}, 1, false);

py::object timing_insert_ir(PyObject* self, cv::Args& args) {
    auto [ir_list_ordered] = args.bind_n<1>(timing_insert_ir_params);
    return insert_ir(self, ir_list_ordered);
}

template <Op O, cv::Literal Name>
const cv::Signature timing_append_params(Name.chars, {"ir"}, 1, false);

template <Op O, cv::Literal Name>
py::object timing_append(PyObject* self, cv::Args& args) {
    auto [item] = args.bind_n<1>(timing_append_params<O, Name>);
    return append_body(self, O, item);
}

const cv::Signature timing_order_overlap_params("TimingRule.order_overlap", {"ir_list_ordered"}, 1, false);

py::object timing_order_overlap(PyObject*, cv::Args& args) {
    auto [ir_list_ordered] = args.bind_n<1>(timing_order_overlap_params);
    order_overlap(ir_list_ordered);
    return cv::borrow(ir_list_ordered);
}

}  // namespace

py::object order_process(PyObject* ir_list) {
    require_list(ir_list, "order_process", true);
    const std::vector<py::object> items = items_of(ir_list, "order_process");
    const std::size_t n = items.size();
    const ListFacts item_facts(items, "order_process");

    TimingValues values(items);
    for (std::size_t idx = 0; idx < n; ++idx) {
        if (untimed(item_facts[idx])) continue;
        const bool last = idx + 1 == n;
        // A head, a set-up object or the list end after it: it keeps its
        // whole wait, at the front of the list as anywhere else.
        if (last || untimed(item_facts[idx + 1])) keep_whole_wait(values, idx);
        if (idx > 0) set_from_next(values, idx - 1, idx, item_facts[idx]);
    }
    if (n == 1) keep_whole_wait(values, 0);
    place_overlap_runs(values, item_facts);
    return cv::borrow(ir_list);
}

void calculate_real_wait_time(Py_ssize_t index, PyObject* ir_list) {
    const std::vector<py::object> pair{cv::borrow(PyList_GET_ITEM(ir_list, index - 1)),
                                       cv::borrow(PyList_GET_ITEM(ir_list, index))};
    TimingValues values(pair);
    set_from_next(values, 0, 1, facts(pair[1].ptr(), "calculate_real_wait_time"));
}

void define_timing_functions(py::module_& module) {
    cv::set_attr(module, "acq_olp_index",
                 cv::function<acq_olp_index_function, acq_olp_index_function_params>(
                     "acq_olp_index", module.ptr(),
                     "The positions of the overlap runs of ir_list that the timing rule reorders."));
    cv::set_attr(module, "order_unfxir",
                 cv::function<order_unfxir_function, order_unfxir_function_params>(
                     "order_unfxir", module.ptr(),
                     "The scheduled copy of the block that the head ir_list[index] holds in ir_sub."));
    cv::set_attr(module, "order_process",
                 cv::function<order_process_function, order_process_function_params>(
                     "order_process", module.ptr(),
                     "Work out real_wait_time for every timed item of ir_list; returns the list."));
    cv::set_attr(module, "calculate_real_wait_time",
                 cv::function<calculate_real_wait_time_function, calculate_real_wait_time_function_params>(
                     "calculate_real_wait_time", module.ptr(),
                     "Set real_wait_time of ir_list[index - 1] from the item at index; returns the list."));
    define_set_kernel(module);
}

void define_TimingRule(py::module_& module) {
    define(
        module, TimingRule,
        rule_class("TimingRule",
                   {cv::method<timing_init>("__init__"), cv::method<timing_order_ins, order_ins_signature>("order_ins"),
                    cv::method<timing_insert_ir, timing_insert_ir_params>(
                        "insert_ir", "The ordered list with each item followed by its fill."),
                    cv::method<timing_append<Op::append_fakeir, "TimingRule.append_fakeir">,
                               timing_append_params<Op::append_fakeir, "TimingRule.append_fakeir">>(
                        "append_fakeir", "A FakeIR item and the fill for its real_wait_time."),
                    cv::method<timing_append<Op::append_preir, "TimingRule.append_preir">,
                               timing_append_params<Op::append_preir, "TimingRule.append_preir">>(
                        "append_preir", "A PreIR item and the no-operations for its wait_time."),
                    cv::method<timing_append<Op::append_unfixir, "TimingRule.append_unfixir">,
                               timing_append_params<Op::append_unfixir, "TimingRule.append_unfixir">>(
                        "append_unfixir", "A block head, its fill and its block's items with theirs."),
                    cv::method<timing_append<Op::append_fixir, "TimingRule.append_fixir">,
                               timing_append_params<Op::append_fixir, "TimingRule.append_fixir">>(
                        "append_fixir", "A FixIR item and the no-operations and delay for its real_wait_time."),
                    cv::method<timing_append<Op::append_overlapir, "TimingRule.append_overlapir">,
                               timing_append_params<Op::append_overlapir, "TimingRule.append_overlapir">>(
                        "append_overlapir", "An OverlapIR item and the no-operations for its real_wait_time."),
                    cv::method<timing_append<Op::append_reconstitutionir, "TimingRule.append_reconstitutionir">,
                               timing_append_params<Op::append_reconstitutionir, "TimingRule.append_reconstitutionir">>(
                        "append_reconstitutionir", "A ReconstitutionIR item and the no-operations for its wait_time."),
                    cv::method<timing_order_overlap, timing_order_overlap_params>(
                        "order_overlap", "Reorder the overlap runs of the list in place; returns it.")},
                   "Schedules the timing blocks: orders overlap runs, works out real wait times and fills "
                   "every instruction's remaining cycles with no-operations and delays."));

    // The category operations and order_overlap are wrapped by set_kernel.
    PyObject* cls = TimingRule;
    auto* type = reinterpret_cast<PyTypeObject*>(cls);
    // The class defines each of them itself, so the lookup along its
    // resolution order finds its own entry.
    register_timing_operation(Op::insert_ir, cv::type_lookup(type, operation_name(Op::insert_ir).get()));
    for (Op op : {Op::append_fakeir, Op::append_preir, Op::append_unfixir, Op::append_fixir, Op::append_overlapir,
                  Op::append_reconstitutionir, Op::order_overlap}) {
        const cv::Str& name = operation_name(op);
        PyObject* operation = cv::type_lookup(type, name.get());
        if (operation == nullptr) cv::runtime_error(std::string("TimingRule has no ") + name.text());
        py::object wrapped = set_kernel(operation);
        py::object qualname = cv::make_str(std::string("TimingRule.") + name.text());
        cv::set_attr(wrapped.ptr(), cv::Str("__qualname__"), qualname);
        cv::check_status(PyObject_SetAttr(cls, name.get(), wrapped.ptr()));
        register_timing_operation(op, wrapped.ptr());
    }
}

}  // namespace rules
