// corvane.kelvo._rules: the base class BaseRule and the classes that a kernel's
// default pass parameters name. They are placeholders without behaviour yet.
#include "classes.hpp"

namespace {

const char* const class_names[] = {"KernelRule", "TrigWitiRule", "SelectJumpTypeRule", "EnvelopeRule", "PreConfigRule", "WitiRule", "WtgAlign", "BranchRule", "PlayDDRRule", "TimingRule", "AddJumpRule"};

}  // namespace

PYBIND11_MODULE(_rules, module) {
    py::object base = cv::make_class(cv::ClassSpec{"BaseRule", "corvane.kelvo._rules", reinterpret_cast<PyObject*>(&PyType_Type), {}, {}});
    module.attr("BaseRule") = base;
    py::list exported;
    exported.append("BaseRule");
    for (const char* name : class_names) {
        module.attr(name) = cv::make_class(cv::ClassSpec{name, "corvane.kelvo._rules", reinterpret_cast<PyObject*>(&PyType_Type), {base.ptr()}, {}});
        exported.append(name);
    }
    module.attr("__all__") = exported;
}
