// What the checkers take from their neighbours at load: every public name of
// the IR module, the classes the checks test against, and the error classes.
#include "checkers.hpp"

#include <utility>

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
    {IRBase, "IRBase"},
    {PreIR, "PreIR"},
    {UnfixIR, "UnfixIR"},
    {FixIR, "FixIR"},
    {OverlapIR, "OverlapIR"},
    {FakeIR, "FakeIR"},
    {LoadDDRIR, "LoadDDRIR"},
    {JumpImmIR, "JumpImmIR"},
    {IRNop, "IRNop"},
    {IRDelay, "IRDelay"},
    {IRPlayImm, "IRPlayImm"},
    {IREnvelope, "IREnvelope"},
    {IRFrame, "IRFrame"},
    {IRWaveform, "IRWaveform"},
    {IRCapture, "IRCapture"},
    {IRProt, "IRProt"},
    {IRWaitTrig, "IRWaitTrig"},
    {IRWait, "IRWait"},
    {IRFrameRst, "IRFrameRst"},
    {IRJumpInside, "IRJumpInside"},
    {IRCaseEndJump, "IRCaseEndJump"},
    {IRPlaceholder, "IRPlaceholder"},
};
static_assert(sizeof(kind_names) / sizeof(kind_names[0]) == kind_count, "every kind has its class");

PyObject* kind_classes[kind_count];
Pass* innermost = nullptr;

template <std::size_t... K>
cv::ClassTests tests_of(std::index_sequence<K...>) {
    return cv::ClassTests({kind_classes[K]...});
}

}  // namespace

Pass::Pass() : tests_(tests_of(std::make_index_sequence<kind_count>{})), outer_(innermost) { innermost = this; }

Pass::~Pass() { innermost = outer_; }

cv::ClassTests& kinds() {
    if (innermost == nullptr) cv::runtime_error("checkers: a category test outside a pass");
    return innermost->tests();
}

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
        // Kept for the life of the process, as library classes are.
        kind_classes[entry.kind] = cv::check(PyObject_GetAttrString(ir.ptr(), entry.name)).release().ptr();
    }
}

void import_errors(py::module_& module) {
    cv::set_attr(module, "copy", cv::import("copy"));
    py::object errors = cv::import("corvane.kelvo._errors");
    struct Named {
        cv::ClassRef& ref;
        const char* name;
    };
    for (Named named :
         {Named{TimingError, "TimingError"}, Named{PlayError, "PlayError"}, Named{CaptureError, "CaptureError"}}) {
        py::object cls = cv::check(PyObject_GetAttrString(errors.ptr(), named.name));
        cv::set_attr(module, named.name, cls);
        named.ref.set(std::move(cls));
    }
}

}  // namespace checkers
