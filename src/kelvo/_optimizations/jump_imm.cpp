// JumpImmOptimizer: hands on a shallow copy of the list; no IR object is
// changed, added, removed or moved.
#include "optimizations.hpp"

namespace optimizations {

namespace {

py::object jump_imm_optimize_ir(PyObject*, cv::Args& args) {
    static const cv::Signature signature("JumpImmOptimizer.optimize_ir", {"ir_list"}, 1, false);
    auto [ir_list] = args.bind_n<1>(signature);
    require_list(ir_list, "JumpImmOptimizer.optimize_ir");
    return cv::check(PyList_GetSlice(ir_list, 0, PyList_GET_SIZE(ir_list)));
}

}  // namespace

void define_JumpImmOptimizer(py::module_& module) {
    cv::set_attr(module, "JumpImmOptimizer",
                 cv::make_class(optimizer_class("JumpImmOptimizer", {cv::method<jump_imm_optimize_ir>("optimize_ir")},
                                                "Returns a shallow copy of the IR list.")));
}

}  // namespace optimizations
