// The timing rule's last stage: every instruction is followed by the
// no-operations and delays that cover the cycles it still keeps, and every
// block head's members are expanded the same way into a new ir_sub.
//
// The category operations are wrapped by set_kernel, which gives the
// no-operations and delays of an operation's result the kernel of the
// instruction they were made for (inside a block, the head's). Operations are
// called through the rule object, so a subclass's own ones take effect; where
// the object still has the module's operation, it runs natively.
#include "rules.hpp"

#include <string>

namespace rules {

namespace {

const cv::Str op_names[] = {
    cv::Str("insert_ir"),    cv::Str("append_fakeir"),    cv::Str("append_preir"),
    cv::Str("append_unfixir"), cv::Str("append_fixir"),   cv::Str("append_overlapir"),
    cv::Str("append_reconstitutionir"), cv::Str("order_overlap"),
};

PyObject* originals[static_cast<std::size_t>(Op::count)] = {};

// Cycles above which (or from which, for a marker) the fill takes the delay
// form: one delay of n - 5 cycles and three no-operations.
constexpr long long witi_overhead = 5;
// The largest count of one delay: "witi" holds it in a signed 32-bit field.
constexpr long long longest_delay = 2147483647;
// No program holds more instructions than this (the instruction-count
// check's limit), so a fill that needs more delays is refused before it is
// built rather than made into a list of millions.
constexpr long long most_delays = 20480;

// `ir` and its fill appended to the list `out`. `gift_follows`: the caller
// gives the kernel of `ir` to the fill right after (a block head's gift
// reaches its members' fill too).
void append_into(PyObject* self, Op op, PyObject* ir, PyObject* out, bool gift_follows);
// self.<op>(item) with its result appended to the list `out`: natively,
// with the kernel given to the new fill (unless `give` is false, where a
// later gift covers it), where the operation is the module's.
void run_into(PyObject* self, Op op, PyObject* item, PyObject* out, bool give = true);

PyObject* functools_wraps = nullptr;
cv::ClassRef KernelSettingOperation;

void nop_run(PyObject* out, long long n, PyObject* line) {
    for (long long i = 0; i < n; ++i) append(out, ir::new_nop(line));
}

py::object base_clock_of(PyObject* ir) {
    py::object kernel = get(ir, field::kernel);
    if (kernel.is_none())
        cv::attribute_error(std::string("TimingRule: ") + Py_TYPE(ir)->tp_name +
                            " has no kernel, so the clock period of the delay after it is unknown");
    py::object params = get(kernel.ptr(), field::compile_params);
    return cv::check(PyObject_GetItem(params.ptr(), field::base_clock.get()));
}

// A delay of `count` cycles and three no-operations: count + 5 cycles.
void delay_form(PyObject* out, long long count, PyObject* line, PyObject* clock) {
    py::object cycles = cv::make_int(count);
    py::object width = cv::multiply(cycles.ptr(), clock);
    append(out, ir::new_delay(width.ptr(), line));
    nop_run(out, 3, line);
}

// n cycles after `ir`: the delay form from `delay_from` cycles on, else n
// no-operations. More cycles than one delay counts take delays of the
// largest count first, each with its three no-operations.
void cycle_fill(PyObject* out, long long n, long long delay_from, PyObject* line, PyObject* followed) {
    if (n < delay_from) {
        nop_run(out, n, line);
        return;
    }
    py::object clock = base_clock_of(followed);
    if ((n - witi_overhead) / (longest_delay + witi_overhead) >= most_delays)
        cv::value_error(std::string("TimingRule: the ") + std::to_string(n) + " cycles after " +
                        Py_TYPE(followed)->tp_name + " on line " + cv::str_of(line) + " need more than " +
                        std::to_string(most_delays) + " delays, more instructions than a program holds");
    for (; n - witi_overhead > longest_delay; n -= longest_delay + witi_overhead)
        delay_form(out, longest_delay, line, clock.ptr());
    if (n < delay_from)
        nop_run(out, n, line);
    else
        delay_form(out, n - witi_overhead, line, clock.ptr());
}

// A DDR play is followed by its DDR wait and three no-operations, whatever
// it keeps.
void ddr_fill(PyObject* out) {
    append(out, make(ir::IRWaitDDR));
    nop_run(out, 3, nullptr);
}

long long cycles_between(PyObject* ir, const cv::Str& from, const cv::Str& less) {
    py::object a = get(ir, from), b = get(ir, less);
    // Counts of cycles are small ints: their difference needs no int of its own.
    std::int64_t cycles = 0;
    if (small_difference(a.ptr(), b.ptr(), cycles)) return cycles;
    py::object n = difference(a.ptr(), b.ptr());
    return cycle_count(n.ptr(), ir);
}

// The operation insert_ir (at the top level) or a block (inside it) gives an
// item; Op::count for an item of none of the categories, which is kept as it
// stands, without fill.
Op top_level_operation(const Facts& f) {
    if (f.is(Kind::PreIR)) return Op::append_preir;
    if (f.is(Kind::UnfixIR)) return Op::append_unfixir;
    if (f.is(Kind::OverlapIR)) return Op::append_overlapir;
    if (f.is(Kind::FixIR)) return Op::append_fixir;
    if (f.is(Kind::ReconstitutionIR)) return Op::append_reconstitutionir;
    if (f.is(Kind::FakeIR)) return Op::append_fakeir;
    return Op::count;
}

Op member_operation(const Facts& f) {
    if (f.is(Kind::PreIR)) return Op::append_preir;
    if (f.is(Kind::FixIR)) return Op::append_fixir;
    if (f.is(Kind::OverlapIR)) return Op::append_overlapir;
    if (f.is(Kind::ReconstitutionIR)) return Op::append_reconstitutionir;
    if (f.is(Kind::FakeIR)) return Op::append_fakeir;
    return Op::count;
}

bool is_native(PyObject* self, Op op) {
    const std::size_t slot = static_cast<std::size_t>(op);
    return originals[slot] != nullptr && is_original(self, op_names[slot], originals[slot]);
}

// Whether the head's gift, which follows the expansion of its block, gives
// every fill of the block the head's kernel in any case: the head has one,
// and no code of the user's can run while the block expands and change it
// (the head and every member are of library classes whose timing is their
// own, and every member's operation is the module's). Then the fill of a
// member need not take the member's kernel first.
bool head_kernel_covers(PyObject* self, PyObject* head, const std::vector<py::object>& members) {
    if (!plain_library_item(head) || get(head, field::kernel).is_none()) return false;
    for (const py::object& member : members) {
        const Facts* f = try_facts(member.ptr());
        if (f == nullptr || !plain_library_item(member.ptr())) return false;
        const Op op = member_operation(*f);
        if (op != Op::count && !is_native(self, op)) return false;
    }
    return true;
}

void expand_block(PyObject* self, PyObject* head, PyObject* out, bool gift_follows) {
    const long long nop_number = cycles_between(head, field::real_wait_time, field::overhead);
    const long long nop_before_ir = cycles_between(head, field::overhead, field::irhead);
    py::object members = get(head, field::ir_sub);
    const std::vector<py::object> items = items_of(members.ptr(), "TimingRule.append_unfixir");
    const bool members_give = !(gift_follows && head_kernel_covers(self, head, items));
    py::object new_ir_sub = new_list();
    FactsReader read_facts;
    for (const py::object& member : items) {
        const Op op = member_operation(read_facts(member.ptr(), "TimingRule.append_unfixir"));
        if (op == Op::count)
            append(new_ir_sub.ptr(), member);
        else
            run_into(self, op, member.ptr(), new_ir_sub.ptr(), members_give);
    }
    set(head, field::ir_sub, new_ir_sub);
    if (nop_before_ir <= 0 && nop_number <= 0) return;
    py::object line = get(head, field::line);
    nop_run(out, nop_before_ir, line.ptr());
    cycle_fill(out, nop_number, witi_overhead + 1, line.ptr(), head);
}

}  // namespace

py::object append_body(PyObject* self, Op op, PyObject* ir) {
    py::object out = new_list();
    append_into(self, op, ir, out.ptr(), false);
    return out;
}

namespace {

void append_into(PyObject* self, Op op, PyObject* ir, PyObject* out, bool gift_follows) {
    const Facts& f = facts(ir, op_names[static_cast<std::size_t>(op)].text());
    append(out, ir);
    long long n = 0;
    switch (op) {
        case Op::append_preir:
            if (f.is(Kind::IREnvelope)) return;
            n = cycles_between(ir, field::wait_time, field::overhead);
            break;
        case Op::append_reconstitutionir:
            n = cycles_between(ir, field::wait_time, field::overhead);
            break;
        case Op::append_overlapir:
            n = cycles_between(ir, field::real_wait_time, field::overhead);
            break;
        case Op::append_fixir:
        case Op::append_fakeir:
            if (f.is(Kind::LoadDDRIR)) {
                ddr_fill(out);
                return;
            }
            n = cycles_between(ir, field::real_wait_time, field::overhead);
            if (n > 0) {
                py::object line = get(ir, field::line);
                cycle_fill(out, n, op == Op::append_fixir ? witi_overhead + 1 : witi_overhead, line.ptr(), ir);
            }
            return;
        case Op::append_unfixir:
            expand_block(self, ir, out, gift_follows);
            return;
        default:
            cv::runtime_error("TimingRule: no such category operation");
    }
    if (n > 0) {
        py::object line = get(ir, field::line);
        nop_run(out, n, line.ptr());
    }
}

}  // namespace

namespace {

bool is_filler(const Facts& f) { return f.is(Kind::IRNop) || f.is(Kind::IRDelay); }

// ---- The set_kernel wrapper ---------------------------------------------------

// wrapper(*args, **kwargs): the operation's result, after its no-operations
// and delays got the kernel of the call's second positional argument.
py::object wrapper_call(PyObject* self, cv::Args& args) {
    static const cv::Str wrapped("__wrapped__");
    py::object operation = get(self, wrapped);
    const Py_ssize_t npos = args.positional_count();
    const cv::Keywords keywords = args.rest();
    std::vector<PyObject*> argv;
    for (Py_ssize_t i = 0; i < npos; ++i) argv.push_back(args.positional(i));
    for (Py_ssize_t i = 0; i < keywords.size(); ++i) argv.push_back(keywords.value(i));
    py::object result = cv::check(PyObject_Vectorcall(operation.ptr(), argv.data(), static_cast<std::size_t>(npos),
                                                      keywords.size() > 0 ? keywords.names() : nullptr));
    if (npos >= 2) give_kernel(result.ptr(), args.positional(1));
    return result;
}

// Bound like a function when reached through an instance.
const cv::Signature wrapper_get_params("__get__", {"instance", "owner"}, 1, false);

py::object wrapper_get(PyObject* self, cv::Args& args) {
    auto [instance, owner] = args.bind_n<2>(wrapper_get_params);
    (void)owner;
    if (instance == Py_None) return cv::borrow(self);
    return cv::check(PyMethod_New(self, instance));
}

const cv::Signature set_kernel_function_params("set_kernel", {"func"}, 1, false, false);

py::object set_kernel_function(PyObject*, cv::Args& args) {
    auto [func] = args.bind_n<1>(set_kernel_function_params);
    return set_kernel(func);
}

}  // namespace

const cv::Str& operation_name(Op op) { return op_names[static_cast<std::size_t>(op)]; }

// Kept alive for the life of the process, so a replaced operation's address
// is never taken by another object.
void register_timing_operation(Op op, PyObject* original) {
    originals[static_cast<std::size_t>(op)] = Py_XNewRef(original);
}

namespace {

// The kernel of `source`, read at the first item that takes it, given to
// the no-operations and delays of an operation's result.
class KernelGift {
public:
    explicit KernelGift(PyObject* source) : source_(source) {}

