// JumpRule, a rule no default rule list names: it hands the list on.
#include "rules.hpp"

namespace rules {

namespace {

cv::ClassRef JumpRule;

py::object jump_order_ins(PyObject*, cv::Args& args) {
    static const cv::Signature signature("JumpRule.order_ins", {"ir_list"}, 1);
    return cv::check(PySequence_List(bind_ir_list(args, signature)));
}

}  // namespace

void define_JumpRule(py::module_& module) {
    define(module, JumpRule,
           rule_class("JumpRule",
                      {cv::method<rule_init<JumpRule, "JumpRule.__init__">>("__init__"),
                       cv::method<jump_order_ins>("order_ins")},
                      "Hands the list on unchanged, as a shallow copy."));
}

}  // namespace rules
