// Hardware loops: "lopi <count> $<address>", the sequencer's immediate loop.
// The target is an IR object whose word address JumpImmIR's _check_attr
// looks up in the kernel's instr_target_map at every text production (0
// without a kernel, -1 for an unmapped tag). IRNativeLoop and IRLoop differ
// only in the wait_time the ordering rules plan for them.
#include "ir.hpp"
#include "operands.hpp"

namespace ir {

cv::ClassRef IRNativeLoop;
cv::ClassRef IRLoop;

namespace {

using cv::constant_int;

const cv::Str count{"count"};

// The chain, the repeated SimulationIR run, then sim_ir_type LOOP, count and
// target.
template <cv::ClassRef& Cls, cv::Literal Func>
const cv::Signature loop_init_params(Func.chars, {"count", "target"}, 2);

template <cv::ClassRef& Cls, cv::Literal Func>
py::object loop_init(PyObject* self, cv::Args& args) {
    auto [loop_count, target] = args.bind_n<2>(loop_init_params<Cls, Func>);
    init_simulated_bases(self, Cls, args.rest());
    cv::set_field(self, field::sim_ir_type, sim_type(SimType::LOOP));
    cv::set_field(self, count, loop_count);
    cv::set_field(self, field::target, target);
    return py::none();
}

py::object loop_text(PyObject* self, cv::Args& args) {
    return compose(self, args, {"lopi ", count, " $", field::cmd_idx});
}

template <cv::ClassRef& Cls, cv::Literal Func, long long Wait>
cv::ClassSpec loop_class(const char* name) {
    return ir_class(name, {JumpImmIR, OverlapIR, SimulationIR},
                    {cv::method<loop_init<Cls, Func>, loop_init_params<Cls, Func>>("__init__"),
                     cv::readonly<constant_int<0>>("duration"), cv::readonly<constant_int<1>>("overhead"),
                     cv::readonly<constant_int<Wait>>("wait_time"), cv::method<loop_text>("_pack_cmd")});
}

// A loop jumps: nothing may move across it.
const ClassFacts loop_facts{.state = StateUse{state::everything, state::everything}, .mnemonic = "lopi"};

}  // namespace

// IRNativeLoop, IRLoop.
void define_loops(py::module_& module) {
    define(module, IRNativeLoop, loop_class<IRNativeLoop, "IRNativeLoop.__init__", 7>("IRNativeLoop"), loop_facts);
    define(module, IRLoop, loop_class<IRLoop, "IRLoop.__init__", 6>("IRLoop"), loop_facts);
}

}  // namespace ir
