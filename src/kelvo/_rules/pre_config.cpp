// Pre-configuration: PreConfigRule moves every set-up or data object (PreIR)
// ahead of the timed stream.
#include "rules.hpp"

namespace rules {

namespace {

cv::ClassRef PreConfigRule;

const cv::Signature pre_config_order_ins_params("PreConfigRule.order_ins", {"ir_list"}, 1);

// A stable split into a new list: [a, P1, b, P2], with P1 and P2 of kind PreIR, becomes [P1, P2,
// a, b]. The input list is left as it was, and a PreIR inside a block stays there.
py::object pre_config_order_ins(PyObject*, cv::Args& args) {
    PyObject* ir_list = bind_ir_list(args, pre_config_order_ins_params);
    py::object ir_list_part1 = new_list(), ir_list_part2 = new_list();
    // The kind test also holds for subclasses of PreIR. An object that is no IR instruction raises
    // TypeError here.
    for (const py::object& ir : items_of(ir_list, "PreConfigRule"))
        append(facts(ir.ptr(), "PreConfigRule").is(Kind::PreIR) ? ir_list_part1.ptr() : ir_list_part2.ptr(), ir);
    extend(ir_list_part1.ptr(), ir_list_part2.ptr());
    return ir_list_part1;
}

}  // namespace

void define_PreConfigRule(py::module_& module) {
    define(module, PreConfigRule,
           rule_class("PreConfigRule",
                      {cv::method<rule_init<PreConfigRule, "PreConfigRule.__init__">>("__init__"),
                       cv::method<pre_config_order_ins, pre_config_order_ins_params>("order_ins")},
                      "Moves every set-up and data object (PreIR) ahead of the other instructions, order kept."));
}

}  // namespace rules
