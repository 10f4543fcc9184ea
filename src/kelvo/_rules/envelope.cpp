// Envelope layout: EnvelopeRule moves the envelopes to the front, laid out
// back to back from sample 0.
#include "rules.hpp"

namespace rules {

namespace {

// Splits the list into envelopes and everything else in one pass, gives each envelope a slice that
// starts where the previous one stopped, and joins the two groups again, each in its original
// order.
cv::ClassRef EnvelopeRule;

const cv::Signature envelope_order_ins_params("EnvelopeRule.order_ins", {"ir_list"}, 1);

py::object envelope_order_ins(PyObject*, cv::Args& args) {
    PyObject* ir_list = bind_ir_list(args, envelope_order_ins_params);
    require_list(ir_list, "EnvelopeRule.order_ins");
    py::object envelopes = new_list(), others = new_list();
    // The running start is a Python int, so adding lengths to it cannot overflow.
    py::object addr = cv::make_int(0);
    py::object step = cv::make_int(1);
    for (const py::object& ir : items_of(ir_list, "EnvelopeRule")) {
        if (!facts(ir.ptr(), "EnvelopeRule").is(Kind::IREnvelope)) {
            append(others.ptr(), ir);
            continue;
        }
        // The length is the object's own Python len(); a negative result means that call raised,
        // and its exception is passed on.
        const Py_ssize_t samples = PyObject_Size(ir.ptr());
        if (samples < 0) throw py::error_already_set();
        py::object length = cv::make_int(samples);
        py::object stop = cv::add(addr.ptr(), length.ptr());
        set(ir.ptr(), field::envelope_slice, cv::check(PySlice_New(addr.ptr(), stop.ptr(), step.ptr())));
        // Lengths 100 and 50 give slice(0, 100, 1) and slice(100, 150, 1); an empty envelope gets
        // an empty slice and does not move the next one.
        addr = stop;
        append(envelopes.ptr(), ir);
    }
    extend(envelopes.ptr(), others.ptr());
    return envelopes;
}

}  // namespace

void define_EnvelopeRule(py::module_& module) {
    define(module, EnvelopeRule,
           rule_class("EnvelopeRule",
                      {cv::method<rule_init<EnvelopeRule, "EnvelopeRule.__init__">>("__init__"),
                       cv::method<envelope_order_ins, envelope_order_ins_params>("order_ins")},
                      "Moves the envelopes to the front and gives each its sample range, back to back from 0."));
}

}  // namespace rules
