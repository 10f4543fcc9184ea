// AddJumpRule closes the program after its last instruction with a jump back
// to the program's first word and the no-operations the sequencer needs after
// it.
#include "rules.hpp"

namespace rules {

namespace {

cv::ClassRef AddJumpRule;

// The jump carries no kernel, so its address is 0: the program's first word.
const cv::Signature add_jump_order_ins_params("AddJumpRule.order_ins", {"ir_list"}, 1);

py::object add_jump_order_ins(PyObject*, cv::Args& args) {
    py::object ir_list_ordered = copy_of(bind_ir_list(args, add_jump_order_ins_params), "AddJumpRule.order_ins");
    py::object head_ir = make(ir::IRNop);
    append(ir_list_ordered.ptr(), cv::check(PyObject_CallOneArg(ir::IRJumpImmNormal, head_ir.ptr())));
    add_nops(ir_list_ordered.ptr(), 3);
    return ir_list_ordered;
}

}  // namespace

void define_AddJumpRule(py::module_& module) {
    define(module, AddJumpRule,
           rule_class("AddJumpRule",
                      {cv::method<rule_init<AddJumpRule, "AddJumpRule.__init__">>("__init__"),
                       cv::method<add_jump_order_ins, add_jump_order_ins_params>("order_ins")},
                      "Closes the program with a jump to its first word and three no-operations."));
}

}  // namespace rules
