// corvane.kelvo._optimizations: the base class BaseOptimizer and the classes that a kernel's
// default pass parameters name. They are placeholders without behaviour yet.
#include "classes.hpp"

namespace {

const char* const class_names[] = {"JumpImmOptimizer", "PlyiAmpOptimizer", "PlayDDROptimizer", "LoopOptimizer"};

}  // namespace

PYBIND11_MODULE(_optimizations, module) {
    py::object base = cv::make_class(cv::ClassSpec{"BaseOptimizer", "corvane.kelvo._optimizations", reinterpret_cast<PyObject*>(&PyType_Type), {}, {}});
    module.attr("BaseOptimizer") = base;
    py::list exported;
    exported.append("BaseOptimizer");
    for (const char* name : class_names) {
        module.attr(name) = cv::make_class(cv::ClassSpec{name, "corvane.kelvo._optimizations", reinterpret_cast<PyObject*>(&PyType_Type), {base.ptr()}, {}});
        exported.append(name);
    }
    module.attr("__all__") = exported;
}
