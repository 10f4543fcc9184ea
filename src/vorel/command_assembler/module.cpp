// corvane.compiler.command_assembler: the sequencer command records of the
// builder tool chain and their byte forms.
//
// Loading binds what the module takes from outside, the export list and the
// configuration, then creates every class in order, each base before the
// classes built on it.
#include "module.hpp"
#include "command.hpp"

CORVANE_MODULE(command_assembler, module) {
    using namespace command;
    cv::set_doc(module,
                "The sequencer command records of the builder tool chain, their byte forms and the command assembler.");
    bind_library_names(module);
    bind_exports(module);
    define_AssemblyError(module);
    define_GenTagMixin(module);
    define_config(module);
    define_CRVCommand(module);
    define_QNumber(module);
    define_QInsEnvelop(module);
    define_frame_records(module);  // QInsFrame, QInsResetF
    define_QInsMov(module);
    define_QInsWaitTrig(module);
    define_QInsIncPhase(module);
    define_QInsWait(module);
    define_jumps(module);  // QInsJump, QInsJumpWithReg, QInsJumpWithJudge
    define_QInsEnd(module);
    define_playback(module);  // QInsPlayWave, QInsPlayZero
    define_probe_records(module);  // _ProbeCommand, _QInsPWaitTrig, _QInsPTrigDelay, _QInsPJump
    define_QInsCapture(module);
    define_Assembler(module);  // last: it builds on every record
}
