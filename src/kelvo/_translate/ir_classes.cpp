// The IR classes the translators test objects against, taken from the IR
// module once when this module loads and kept for the life of the process.
#include "translate.hpp"

namespace translate {

namespace {
IRClasses classes{};
}

const IRClasses& ir() { return classes; }

void load_ir_classes() {
    py::object module = cv::import("corvane.kelvo._ir");
    auto take = [&](const char* name) { return cv::check(PyObject_GetAttrString(module.ptr(), name)).release().ptr(); };
    classes = IRClasses{
        take("IRBase"),     take("UnfixIR"),    take("JumpImmIR"),     take("IRPlaceholder"),
        take("IRNop"),      take("IRDelay"),    take("IRWait"),        take("IREnvelope"),
        take("IRWaveform"), take("IRFreqlist"), take("IRDemodule"),    take("IRArbWaveform"),
        take("IRTriggerConfigure"), take("IRPlayImm"), take("IRFrame"),
    };
}

}  // namespace translate
