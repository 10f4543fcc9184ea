// BaseOptimizer: the common interface of the optimizers. An optimizer is
// made with no arguments and applied once per pass through optimize_ir,
// which receives the IR list of the stage before and returns the list for
// the stage after. The base operation returns its input, so a pipeline of
// base optimizers keeps the program.
#include "optimizations.hpp"

#include <string>

namespace optimizations {

cv::ClassRef BaseOptimizer;

namespace {

py::object base_optimize_ir(PyObject*, cv::Args& args) {
    static const cv::Signature signature("BaseOptimizer.optimize_ir", {"ir_list"}, 1, false);
    auto [ir_list] = args.bind_n<1>(signature);
    require_list(ir_list, "BaseOptimizer.optimize_ir");
    return cv::borrow(ir_list);
}

}  // namespace

void require_list(PyObject* value, const char* func) {
    if (!PyList_CheckExact(value))
        cv::type_error(std::string(func) + "() argument 'ir_list' must be list, not " + Py_TYPE(value)->tp_name);
}

py::object base_init(PyObject*, cv::Args& args) {
    args.none("BaseOptimizer.__init__");
    return py::none();
}

cv::ClassSpec optimizer_class(const char* name, std::vector<cv::Member> members, const char* doc) {
    cv::ClassSpec definition{name, module_name, reinterpret_cast<PyObject*>(&PyType_Type), {BaseOptimizer},
                             std::move(members)};
    definition.doc = doc;
    return definition;
}

void define_BaseOptimizer(py::module_& module) {
    cv::ClassSpec definition{"BaseOptimizer", module_name, reinterpret_cast<PyObject*>(&PyType_Type), {},
                             {cv::method<base_init>("__init__"), cv::method<base_optimize_ir>("optimize_ir", "Optimise ir_list; returns the list for the next stage.")}};
    definition.doc = "The base of the optimizers: optimize_ir takes the IR list and returns the list for the next "
                     "stage; this one returns its input.";
    cv::define(module, BaseOptimizer, definition);
}

}  // namespace optimizations