    // One item of the result; a block head's fill in its ir_sub takes it too.
    void to(PyObject* item) {
        // Most items are the fill's own no-operations and delays, of exactly
        // those classes: no facts need be asked of them.
        if (Py_TYPE(item) == ir::IRNop.type() || Py_TYPE(item) == ir::IRDelay.type()) {
            give(item);
            return;
        }
        const Facts* f = try_facts(item);
        if (f == nullptr) return;  // a nested list or other object is passed over
        if (f->is(Kind::UnfixIR)) {
            py::object members = get(item, field::ir_sub);
            if (PyList_Check(members.ptr()) || PyTuple_Check(members.ptr()))
                for (const py::object& member : items_of(members.ptr(), "set_kernel")) {
                    const Facts* member_facts = try_facts(member.ptr());
                    if (member_facts != nullptr && is_filler(*member_facts)) give(member.ptr());
                }
        }
        if (is_filler(*f)) give(item);
    }

private:
    // A source without a kernel (a head made without one) has none to give:
    // the fill keeps the kernel it was made with, which its timing and its
    // text need.
    void give(PyObject* item) {
        if (!kernel_) kernel_ = get(source_, field::kernel);
        if (!kernel_.is_none()) set(item, field::kernel, kernel_);
    }

    PyObject* source_;
    py::object kernel_;
};

void run_into(PyObject* self, Op op, PyObject* item, PyObject* out, bool give) {
    if (!is_native(self, op)) {
        py::object expanded = cv::check(PyObject_CallMethodOneArg(self, operation_name(op).get(), item));
        extend(out, expanded.ptr());
        return;
    }
    const Py_ssize_t start = PyList_GET_SIZE(out);
    append_into(self, op, item, out, give);
    if (!give) return;
    KernelGift gift(item);
    for (Py_ssize_t i = start; i < PyList_GET_SIZE(out); ++i) {
        py::object held = cv::borrow(PyList_GET_ITEM(out, i));
        gift.to(held.ptr());
    }
}

}  // namespace

void give_kernel(PyObject* result, PyObject* source) {
    // A list (the argument of order_overlap) has no kernel to give: the
    // items keep theirs.
    if (try_facts(source) == nullptr) return;
    if (!PyList_Check(result) && !PyTuple_Check(result)) return;
    KernelGift gift(source);
    for (const py::object& item : items_of(result, "set_kernel")) gift.to(item.ptr());
}

py::object set_kernel(PyObject* func) {
    if (functools_wraps == nullptr)
        functools_wraps = cv::get_attr(cv::import("functools").ptr(), cv::Str("wraps")).release().ptr();
    py::object wrapper = make(KernelSettingOperation);
    py::object decorate = cv::check(PyObject_CallOneArg(functools_wraps, func));
    return cv::check(PyObject_CallOneArg(decorate.ptr(), wrapper.ptr()));
}

py::object insert_ir(PyObject* self, PyObject* ir_list_ordered) {
    py::object result = new_list();
    FactsReader read_facts;
    for (const py::object& item : items_of(ir_list_ordered, "TimingRule.insert_ir")) {
        const Op op = top_level_operation(read_facts(item.ptr(), "TimingRule.insert_ir"));
        if (op == Op::count)
            append(result.ptr(), item);
        else
            run_into(self, op, item.ptr(), result.ptr());
    }
    return result;
}

py::object run(PyObject* self, Op op, PyObject* argument) {
    const std::size_t slot = static_cast<std::size_t>(op);
    if (originals[slot] != nullptr && is_original(self, op_names[slot], originals[slot])) {
        switch (op) {
            case Op::insert_ir:
                return insert_ir(self, argument);
            case Op::order_overlap:
                // The wrapper finds no kernel on a list, so it adds nothing.
                order_overlap(argument);
                return cv::borrow(argument);
            default: {
                py::object result = append_body(self, op, argument);
                give_kernel(result.ptr(), argument);
                return result;
            }
        }
    }
    return cv::check(PyObject_CallMethodOneArg(self, op_names[slot].get(), argument));
}

void define_set_kernel(py::module_& module) {
    cv::ClassSpec class_spec{"KernelSettingOperation",
                             module_name,
                             reinterpret_cast<PyObject*>(&PyType_Type),
                             {},
                             {cv::method<wrapper_call, cv::any_arguments>("__call__"),
                              cv::method<wrapper_get, wrapper_get_params>("__get__")}};
    class_spec.qualname = "set_kernel.<locals>.wrapper";
    class_spec.doc = "An operation wrapped by set_kernel.";
    KernelSettingOperation.set(cv::make_class(class_spec));
    cv::set_attr(
        module, "set_kernel",
        cv::function<set_kernel_function, set_kernel_function_params>(
            "set_kernel", module.ptr(),
            "Wrap func so that the no-operations and delays it returns get the kernel of the IR item it is given."));
}

}  // namespace rules
