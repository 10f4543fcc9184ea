// Trigger-wait alignment, prepared while the list is still flat: WtgAlign
// gives every trigger wait one wait time.
#include "rules.hpp"

namespace rules {

namespace {

// Walks the flat list once, appending every object to a new list in its old order and overwriting
// wait_time on each trigger wait with one shared value, the trig_align_time option or 12. The
// objects are not copied, so the input list shows the new times too.
cv::ClassRef WtgAlign;

const cv::Signature wtg_align_order_ins_params("WtgAlign.order_ins", {"ir_list"}, 1);

py::object wtg_align_order_ins(PyObject*, cv::Args& args) {
    static const cv::Str trig_align_time("trig_align_time");
    PyObject* ir_list = bind_ir_list(args, wtg_align_order_ins_params);
    py::object fallback = cv::make_int(12);
    PyObject* align = option(args, trig_align_time, fallback.ptr());
    py::object result = new_list();
    for (const py::object& ir : items_of(ir_list, "WtgAlign")) {
        append(result.ptr(), ir);
        if (facts(ir.ptr(), "WtgAlign").is(Kind::IRWaitTrig)) set(ir.ptr(), field::wait_time, align);
    }
    return result;
}

}  // namespace

// The Signature given to cv::method is the one bind_ir_list uses, so both work from one parameter
// list.
void define_WtgAlign(py::module_& module) {
    define(module, WtgAlign,
           rule_class("WtgAlign",
                      {cv::method<rule_init<WtgAlign, "WtgAlign.__init__">>("__init__"),
                       cv::method<wtg_align_order_ins, wtg_align_order_ins_params>("order_ins")},
                      "Gives every trigger wait (IRWaitTrig) the wait time trig_align_time (12 when not given)."));
}

}  // namespace rules
