// corvane.kelvo._ir: the IR of the kernel tool chain.
//
// Loading binds the library names, the export list and the configuration,
// then creates every class in catalogue order, binding each under its name as
// soon as it exists; each base exists before the classes built on it.
#include "module.hpp"
#include "ir.hpp"

CORVANE_MODULE(_ir, module) {
    using namespace ir;
    cv::set_doc(module,
                "The IR of the kernel tool chain: one class per sequencer instruction, timing category, "
                "jump-target marker and data object.");
    bind_library_names(module);
    bind_exports(module);
    define_config(module);

    define_AssemblyError(module);
    define_GenTagMixin(module);
    define_K12MAPPING(module);
    define_COUNT_MAP(module);
    define_IRBase(module);
    define_categories(module);  // PreIR ... JumpImmIR, with SimulationIR.SimIRType
    define_IRFrame(module);
    define_IRArbWaveform(module);
    define_IREnvelope(module);
    define_IRNop(module);
    define_IRProt(module);
    define_IRPth(module);
    define_IRDemodule(module);
    define_IRWaveform(module);
    define_IRFreqlist(module);
    define_IRWaitTrig(module);
    define_IRJumpImmediate(module);
    define_IRJumpImmTiming(module);
    define_IRTimingPlaceholder(module);
    define_conditional_jumps(module);  // IRJumpConditional, IRJumpConditionalNeq, Lt, Gt, Lte, Gte
    define_IRJumpInside(module);
    define_IRLoadDDRImm(module);
    define_IRPlayDDRImm(module);
    define_IRPlayImm(module);
    define_IRPlayContinue(module);
    define_IRPlaycImm(module);
    define_IRCapture(module);
    define_waits(module);  // IRWait, IRWaitPoints, IRDelay
    define_IRFrameAdd(module);
    define_IRFrameRst(module);
    define_IRAdd(module);
    define_register_moves(module);  // IRMov, IRMovReassign, IRNsw, IRNlw, IRJmov
    define_IRCtrdprotocol(module);
    define_IRWaitDDR(module);
    define_event_registers(module);  // IRLoadEvent, IRClearEvent
    define_IRJumpEvent(module);
    define_loops(module);  // IRNativeLoop, IRLoop
    define_IRPlaceholder(module);
    define_IRJumpImmNormal(module);
    define_triggers(module);  // IRTriggerConfigure, IRTrigger
    define_register_arithmetic(module);  // IRADDIM, IRADD, IRSHBase, IRSHLI, IRSHRI, IRSHR, IRSHL
    define_match(module);  // IRMatchHeader, IRMatch
    define_IRCaseEndJump(module);
    define_IRMov2Debug(module);
    define_counters(module);  // IRStartCount, IRStopCount, IRCtrd, IRCrCheck, IRCtrd8ch, IRClrPulse, IRRdRiEdge,
                              // IRRdPulseCnt, IRSlcPulseCntChnl
    define_IRSlcTrigSrc(module);
    define_IRDbg(module);
    check_records();
}
