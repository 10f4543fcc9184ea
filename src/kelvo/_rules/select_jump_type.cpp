// Jump type: SelectJumpTypeRule gives every conditional jump its form from
// the option intra_enable.
#include "rules.hpp"

namespace rules {

namespace {

// Empty until define_SelectJumpTypeRule runs; rule_init takes the reference itself as a template
// argument, so it can be named before the class exists.
cv::ClassRef SelectJumpTypeRule;

const cv::Signature select_jump_type_order_ins_params("SelectJumpTypeRule.order_ins", {"ir_list"}, 1);

// Returns a new list with the same item objects in the same order; conditional jumps are changed
// in place, so the caller's list shows the new value too.
py::object select_jump_type_order_ins(PyObject*, cv::Args& args) {
    static const cv::Str intra_enable_option("intra_enable");
    PyObject* ir_list = bind_ir_list(args, select_jump_type_order_ins_params);
    PyObject* intra_enable = option(args, intra_enable_option, Py_False);
    py::object result = new_list();
    for (const py::object& ir : items_of(ir_list, "SelectJumpTypeRule")) {
        // Looks only at the items of the list itself; it does not descend into a block's ir_sub.
        if (facts(ir.ptr(), "SelectJumpTypeRule").is(Kind::IRJumpConditional))
            set(ir.ptr(), field::intra_enable, intra_enable);
        // Outside the condition, so items that are not conditional jumps are passed on unchanged.
        append(result.ptr(), ir);
    }
    return result;
}

}  // namespace

void define_SelectJumpTypeRule(py::module_& module) {
    define(module, SelectJumpTypeRule,
           rule_class("SelectJumpTypeRule",
                      {cv::method<rule_init<SelectJumpTypeRule, "SelectJumpTypeRule.__init__">>("__init__"),
                       cv::method<select_jump_type_order_ins, select_jump_type_order_ins_params>("order_ins")},
                      "Copies the option intra_enable (False when not given) into every conditional jump."));
}

}  // namespace rules
