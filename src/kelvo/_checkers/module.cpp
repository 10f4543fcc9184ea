// corvane.kelvo._checkers: the base class BaseChecker and the classes that a kernel's
// default pass parameters name. They are placeholders without behaviour yet.
#include "classes.hpp"

namespace {

const char* const class_names[] = {"OverlapChecker", "EnvelopeChecker", "FmsiChecker", "PlyChecker", "IRNumberChecker", "TwoCapiChecker", "EmptyWtgChecker", "WaveformChecker", "ProtChecker"};

}  // namespace

PYBIND11_MODULE(_checkers, module) {
    py::object base = cv::make_class(cv::ClassSpec{"BaseChecker", "corvane.kelvo._checkers", reinterpret_cast<PyObject*>(&PyType_Type), {}, {}});
    module.attr("BaseChecker") = base;
    py::list exported;
    exported.append("BaseChecker");
    for (const char* name : class_names) {
        module.attr(name) = cv::make_class(cv::ClassSpec{name, "corvane.kelvo._checkers", reinterpret_cast<PyObject*>(&PyType_Type), {base.ptr()}, {}});
        exported.append(name);
    }
    module.attr("__all__") = exported;
}
