// corvane.kelvo._translate: the translator class that a kernel's default pass
// parameters name. A placeholder without behaviour yet.
#include "classes.hpp"

PYBIND11_MODULE(_translate, module) {
    module.attr("NormalTranslator") = cv::make_class(cv::ClassSpec{
        "NormalTranslator", "corvane.kelvo._translate", reinterpret_cast<PyObject*>(&PyType_Type), {}, {}});
    py::list exported;
    exported.append("NormalTranslator");
    module.attr("__all__") = exported;
}
