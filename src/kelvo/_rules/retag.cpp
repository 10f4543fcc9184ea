// Re-tagging, a rule no default list names.
//
// ReTagRule removes the markers (FakeIR) and keeps what they stood for: a
// timing marker's members take its place, and the tags of a run of markers
// pass to the next instruction after them, also across the end of a block.
// That instruction carries the nearest marker's tag; the other markers of the
// run take the same tag, so every jump that names one of them reaches it.
// Whatever else shared the instruction's own tag (a case entry finds its
// address through the tag of its body's first instruction) takes the new tag
// with it, unless a marker shared that tag too: then the tag names where the
// marker stood, and the instruction after that marker receives it.
// A run of markers with nothing after it stays as one marker at the end.
#include "rules.hpp"

#include "recursion.hpp"

#include <unordered_set>

namespace rules {

namespace {

cv::ClassRef ReTagRule;

struct Retagging {
    std::vector<py::object> markers;  // met since the last instruction
    py::object renamed = cv::check(PyDict_New());  // an instruction's own tag -> the tag it was handed
    py::object marker_tags = cv::check(PySet_New(nullptr));
    std::vector<py::object> received;  // keeps the receivers alive while their addresses are the keys below
    std::unordered_set<PyObject*> receivers;

    void hand_to(PyObject* ir) {
        if (markers.empty()) return;
        py::object tag = get(markers.back().ptr(), field::tag);
        py::object own = get(ir, field::tag);
        if (cv::check_status(PyObject_RichCompareBool(own.ptr(), tag.ptr(), Py_NE)) == 1)
            cv::check_status(PyObject_SetItem(renamed.ptr(), own.ptr(), tag.ptr()));
        received.push_back(cv::borrow(ir));
        receivers.insert(ir);
        set(ir, field::tag, tag);
        for (const py::object& marker : markers) set(marker.ptr(), field::tag, tag);
        markers.clear();
    }

    void walk(PyObject* ir_list, PyObject* out) {
        const cv::RecursionGuard depth(" while re-tagging nested blocks");
        for (const py::object& ir : items_of(ir_list, "ReTagRule")) {
            const Facts& f = facts(ir.ptr(), "ReTagRule");
            if (f.is(Kind::FakeIR)) {
                cv::check_status(PySet_Add(marker_tags.ptr(), get(ir.ptr(), field::tag).ptr()));
                markers.push_back(ir);
                // A timing marker's members stand in its place.
                if (f.is(Kind::UnfixIR)) walk(get(ir.ptr(), field::ir_sub).ptr(), out);
                continue;
            }
            hand_to(ir.ptr());
            if (f.is(Kind::UnfixIR)) {
                // Markers that end the block pass on to what follows it.
                py::object block = new_list();
                walk(get(ir.ptr(), field::ir_sub).ptr(), block.ptr());
                set(ir.ptr(), field::ir_sub, block);
            }
            append(out, ir);
        }
    }

    // Nothing follows the last markers: one of them stays to carry the tag.
    void finish(PyObject* out) {
        if (markers.empty()) return;
        py::object kept = markers.back();
        const Facts& f = facts(kept.ptr(), "ReTagRule");
        if (f.is(Kind::UnfixIR)) {
            py::object marker = make(ir::IRPlaceholder);
            set(marker.ptr(), field::tag, get(kept.ptr(), field::tag));
            set(marker.ptr(), field::line, get(kept.ptr(), field::line));
            kept = marker;
        }
        py::object tag = get(kept.ptr(), field::tag);
        for (const py::object& marker : markers) set(marker.ptr(), field::tag, tag);
        markers.clear();
        append(out, kept);
    }

    // Give the items of `ir_list` (and of its blocks) that still carry a
    // renamed tag the new one; the instructions that were handed a tag keep it.
    void follow_renames(PyObject* ir_list) {
        for (const py::object& tag : items_of(marker_tags.ptr(), "ReTagRule"))
            if (cv::check_status(PyDict_Contains(renamed.ptr(), tag.ptr())) == 1)
                cv::check_status(PyDict_DelItem(renamed.ptr(), tag.ptr()));
        if (PyDict_GET_SIZE(renamed.ptr()) == 0) return;
        rename_in(ir_list);
    }

    void rename_in(PyObject* ir_list) {
        const cv::RecursionGuard depth(" while re-tagging nested blocks");
        for (const py::object& ir : items_of(ir_list, "ReTagRule")) {
            if (!is_receiver(ir.ptr())) {
                py::object tag = get(ir.ptr(), field::tag);
                PyObject* handed = PyDict_GetItemWithError(renamed.ptr(), tag.ptr());
                if (handed != nullptr)
                    set(ir.ptr(), field::tag, handed);
                else if (PyErr_Occurred())
                    throw py::error_already_set();
            }
            if (facts(ir.ptr(), "ReTagRule").is(Kind::UnfixIR)) rename_in(get(ir.ptr(), field::ir_sub).ptr());
        }
    }

    bool is_receiver(PyObject* ir) const { return receivers.count(ir) != 0; }
};

py::object retag_order_ins(PyObject*, cv::Args& args) {
    static const cv::Signature signature("ReTagRule.order_ins", {"ir_list", "is_unfix=False"}, 1);
    auto [ir_list, is_unfix] = args.bind_n<2>(signature);
    (void)is_unfix;  // accepted; the walk is the same inside a block
    py::object ir_list_no_placeholder = new_list();
    Retagging retagging;
    retagging.walk(ir_list, ir_list_no_placeholder.ptr());
    retagging.finish(ir_list_no_placeholder.ptr());
    retagging.follow_renames(ir_list_no_placeholder.ptr());
    return ir_list_no_placeholder;
}

}  // namespace

void define_ReTagRule(py::module_& module) {
    define(module, ReTagRule,
           rule_class("ReTagRule",
                      {cv::method<rule_init<ReTagRule, "ReTagRule.__init__">>("__init__"),
                       cv::method<retag_order_ins>("order_ins")},
                      "Removes the markers (FakeIR) and hands their tags to the next instruction."));
}

}  // namespace rules
