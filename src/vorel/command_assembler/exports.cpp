// The export list: the whole interface that the builder module takes over.
#include "command.hpp"

namespace command {

namespace {

const char* const export_list[] = {
    "AssemblyError", "GenTagMixin",  "Assembler", "CRVCommand",  "kelvo_config", "QInsWait",     "QInsWaitTrig",
    "QInsEnd",       "QInsFrame",    "QInsEnvelop", "QInsJumpWithJudge", "QInsJump", "QInsJumpWithReg",
    "QInsCapture",   "QInsMov",      "QInsIncPhase", "QInsPlayZero", "QInsPlayWave", "QInsResetF",
};

}  // namespace

void bind_exports(py::module_& module) {
    py::list exported;
    for (const char* name : export_list) exported.append(name);
    module.attr("__all__") = exported;
}

}  // namespace command
