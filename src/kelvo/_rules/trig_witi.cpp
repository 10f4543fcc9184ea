// The start wait, prepared while the list is still flat: TrigWitiRule puts a
// wait at the front of a program that makes or configures triggers.
#include "rules.hpp"

namespace rules {

namespace {

cv::ClassRef TrigWitiRule;

// 64 cycles at the default clock of 4 ns.
constexpr double start_wait_width = 2.56e-07;

const cv::Signature trig_witi_order_ins_params("TrigWitiRule.order_ins", {"ir_list"}, 1);

py::object trig_witi_order_ins(PyObject*, cv::Args& args) {
    PyObject* ir_list = bind_ir_list(args, trig_witi_order_ins_params);
    require_list(ir_list, "TrigWitiRule.order_ins");
    // An empty program makes no triggers.
    if (PyList_GET_SIZE(ir_list) == 0) return cv::borrow(ir_list);
    py::object width = cv::check(PyFloat_FromDouble(start_wait_width));
    py::object start_wait = cv::check(PyObject_CallOneArg(ir::IRWait, width.ptr()));
    py::object first = cv::borrow(PyList_GET_ITEM(ir_list, 0));
    facts(first.ptr(), "TrigWitiRule");
    set(start_wait.ptr(), field::kernel, get(first.ptr(), field::kernel));
    bool triggers = false;
    for (const py::object& ir : items_of(ir_list, "TrigWitiRule")) {
        const Facts& f = facts(ir.ptr(), "TrigWitiRule");
        if (f.is(Kind::IRTrigger) || f.is(Kind::IRTriggerConfigure)) triggers = true;
    }
    if (triggers) cv::check_status(PyList_Insert(ir_list, 0, start_wait.ptr()));
    return cv::borrow(ir_list);
}

}  // namespace

void define_TrigWitiRule(py::module_& module) {
    define(module, TrigWitiRule,
           rule_class("TrigWitiRule",
                      {cv::method<rule_init<TrigWitiRule, "TrigWitiRule.__init__">>("__init__"),
                       cv::method<trig_witi_order_ins, trig_witi_order_ins_params>("order_ins")},
                      "Puts a wait of 2.56e-07 seconds at the front of a program that makes or configures "
                      "triggers."));
}

}  // namespace rules
