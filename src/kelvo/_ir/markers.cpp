// Jump-target markers. A jump names an IR object, not an address; where the
// target is no instruction of its own (a loop head, the end of a branch), the
// kernel places a marker that stands for the instruction after it. The
// translator removes IRPlaceholder markers and hands each one's tag to its
// follower, so the jumps that hold the marker resolve to that address.
#include "ir.hpp"

namespace ir {

cv::ClassRef IRPlaceholder;
cv::ClassRef IRTimingPlaceholder;

namespace {

using cv::constant_int;
using cv::constant_text;

py::object placeholder_init(PyObject* self, cv::Args& args) {
    chain_simulated_init(self, IRPlaceholder, args, "IRPlaceholder.__init__");
    cv::set_field(self, field::sim_ir_type, sim_type(SimType::IGNORE));
    cv::set_field(self, field::irhead, cv::make_int(0));  // the rules read irhead of every FakeIR
    return py::none();
}

py::object timing_placeholder_init(PyObject* self, cv::Args& args) {
    chain_init(self, IRTimingPlaceholder, args, "IRTimingPlaceholder.__init__");
    cv::set_field(self, field::irhead, cv::make_int(1));
    return py::none();
}

}  // namespace

void define_IRTimingPlaceholder(py::module_& module) {
    define(module, IRTimingPlaceholder,
           ir_class("IRTimingPlaceholder", {UnfixIR, FakeIR},
                    {cv::method<timing_placeholder_init, cv::only_keywords>("__init__"),
                     cv::readonly<constant_int<1>>("overhead"), cv::readonly<constant_int<3>>("wait_time"),
                     cv::method<constant_text<" ">>("_pack_cmd")}),
           {});
}

void define_IRPlaceholder(py::module_& module) {
    define(module, IRPlaceholder,
           ir_class("IRPlaceholder", {FakeIR, SimulationIR},
                    {cv::method<placeholder_init, cv::only_keywords>("__init__"),
                     cv::readonly<constant_int<0>>("duration"), cv::readonly<constant_int<1>>("overhead"),
                     cv::readonly<constant_int<3>>("wait_time"), cv::method<constant_text<" ">>("_pack_cmd")}),
           {});
}

}  // namespace ir
