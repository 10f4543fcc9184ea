// Jump type and envelope layout: every conditional jump takes its form from
// intra_enable, and the envelopes move to the front, laid out back to back
// from sample 0.
#include "rules.hpp"

namespace rules {

namespace {

cv::ClassRef EnvelopeRule;
cv::ClassRef SelectJumpTypeRule;

// Returns a new list in the same order, but the items are shared with the input, so the caller's
// jumps change too. Blocks are not entered: a conditional jump inside ir_sub keeps its value.
py::object select_jump_type_order_ins(PyObject*, cv::Args& args) {
    static const cv::Signature signature("SelectJumpTypeRule.order_ins", {"ir_list"}, 1);
    static const cv::Str intra_enable_option("intra_enable");
    PyObject* ir_list = bind_ir_list(args, signature);
    // Without the option the fallback is still written, so a jump that already held True is reset
    // to False.
    PyObject* intra_enable = option(args, intra_enable_option, Py_False);
    py::object result = new_list();
    for (const py::object& ir : items_of(ir_list, "SelectJumpTypeRule")) {
        if (facts(ir.ptr(), "SelectJumpTypeRule").is(Kind::IRJumpConditional))
            set(ir.ptr(), field::intra_enable, intra_enable);
        append(result.ptr(), ir);
    }
    return result;
}

// Splits the list in one pass and joins the halves at the end, so envelopes and other items each
// keep their relative order. The input list keeps its order; only the envelopes in it receive a
// new envelope_slice.
py::object envelope_order_ins(PyObject*, cv::Args& args) {
    static const cv::Signature signature("EnvelopeRule.order_ins", {"ir_list"}, 1);
    PyObject* ir_list = bind_ir_list(args, signature);
    require_list(ir_list, "EnvelopeRule.order_ins");
    py::object envelopes = new_list(), others = new_list();
    // First sample not yet taken. It is a Python int, as the slice bounds need objects.
    py::object addr = cv::make_int(0);
    py::object step = cv::make_int(1);
    for (const py::object& ir : items_of(ir_list, "EnvelopeRule")) {
        if (!facts(ir.ptr(), "EnvelopeRule").is(Kind::IREnvelope)) {
            append(others.ptr(), ir);
            continue;
        }
        // The sample count is the envelope's own len(). A negative result means that call raised,
        // and the pending Python error is passed on.
        const Py_ssize_t samples = PyObject_Size(ir.ptr());
        if (samples < 0) throw py::error_already_set();
        py::object length = cv::make_int(samples);
        // The stop is exclusive, so it is also the next start: lengths 100, 0 and 50 give slices 0
        // to 100, 100 to 100 and 100 to 150, without gap or overlap.
        py::object stop = cv::add(addr.ptr(), length.ptr());
        set(ir.ptr(), field::envelope_slice, cv::check(PySlice_New(addr.ptr(), stop.ptr(), step.ptr())));
        addr = stop;
        append(envelopes.ptr(), ir);
    }
    // Joined only after the loop, when the last envelope has been found, since one may stand
    // behind other items.
    extend(envelopes.ptr(), others.ptr());
    return envelopes;
}

}  // namespace

void define_EnvelopeRule(py::module_& module) {
    define(module, EnvelopeRule,
           rule_class("EnvelopeRule",
                      {cv::method<rule_init<EnvelopeRule, "EnvelopeRule.__init__">>("__init__"),
                       cv::method<envelope_order_ins>("order_ins")},
                      "Moves the envelopes to the front and gives each its sample range, back to back from 0."));
}

void define_SelectJumpTypeRule(py::module_& module) {
    define(module, SelectJumpTypeRule,
           rule_class("SelectJumpTypeRule",
                      {cv::method<rule_init<SelectJumpTypeRule, "SelectJumpTypeRule.__init__">>("__init__"),
                       cv::method<select_jump_type_order_ins>("order_ins")},
                      "Copies the option intra_enable (False when not given) into every conditional jump."));
}

}  // namespace rules
