// What the checkers take from their neighbours at load: every public name of
// the IR module, the classes the checks test against, and the error classes.
#include "checkers.hpp"

namespace checkers {

cv::ClassRef TimingError;
cv::ClassRef PlayError;
cv::ClassRef CaptureError;

namespace {

struct KindName {
    Kind kind;
    const char* name;
};

const KindName kind_names[] = {
    {IRBase, "IRBase"},         {PreIR, "PreIR"},           {UnfixIR, "UnfixIR"},
    {FixIR, "FixIR"},           {OverlapIR, "OverlapIR"},   {FakeIR, "FakeIR"},
    {LoadDDRIR, "LoadDDRIR"},   {JumpImmIR, "JumpImmIR"},   {IRNop, "IRNop"},
    {IRDelay, "IRDelay"},       {IRPlayImm, "IRPlayImm"},   {IREnvelope, "IREnvelope"},
    {IRFrame, "IRFrame"},       {IRWaveform, "IRWaveform"}, {IRCapture, "IRCapture"},
    {IRProt, "IRProt"},         {IRWaitTrig, "IRWaitTrig"}, {IRWait, "IRWait"},
    {IRFrameRst, "IRFrameRst"}, {IRJumpInside, "IRJumpInside"}, {IRCaseEndJump, "IRCaseEndJump"},
    {IRPlaceholder, "IRPlaceholder"},
};
static_assert(sizeof(kind_names) / sizeof(kind_names[0]) == kind_count, "every kind has its class");

}  // namespace

cv::ClassTests& kinds() {
    static auto* tests = new cv::ClassTests();
    return *tests;
}

void start_pass() { kinds().refresh(); }

void import_ir(py::module_& module) {
    py::object ir = cv::import("corvane.kelvo._ir");
    // As a star import: each name of the export list once, in its order.
    py::object names = cv::get_attr(ir.ptr(), cv::Str("__all__"));
    py::object iterator = cv::check(PyObject_GetIter(names.ptr()));
    while (PyObject* raw = PyIter_Next(iterator.ptr())) {
        py::object name = cv::check(raw);
        py::object value = cv::check(PyObject_GetAttr(ir.ptr(), name.ptr()));
        cv::check_status(PyObject_SetAttr(module.ptr(), name.ptr(), value.ptr()));
    }
    if (PyErr_Occurred()) throw py::error_already_set();

    for (const KindName& entry : kind_names) {
        // Library classes live for the process, so the table may borrow them.
        py::object cls = cv::check(PyObject_GetAttrString(ir.ptr(), entry.name));
        kinds().set(entry.kind, cls.ptr());
    }
    start_pass();
}

void import_errors(py::module_& module) {
    module.attr("copy") = cv::import("copy");
    py::object errors = cv::import("corvane.kelvo._errors");
    struct Named {
        cv::ClassRef& ref;
        const char* name;
    };
    for (Named named : {Named{TimingError, "TimingError"}, Named{PlayError, "PlayError"},
                        Named{CaptureError, "CaptureError"}}) {
        py::object cls = cv::check(PyObject_GetAttrString(errors.ptr(), named.name));
        module.attr(named.name) = cls;
        named.ref.set(std::move(cls));
    }
}

}  // namespace checkers
