// Half-pre spacing, a rule no default list names.
//
// HalfPreTimingRule spaces each closed run of half-pre instructions: the
// member k places before the item that closes the run waits k x
// HalfPreIR.WAIT_TIME cycles.
#include "rules.hpp"

#include "recursion.hpp"

namespace rules {

namespace {

cv::ClassRef HalfPreTimingRule;

// A position whose wait_time cannot be assigned (a fixed one) is passed over.
void assign_wait(PyObject* ir, PyObject* value) {
    if (PyObject_SetAttr(ir, field::wait_time.get(), value) == 0) return;
    if (!PyErr_ExceptionMatches(PyExc_AttributeError)) throw py::error_already_set();
    PyErr_Clear();
}

void space_half_pre_runs(PyObject* ir_list) {
    const cv::RecursionGuard depth(" while spacing the half-pre runs of nested blocks");
    const std::vector<py::object> items = items_of(ir_list, "HalfPreTimingRule");
    std::ptrdiff_t start = -1;
    for (std::size_t index = 0; index < items.size(); ++index) {
        const Facts& f = facts(items[index].ptr(), "HalfPreTimingRule");
        if (f.is(Kind::UnfixIR)) {
            space_half_pre_runs(get(items[index].ptr(), field::ir_sub).ptr());
            continue;
        }
        if (f.is(Kind::HalfPreIR)) {
            if (start < 0) start = static_cast<std::ptrdiff_t>(index);
            continue;
        }
        if (start < 0) continue;
        for (std::size_t i = static_cast<std::size_t>(start); i < index; ++i) {
            py::object unit = get(ir::HalfPreIR, field::wait_time_constant);
            py::object places = cv::make_int(static_cast<long long>(index - i));
            assign_wait(items[i].ptr(), cv::multiply(places.ptr(), unit.ptr()).ptr());
        }
        start = -1;
    }
}

py::object half_pre_order_ins(PyObject*, cv::Args& args) {
    static const cv::Signature signature("HalfPreTimingRule.order_ins", {"ir_list"}, 1);
    PyObject* ir_list = bind_ir_list(args, signature);
    space_half_pre_runs(ir_list);
    require_list(ir_list, "HalfPreTimingRule.order_ins");
    return cv::borrow(ir_list);
}

}  // namespace

void define_HalfPreTimingRule(py::module_& module) {
    define(module, HalfPreTimingRule,
           rule_class("HalfPreTimingRule",
                      {cv::method<rule_init<HalfPreTimingRule, "HalfPreTimingRule.__init__">>("__init__"),
                       cv::method<half_pre_order_ins>("order_ins")},
                      "Spaces every closed run of half-pre instructions by HalfPreIR.WAIT_TIME cycles per place."));
}

}  // namespace rules
