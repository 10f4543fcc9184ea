// corvane.kelvo._checkers: the base class BaseChecker and the checker
// classes that a kernel's default pass parameters name. These find nothing
// yet: check_ir returns the list and no error record.
#include "classes.hpp"

namespace {

const char* const class_names[] = {"OverlapChecker",  "EnvelopeChecker", "FmsiChecker",
                                   "PlyChecker",      "IRNumberChecker", "TwoCapiChecker",
                                   "EmptyWtgChecker", "WaveformChecker", "ProtChecker"};

py::object check_ir(PyObject*, cv::Args& args) {
    static const cv::Signature signature("BaseChecker.check_ir", {"ir_list"}, 1, false);
    auto [ir_list] = args.bind_n<1>(signature);
    py::object records = cv::check(PyList_New(0));
    return cv::check(PyTuple_Pack(2, ir_list, records.ptr()));
}

}  // namespace

PYBIND11_MODULE(_checkers, module) {
    PyObject* type = reinterpret_cast<PyObject*>(&PyType_Type);
    py::object base = cv::make_class(cv::ClassSpec{"BaseChecker", "corvane.kelvo._checkers", type, {},
                                                   {cv::method<check_ir>("check_ir")}});
    module.attr("BaseChecker") = base;
    py::list exported;
    exported.append("BaseChecker");
    for (const char* name : class_names) {
        module.attr(name) = cv::make_class(cv::ClassSpec{name, "corvane.kelvo._checkers", type, {base.ptr()}, {}});
        exported.append(name);
    }
    module.attr("__all__") = exported;
}
