// corvane.kelvo._ir: the IR of the kernel tool chain.
//
// Loading binds the library names and the configuration, then creates every
// class in catalogue order, binding each under its name as soon as it exists;
// each base exists before the classes built on it.
#include "ir.hpp"

PYBIND11_MODULE(_ir, module) {
    using namespace ir;
    bind_library_names(module);
    define_config(module);

    define_AssemblyError(module);
    define_GenTagMixin(module);
    define_K12MAPPING(module);
    define_COUNT_MAP(module);
    define_IRBase(module);
    define_categories(module);  // PreIR ... JumpImmIR, with SimulationIR.SimIRType

    define_IRNop(module);
    define_IRJumpImmediate(module);
    define_IRJumpImmTiming(module);
    define_IRTimingPlaceholder(module);
    define_conditional_jumps(module);  // IRJumpConditional ... IRJumpConditionalGte
    define_IRJumpInside(module);
    define_IRAdd(module);
    define_register_moves(module);  // IRMov, IRMovReassign, IRNsw, IRNlw, IRJmov
    define_event_registers(module);  // IRLoadEvent, IRClearEvent
    define_IRJumpEvent(module);
    define_loops(module);  // IRNativeLoop, IRLoop
    define_IRPlaceholder(module);
    define_IRJumpImmNormal(module);
    define_register_arithmetic(module);  // IRADDIM, IRADD, IRSHBase, IRSHLI, IRSHRI, IRSHR, IRSHL
    define_match(module);  // IRMatchHeader, IRMatch
    define_IRCaseEndJump(module);

    bind_exports(module);
}
