// TrigRule, a rule no default rule list names: it puts every trigger's channel
// names ahead of it and drops the trigger configurations.
#include "rules.hpp"

namespace rules {

namespace {

cv::ClassRef TrigRule;

py::object trig_order_ins(PyObject*, cv::Args& args) {
    static const cv::Signature signature("TrigRule.order_ins", {"ir_list"}, 1);
    PyObject* ir_list = bind_ir_list(args, signature);
    py::object result = new_list();
    for (const py::object& ir : items_of(ir_list, "TrigRule")) {
        const Facts& f = facts(ir.ptr(), "TrigRule");
        if (f.is(Kind::IRTrigger)) {
            extend(result.ptr(), get(ir.ptr(), field::args).ptr());
        } else if (f.is(Kind::IRTriggerConfigure)) {
            continue;
        }
        append(result.ptr(), ir);
    }
    return result;
}

}  // namespace

void define_TrigRule(py::module_& module) {
    define(module, TrigRule,
           rule_class("TrigRule",
                      {cv::method<rule_init<TrigRule, "TrigRule.__init__">>("__init__"),
                       cv::method<trig_order_ins>("order_ins")},
                      "Puts the arguments of every trigger ahead of it and drops the trigger configurations."));
}

}  // namespace rules
