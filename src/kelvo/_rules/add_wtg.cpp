// AddWtgRule closes the program after its last instruction with a wait for a
// trigger and the no-operations the sequencer needs after it.
#include "rules.hpp"

namespace rules {

namespace {

cv::ClassRef AddWtgRule;

const cv::Signature add_wtg_order_ins_params("AddWtgRule.order_ins", {"ir_list"}, 1);

py::object add_wtg_order_ins(PyObject*, cv::Args& args) {
    py::object ir_list_ordered = copy_of(bind_ir_list(args, add_wtg_order_ins_params), "AddWtgRule.order_ins");
    append(ir_list_ordered.ptr(), make(ir::IRWaitTrig));
    add_nops(ir_list_ordered.ptr(), 5);
    return ir_list_ordered;
}

}  // namespace

void define_AddWtgRule(py::module_& module) {
    define(module, AddWtgRule,
           rule_class("AddWtgRule",
                      {cv::method<rule_init<AddWtgRule, "AddWtgRule.__init__">>("__init__"),
                       cv::method<add_wtg_order_ins, add_wtg_order_ins_params>("order_ins")},
                      "Closes the program with a wait for a trigger and five no-operations."));
}

}  // namespace rules
