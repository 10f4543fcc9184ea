// The block structure: every instruction without a fixed duration (UnfixIR)
// heads a timing block, and the timed instructions after it, up to the next
// head, become its members (ir_sub). Set-up objects stay at the top level.
#include "rules.hpp"

namespace rules {

namespace {

cv::ClassRef BranchRule;

py::object branch_order_ins(PyObject*, cv::Args& args) {
    static const cv::Signature signature("BranchRule.order_ins", {"ir_list"}, 1);
    PyObject* ir_list = bind_ir_list(args, signature);
    py::object ir_list_ordered = new_list();
    py::object head, members;
    // A head's block is what follows it in this list, so the members a
    // previous pass gave it are replaced, not added to. A head that meets no
    // members keeps its block: over the block structure itself the rule
    // changes nothing.
    auto close_block = [&] {
        if (head && PyList_GET_SIZE(members.ptr()) > 0) set(head.ptr(), field::ir_sub, members);
    };
    for (const py::object& ir : items_of(ir_list, "BranchRule")) {
        const Facts& f = facts(ir.ptr(), "BranchRule");
        if (f.is(Kind::PreIR)) {
            append(ir_list_ordered.ptr(), ir);
        } else if (f.is(Kind::UnfixIR)) {
            close_block();
            head = ir;
            members = new_list();
            append(ir_list_ordered.ptr(), ir);
        } else if (head) {
            append(members.ptr(), ir);
        } else {
            append(ir_list_ordered.ptr(), ir);
        }
    }
    close_block();
    return ir_list_ordered;
}

}  // namespace

void define_BranchRule(py::module_& module) {
    define(module, BranchRule,
           rule_class("BranchRule",
                      {cv::method<rule_init<BranchRule, "BranchRule.__init__">>("__init__"),
                       cv::method<branch_order_ins>("order_ins")},
                      "Cuts the list into timing blocks: each UnfixIR heads the timed instructions that follow it."));
}

}  // namespace rules
