// The export list. IRWaitTrig stands in it twice, as the system has always
// published it; a star-import binds each name once.
#include "ir.hpp"

namespace ir {

namespace {

// Publishes the names below as the module's `__all__` and copies the objects they name into
// another module. The two functions meet only through that attribute: bind_exports writes it, and
// import_into reads it back, so the names must be bound first and their objects must exist before
// the copy.
const char* const export_list[] = {
    "AssemblyError", "GenTagMixin", "IRBase", "PreIR", "kelvo_config", "UnfixIR", "IRFrameRst", "IRWaitTrig",
    "FixIR", "OverlapIR", "ReconstitutionIR", "IRFrame", "IREnvelope", "IRNop", "IRDelay", "IRDemodule",
    "IRWaveform", "IRFreqlist", "IRProt", "IRPth", "IRMov", "IRJmov", "IRNsw", "IRNlw", "IRPlaceholder",
    "IRTimingPlaceholder", "IRPlaycImm", "IRWaitTrig", "IRJumpImmediate", "IRPlayImm", "IRPlayContinue",
    "IRCapture", "IRWait", "IRFrameAdd", "IRAdd", "FakeIR", "IRPlayDDRImm", "IRArbWaveform", "LoadDDRIR",
    "IRWaitDDR", "IRLoadDDRImm", "SimulationIR", "IRJumpInside", "IRLoadEvent", "IRJumpEvent", "IRClearEvent",
    "IRNativeLoop", "IRJumpImmNormal", "JumpImmIR", "IRWaitPoints", "IRLoop", "IRJumpConditional",
    "IRJumpConditionalNeq", "IRTriggerConfigure", "IRTrigger", "HalfPreIR", "IRADDIM", "IRADD", "IRSHLI",
    "IRSHRI", "IRSHL", "IRSHR", "IRMatchHeader", "IRMatch", "IRMovReassign", "IRMov2Debug", "IRStartCount",
    "IRStopCount", "IRCtrd", "IRCaseEndJump", "IRCrCheck", "IRCtrdprotocol", "IRCtrd8ch", "IRClrPulse",
    "IRRdRiEdge", "IRRdPulseCnt", "IRSlcPulseCntChnl", "IRSlcTrigSrc", "IRDbg", "IRJumpConditionalLt",
    "IRJumpConditionalGt", "IRJumpConditionalLte", "IRJumpConditionalGte",
};

}  // namespace

// Follows `__all__` as it stands at the call, not the array above, so a change made to it from
// Python counts.
void import_into(PyObject* module) {
    py::object ir_module = cv::import(module_name);
    py::object exported = cv::get_attr(ir_module.ptr(), cv::Str("__all__"));
    py::object names = cv::check(PySequence_Fast(exported.ptr(), "__all__ must be a sequence"));
    for (Py_ssize_t i = 0; i < PySequence_Fast_GET_SIZE(names.ptr()); ++i) {
        // Borrowed from the sequence, which `names` keeps alive through the loop.
        PyObject* name = PySequence_Fast_GET_ITEM(names.ptr(), i);
        py::object value = cv::check(PyObject_GetAttr(ir_module.ptr(), name));
        // Replaces an attribute of the same name; the second IRWaitTrig simply sets it again.
        cv::check_status(PyObject_SetAttr(module, name, value.ptr()));
    }
}

void bind_exports(py::module_& module) {
    // Names only: bound before the objects they name exist.
    py::object exported = cv::make_list();
    // Keeps order and duplicates, so IRWaitTrig appears twice in the Python list.
    for (const char* name : export_list) cv::list_append(exported, cv::make_str(name));
    cv::set_attr(module, "__all__", exported);
}

}  // namespace ir
