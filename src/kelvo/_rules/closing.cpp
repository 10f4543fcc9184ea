// The closing sequence after the last instruction: a jump back to the
// program's first word (AddJumpRule) or a wait for a trigger (AddWtgRule),
// each with the no-operations the sequencer needs after it.
#include "rules.hpp"

namespace rules {

namespace {

cv::ClassRef AddJumpRule;
cv::ClassRef AddWtgRule;

py::object copy_of(PyObject* ir_list, const char* who) {
    require_list(ir_list, who);
    return cv::check(PyList_GetSlice(ir_list, 0, PyList_GET_SIZE(ir_list)));
}

void add_nops(PyObject* out, int count) {
    for (int i = 0; i < count; ++i) append(out, make(ir::IRNop));
}

// The jump carries no kernel, so its address is 0: the program's first word.
py::object add_jump_order_ins(PyObject*, cv::Args& args) {
    static const cv::Signature signature("AddJumpRule.order_ins", {"ir_list"}, 1);
    py::object ir_list_ordered = copy_of(bind_ir_list(args, signature), "AddJumpRule.order_ins");
    py::object head_ir = make(ir::IRNop);
    append(ir_list_ordered.ptr(), cv::check(PyObject_CallOneArg(ir::IRJumpImmNormal, head_ir.ptr())));
    add_nops(ir_list_ordered.ptr(), 3);
    return ir_list_ordered;
}

py::object add_wtg_order_ins(PyObject*, cv::Args& args) {
    static const cv::Signature signature("AddWtgRule.order_ins", {"ir_list"}, 1);
    py::object ir_list_ordered = copy_of(bind_ir_list(args, signature), "AddWtgRule.order_ins");
    append(ir_list_ordered.ptr(), make(ir::IRWaitTrig));
    add_nops(ir_list_ordered.ptr(), 5);
    return ir_list_ordered;
}

}  // namespace

void define_AddJumpRule(py::module_& module) {
    define(module, AddJumpRule,
           rule_class("AddJumpRule",
                      {cv::method<rule_init<AddJumpRule, "AddJumpRule.__init__">>("__init__"),
                       cv::method<add_jump_order_ins>("order_ins")},
                      "Closes the program with a jump to its first word and three no-operations."));
}

void define_AddWtgRule(py::module_& module) {
    define(module, AddWtgRule,
           rule_class("AddWtgRule",
                      {cv::method<rule_init<AddWtgRule, "AddWtgRule.__init__">>("__init__"),
                       cv::method<add_wtg_order_ins>("order_ins")},
                      "Closes the program with a wait for a trigger and five no-operations."));
}

}  // namespace rules
