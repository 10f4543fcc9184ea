// Rules that no default rule list names: JumpRule hands the list on,
// LoopRule unwraps the timing blocks, TrigRule puts every trigger's channel
// names ahead of it and drops the trigger configurations.
#include "rules.hpp"

namespace rules {

namespace {

// Three independent passes over an instruction list, each reached from Python as order_ins and
// each returning a new list that shares the instruction objects with its input. They keep no state
// between calls. Only the loop pass writes to the instructions themselves, so its effect is also
// visible through the list that was passed in.
cv::ClassRef JumpRule;
cv::ClassRef LoopRule;
cv::ClassRef TrigRule;

const cv::Signature jump_order_ins_params("JumpRule.order_ins", {"ir_list"}, 1);

py::object jump_order_ins(PyObject*, cv::Args& args) {
    // PySequence_List builds a new list even when given a list, so adding or removing items in the
    // result leaves the caller's list alone.
    return cv::check(PySequence_List(bind_ir_list(args, jump_order_ins_params)));
}

const cv::Signature loop_order_ins_params("LoopRule.order_ins", {"ir_list"}, 1);

py::object loop_order_ins(PyObject*, cv::Args& args) {
    static const cv::Str trig_align_time("trig_align_time");
    PyObject* ir_list = bind_ir_list(args, loop_order_ins_params);
    // Holds the default of 12 in a named object, so that the int outlives the loop if align points
    // to it.
    py::object fallback = cv::make_int(12);
    PyObject* align = option(args, trig_align_time, fallback.ptr());
    py::object result = new_list();
    for (const py::object& ir : items_of(ir_list, "LoopRule")) {
        // Top-level items that head no block are left out of the result. The heads are left out
        // too, since only their members are appended below.
        if (!facts(ir.ptr(), "LoopRule").is(unfix)) continue;
        py::object block = get(ir.ptr(), field::ir_sub);
        for (const py::object& member : items_of(block.ptr(), "LoopRule")) {
            // The wait time is set on the member in place. A wait_trig at the top level is not
            // reached here, only one inside a block.
            if (facts(member.ptr(), "LoopRule").is(wait_trig)) set(member.ptr(), field::wait_time, align);
            append(result.ptr(), member);
        }
    }
    return result;
}

const cv::Signature trig_order_ins_params("TrigRule.order_ins", {"ir_list"}, 1);

py::object trig_order_ins(PyObject*, cv::Args& args) {
    PyObject* ir_list = bind_ir_list(args, trig_order_ins_params);
    py::object result = new_list();
    for (const py::object& ir : items_of(ir_list, "TrigRule")) {
        const Facts f = facts(ir.ptr(), "TrigRule");
        if (f.is(trigger)) {
            // The arguments go in before the shared append below adds the trigger itself: a
            // trigger with args (a, b) comes out as a, b, trigger.
            extend(result.ptr(), get(ir.ptr(), field::args).ptr());
        } else if (f.is(trigger_configure)) {
            continue;
        }
        append(result.ptr(), ir);
    }
    return result;
}

}  // namespace

void define_JumpRule(py::module_& module) {
    define(module, JumpRule,
           rule_class("JumpRule",
                      {cv::method<rule_init<JumpRule, "JumpRule.__init__">>("__init__"),
                       cv::method<jump_order_ins, jump_order_ins_params>("order_ins")},
                      "Hands the list on unchanged, as a shallow copy."));
}

void define_LoopRule(py::module_& module) {
    define(module, LoopRule,
           rule_class("LoopRule",
                      {cv::method<rule_init<LoopRule, "LoopRule.__init__">>("__init__"),
                       cv::method<loop_order_ins, loop_order_ins_params>("order_ins")},
                      "Returns the members of the top-level blocks as one flat list; trigger waits among them "
                      "get the wait time trig_align_time."));
}

void define_TrigRule(py::module_& module) {
    define(module, TrigRule,
           rule_class("TrigRule",
                      {cv::method<rule_init<TrigRule, "TrigRule.__init__">>("__init__"),
                       cv::method<trig_order_ins, trig_order_ins_params>("order_ins")},
                      "Puts the arguments of every trigger ahead of it and drops the trigger configurations."));
}

}  // namespace rules
