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
    define_IRFrame(module);
    define_IRArbWaveform(module);
    define_IREnvelope(module);
    define_IRProt(module);
    define_IRPth(module);
    define_IRDemodule(module);
    define_IRWaveform(module);
    define_IRFreqlist(module);

    define_IRWaitTrig(module);  // 26
    define_IRTimingPlaceholder(module);
    define_IRLoadDDRImm(module);
    define_IRPlayDDRImm(module);
    define_IRPlayImm(module);
    define_IRPlayContinue(module);
    define_IRPlaycImm(module);
    define_IRCapture(module);
    define_IRFrameAdd(module);
    define_IRFrameRst(module);
    define_IRWaitDDR(module);

    define_waits(module);  // 43-45: IRWait, IRWaitPoints, IRDelay
    define_IRCtrdprotocol(module);  // 54
    define_IRPlaceholder(module);
    define_triggers(module);  // 63-64: IRTriggerConfigure, IRTrigger
    define_IRMov2Debug(module);  // 75
    define_counters(module);  // 76-84: IRStartCount ... IRSlcPulseCntChnl
    define_IRSlcTrigSrc(module);  // 85
    define_IRDbg(module);  // 86

    bind_exports(module);
}
