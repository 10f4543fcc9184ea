// The base of every rule: a rule object holds one field, ir_list, and its
// order_ins hands the list on as a shallow copy.
#include "rules.hpp"

namespace rules {

namespace {

py::object base_rule_init(PyObject* self, cv::Args& args) {
    args.none("BaseRule.__init__");
    base_init(self);
    return py::none();
}

const cv::Signature base_order_ins_params("BaseRule.order_ins", {"ir_list"}, 1);

py::object base_order_ins(PyObject*, cv::Args& args) {
    PyObject* ir_list = bind_ir_list(args, base_order_ins_params);
    require_list(ir_list, "BaseRule.order_ins");
    return cv::check(PyList_GetSlice(ir_list, 0, PyList_GET_SIZE(ir_list)));
}

}  // namespace

void define_BaseRule(py::module_& module) {
    define(module, BaseRule,
           rule_class("BaseRule",
                      {cv::method<base_rule_init>("__init__"),
                       cv::method<base_order_ins, base_order_ins_params>(
                           "order_ins", "Order ir_list; returns the list for the next rule.")},
                      "The base of every ordering rule: order_ins(ir_list, **options) returns the list for the "
                      "next rule; this one returns a shallow copy."));
}

}  // namespace rules
