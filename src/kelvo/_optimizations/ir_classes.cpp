// The IR names the optimizers use: every public name of the IR module is
// bound in this module, and the classes the optimizers test against are
// kept for the life of the process.
#include "optimizations.hpp"

namespace optimizations {

namespace {
IRClasses classes{};
}

const IRClasses& ir() { return classes; }

void load_ir_classes(py::module_& module) {
    py::object ir_module = cv::import("corvane.kelvo._ir");
    static const cv::Str all_name("__all__");
    py::object names = cv::get_attr(ir_module.ptr(), all_name);
    py::object each = cv::check(PyObject_GetIter(names.ptr()));
    while (PyObject* raw = PyIter_Next(each.ptr())) {
        py::object name = py::reinterpret_steal<py::object>(raw);
        py::object value = cv::check(PyObject_GetAttr(ir_module.ptr(), name.ptr()));
        cv::check_status(PyObject_SetAttr(module.ptr(), name.ptr(), value.ptr()));
    }
    if (PyErr_Occurred()) throw py::error_already_set();

    auto take = [&](const char* name) { return cv::check(PyObject_GetAttrString(ir_module.ptr(), name)).release().ptr(); };
    classes = IRClasses{take("UnfixIR"),   take("IRWaitTrig"), take("IRWait"),
                        take("IRDelay"),   take("LoadDDRIR"),  take("IRPlayImm"),
                        take("IRLoop"),    take("IRNativeLoop"), take("IRNop")};
}

}  // namespace optimizations
