// Waits of no time, dropped while the list is still flat: WitiRule removes
// every wait (IRWait) of zero cycles.
#include "rules.hpp"

namespace rules {

namespace {

cv::ClassRef WitiRule;

const cv::Signature witi_order_ins_params("WitiRule.order_ins", {"ir_list"}, 1);

py::object witi_order_ins(PyObject*, cv::Args& args) {
    PyObject* ir_list = bind_ir_list(args, witi_order_ins_params);
    py::object kept = new_list();
    for (const py::object& ir : items_of(ir_list, "WitiRule")) {
        if (facts(ir.ptr(), "WitiRule").is(Kind::IRWait) && is_zero(get(ir.ptr(), field::wait_time).ptr())) continue;
        append(kept.ptr(), ir);
    }
    return kept;
}

}  // namespace

void define_WitiRule(py::module_& module) {
    define(module, WitiRule,
           rule_class("WitiRule",
                      {cv::method<rule_init<WitiRule, "WitiRule.__init__">>("__init__"),
                       cv::method<witi_order_ins, witi_order_ins_params>("order_ins")},
                      "Drops the waits (IRWait) that last zero clock cycles."));
}

}  // namespace rules
