// LoopRule, a rule no default rule list names: it unwraps the timing blocks.
#include "rules.hpp"

namespace rules {

namespace {

cv::ClassRef LoopRule;

// Heads and instructions outside a block are left out of the result: [a, block[b, c], d] gives [b,
// c], and a list without blocks gives an empty one.
py::object loop_order_ins(PyObject*, cv::Args& args) {
    static const cv::Signature signature("LoopRule.order_ins", {"ir_list"}, 1);
    static const cv::Str trig_align_time("trig_align_time");
    PyObject* ir_list = bind_ir_list(args, signature);
    // Kept in a local because option returns a borrowed pointer, which may be this very object; it
    // must outlive the loop that uses align.
    py::object fallback = cv::make_int(12);
    PyObject* align = option(args, trig_align_time, fallback.ptr());
    py::object result = new_list();
    for (const py::object& ir : items_of(ir_list, "LoopRule")) {
        if (!facts(ir.ptr(), "LoopRule").is(Kind::UnfixIR)) continue;
        py::object block = get(ir.ptr(), field::ir_sub);
        // Opens one level only: a block nested in this one is appended whole, and trigger waits
        // inside it keep their wait time.
        for (const py::object& member : items_of(block.ptr(), "LoopRule")) {
            if (facts(member.ptr(), "LoopRule").is(Kind::IRWaitTrig)) set(member.ptr(), field::wait_time, align);
            append(result.ptr(), member);
        }
    }
    return result;
}

}  // namespace

void define_LoopRule(py::module_& module) {
    define(module, LoopRule,
           rule_class("LoopRule",
                      {cv::method<rule_init<LoopRule, "LoopRule.__init__">>("__init__"),
                       cv::method<loop_order_ins>("order_ins")},
                      "Returns the members of the top-level blocks as one flat list; trigger waits among them "
                      "get the wait time trig_align_time."));
}

}  // namespace rules
