// The waits around triggers, prepared while the list is still flat: a start
// wait when the program makes or configures triggers (TrigWitiRule), no waits
// of zero cycles (WitiRule), and one wait time for every trigger wait
// (WtgAlign).
#include "rules.hpp"

namespace rules {

namespace {

// Three independent passes over the flat instruction list, each reached through the order_ins of
// its class. The start-wait pass inserts into the caller's list and returns that same list, while
// the other two return a new list and leave the caller's at its old length. The new lists hold the
// same objects, so a wait time written by the alignment pass also shows through the input list.
cv::ClassRef WitiRule;
cv::ClassRef WtgAlign;
cv::ClassRef TrigWitiRule;

// 64 cycles at the default clock of 4 ns.
constexpr double start_wait_width = 2.56e-07;

py::object trig_witi_order_ins(PyObject*, cv::Args& args) {
    static const cv::Signature signature("TrigWitiRule.order_ins", {"ir_list"}, 1);
    PyObject* ir_list = bind_ir_list(args, signature);
    require_list(ir_list, "TrigWitiRule.order_ins");
    // An empty program makes no triggers.
    if (PyList_GET_SIZE(ir_list) == 0) return cv::borrow(ir_list);
    py::object width = cv::check(PyFloat_FromDouble(start_wait_width));
    py::object start_wait = cv::check(PyObject_CallOneArg(ir::IRWait, width.ptr()));
    // The list is not empty here, so item 0 exists; its kernel goes to the new wait, which is
    // built from a width alone.
    py::object first = cv::borrow(PyList_GET_ITEM(ir_list, 0));
    facts(first.ptr(), "TrigWitiRule");
    set(start_wait.ptr(), field::kernel, get(first.ptr(), field::kernel));
    bool triggers = false;
    for (const py::object& ir : items_of(ir_list, "TrigWitiRule")) {
        const Facts& f = facts(ir.ptr(), "TrigWitiRule");
        if (f.is(Kind::IRTrigger) || f.is(Kind::IRTriggerConfigure)) triggers = true;
    }
    // Inserting after the loop keeps the list unchanged while it is walked. One wait is added
    // however many triggers were found: [play, trigger, trigger] becomes [wait, play, trigger,
    // trigger]. A second call on that list would add another.
    if (triggers) cv::check_status(PyList_Insert(ir_list, 0, start_wait.ptr()));
    return cv::borrow(ir_list);
}

py::object witi_order_ins(PyObject*, cv::Args& args) {
    static const cv::Signature signature("WitiRule.order_ins", {"ir_list"}, 1);
    PyObject* ir_list = bind_ir_list(args, signature);
    py::object kept = new_list();
    for (const py::object& ir : items_of(ir_list, "WitiRule")) {
        // The kind is tested first, so wait_time is read from IRWait objects only. Waits of 0, 5
        // and 0.0 leave just the 5.
        if (facts(ir.ptr(), "WitiRule").is(Kind::IRWait) && is_zero(get(ir.ptr(), field::wait_time).ptr())) continue;
        append(kept.ptr(), ir);
    }
    return kept;
}

py::object wtg_align_order_ins(PyObject*, cv::Args& args) {
    static const cv::Signature signature("WtgAlign.order_ins", {"ir_list"}, 1);
    static const cv::Str trig_align_time("trig_align_time");
    PyObject* ir_list = bind_ir_list(args, signature);
    // Held in a local because align may point to it until the loop ends.
    py::object fallback = cv::make_int(12);
    PyObject* align = option(args, trig_align_time, fallback.ptr());
    py::object result = new_list();
    for (const py::object& ir : items_of(ir_list, "WtgAlign")) {
        append(result.ptr(), ir);
        if (facts(ir.ptr(), "WtgAlign").is(Kind::IRWaitTrig)) set(ir.ptr(), field::wait_time, align);
    }
    return result;
}

}  // namespace

// Python equality decides, so 0, 0.0 and False all count as zero. A failed comparison gives -1,
// which goes through check_status before the test against 1.
bool is_zero(PyObject* value) {
    py::object zero = cv::make_int(0);
    return cv::check_status(PyObject_RichCompareBool(value, zero.ptr(), Py_EQ)) == 1;
}

void define_WitiRule(py::module_& module) {
    define(module, WitiRule,
           rule_class("WitiRule",
                      {cv::method<rule_init<WitiRule, "WitiRule.__init__">>("__init__"),
                       cv::method<witi_order_ins>("order_ins")},
                      "Drops the waits (IRWait) that last zero clock cycles."));
}

void define_WtgAlign(py::module_& module) {
    define(module, WtgAlign,
           rule_class("WtgAlign",
                      {cv::method<rule_init<WtgAlign, "WtgAlign.__init__">>("__init__"),
                       cv::method<wtg_align_order_ins>("order_ins")},
                      "Gives every trigger wait (IRWaitTrig) the wait time trig_align_time (12 when not given)."));
}

void define_TrigWitiRule(py::module_& module) {
    define(module, TrigWitiRule,
           rule_class("TrigWitiRule",
                      {cv::method<rule_init<TrigWitiRule, "TrigWitiRule.__init__">>("__init__"),
                       cv::method<trig_witi_order_ins>("order_ins")},
                      "Puts a wait of 2.56e-07 seconds at the front of a program that makes or configures "
                      "triggers."));
}

}  // namespace rules
