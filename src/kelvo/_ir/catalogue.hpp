// The catalogue: every class of the IR family, in the order the module
// creates them. Stages name a library class through its reference here
// (ir::IRNop) and test membership through its kind (ir::Kind::IRNop); a new
// IR class is its family file plus one entry in this list.
#pragma once

#include "classes.hpp"

#include <cstddef>

// X(name) for each class of the family, in catalogue order.
#define CORVANE_IR_CATALOGUE(X)                                                                                   \
    X(IRBase)                                                                                                     \
    X(PreIR) X(UnfixIR) X(FixIR) X(LoadDDRIR) X(OverlapIR) X(HalfPreIR) X(FakeIR) X(SimulationIR)                 \
    X(ReconstitutionIR) X(JumpImmIR)                                                                              \
    X(IRFrame) X(IRArbWaveform) X(IREnvelope) X(IRNop) X(IRProt) X(IRPth) X(IRDemodule) X(IRWaveform)             \
    X(IRFreqlist) X(IRWaitTrig) X(IRJumpImmediate) X(IRJumpImmTiming) X(IRTimingPlaceholder)                      \
    X(IRJumpConditional) X(IRJumpConditionalNeq) X(IRJumpConditionalLt) X(IRJumpConditionalGt)                    \
    X(IRJumpConditionalLte) X(IRJumpConditionalGte) X(IRJumpInside) X(IRLoadDDRImm) X(IRPlayDDRImm)               \
    X(IRPlayImm) X(IRPlayContinue) X(IRPlaycImm) X(IRCapture) X(IRWait) X(IRWaitPoints) X(IRDelay)                \
    X(IRFrameAdd) X(IRFrameRst) X(IRAdd) X(IRMov) X(IRMovReassign) X(IRNsw) X(IRNlw) X(IRJmov)                    \
    X(IRCtrdprotocol) X(IRWaitDDR) X(IRLoadEvent) X(IRClearEvent) X(IRJumpEvent) X(IRNativeLoop) X(IRLoop)        \
    X(IRPlaceholder) X(IRJumpImmNormal) X(IRTriggerConfigure) X(IRTrigger) X(IRADDIM) X(IRADD) X(IRSHBase)        \
    X(IRSHLI) X(IRSHRI) X(IRSHR) X(IRSHL) X(IRMatchHeader) X(IRMatch) X(IRCaseEndJump) X(IRMov2Debug)             \
    X(IRStartCount) X(IRStopCount) X(IRCtrd) X(IRCrCheck) X(IRCtrd8ch) X(IRClrPulse) X(IRRdRiEdge)                \
    X(IRRdPulseCnt) X(IRSlcPulseCntChnl) X(IRSlcTrigSrc) X(IRDbg)

namespace ir {

// The library classes, set as the module creates them.
#define CORVANE_IR_CLASS_REF(name) extern cv::ClassRef name;
CORVANE_IR_CATALOGUE(CORVANE_IR_CLASS_REF)
#undef CORVANE_IR_CLASS_REF

// One kind per catalogue class, in catalogue order.
#define CORVANE_IR_KIND(name) name,
enum class Kind : std::size_t { CORVANE_IR_CATALOGUE(CORVANE_IR_KIND) count };
#undef CORVANE_IR_KIND

inline constexpr std::size_t kind_count = static_cast<std::size_t>(Kind::count);

// The class of each kind, indexed by kind.
extern cv::ClassRef* const catalogue[kind_count];

}  // namespace ir
