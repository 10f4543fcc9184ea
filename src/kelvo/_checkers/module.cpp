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
    module.doc() = "Checkers of the kernel tool chain (placeholders that find nothing yet).";
    PyObject* type = reinterpret_cast<PyObject*>(&PyType_Type);
    cv::ClassSpec base_spec{"BaseChecker", "corvane.kelvo._checkers", type, {},
                                                   {cv::method<check_ir>("check_ir", "Return the list and the error records found (none yet).")}};
    base_spec.doc = "Base of the checkers: check_ir(ir_list) returns the list and its error records.";
    py::object base = cv::make_class(base_spec);
    module.attr("BaseChecker") = base;
    py::list exported;
    exported.append("BaseChecker");
    for (const char* name : class_names) {
        cv::ClassSpec spec{name, "corvane.kelvo._checkers", type, {base.ptr()}, {}};
        spec.doc = "A checker of the default pass; it finds nothing yet.";
        module.attr(name) = cv::make_class(spec);
        exported.append(name);
    }
    module.attr("__all__") = exported;
}
