// DDR playback: every DDR play gets the store's sample width, and the first
// one of each wait-for-trigger block is marked to start on the trigger
// (bit 0 of its mode).
#include "rules.hpp"

#include "recursion.hpp"

namespace rules {

namespace {

cv::ClassRef PlayDDRRule;

py::object play_ddr_init(PyObject* self, cv::Args& args) {
    args.none("PlayDDRRule.__init__");
    cv::init_next(self, PlayDDRRule, cv::Keywords());
    set(self, field::enable, Py_False);
    return py::none();
}

// One list: the top level, or the members of one block. Returns a new list
// once the rule has met a DDR play anywhere, else the list itself.
py::object mark_plays(PyObject* self, PyObject* ir_list, PyObject* b_width, bool wait_trig) {
    const cv::RecursionGuard depth(" while marking the DDR plays of nested blocks");
    py::object result = new_list();
    for (const py::object& ir : items_of(ir_list, "PlayDDRRule")) {
        append(result.ptr(), ir);
        const Facts& f = facts(ir.ptr(), "PlayDDRRule");
        if (f.is(Kind::UnfixIR)) {
            py::object block = get(ir.ptr(), field::ir_sub);
            set(ir.ptr(), field::ir_sub, mark_plays(self, block.ptr(), b_width, f.is(Kind::IRWaitTrig)));
        } else if (f.is(Kind::LoadDDRIR)) {
            set(self, field::enable, Py_True);
            set(ir.ptr(), field::b_width, b_width);
            if (wait_trig) {
                py::object one = cv::make_int(1);
                set(ir.ptr(), field::mode, cv::check(PyNumber_Or(get(ir.ptr(), field::mode).ptr(), one.ptr())));
                wait_trig = false;
            }
        }
    }
    if (cv::is_true(get(self, field::enable).ptr())) return result;
    return cv::borrow(ir_list);
}

py::object play_ddr_order_ins(PyObject* self, cv::Args& args) {
    static const cv::Signature signature("PlayDDRRule.order_ins", {"ir_list"}, 1);
    static const cv::Str ddr_play_bwidth("ddr_play_bwidth"), wait_trig_option("wait_trig");
    PyObject* ir_list = bind_ir_list(args, signature);
    py::object fallback = cv::make_int(2);
    PyObject* b_width = option(args, ddr_play_bwidth, fallback.ptr());
    const bool wait_trig = cv::is_true(option(args, wait_trig_option, Py_False));
    return mark_plays(self, ir_list, b_width, wait_trig);
}

}  // namespace

void define_PlayDDRRule(py::module_& module) {
    define(module, PlayDDRRule,
           rule_class("PlayDDRRule",
                      {cv::method<play_ddr_init>("__init__"), cv::method<play_ddr_order_ins>("order_ins")},
                      "Gives every DDR play the sample width ddr_play_bwidth and marks the first DDR play of "
                      "each wait-for-trigger block to start on the trigger."));
}

}  // namespace rules
