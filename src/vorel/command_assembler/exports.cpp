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
    py::object exported = cv::make_list();
    for (const char* name : export_list) cv::list_append(exported, cv::make_str(name));
    cv::set_attr(module, "__all__", exported);
}

}  // namespace command
