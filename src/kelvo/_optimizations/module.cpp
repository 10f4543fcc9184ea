// corvane.kelvo._optimizations: the optimizers, the third stage of a pass.
//
// The module takes in every public name of the IR module, then creates the
// optimizer classes in their order of definition.
#include "module.hpp"
#include "optimizations.hpp"

CORVANE_MODULE(_optimizations, module) {
    using namespace optimizations;
    cv::set_doc(module, "The optimizers of the kernel tool chain, the third stage of a pass over the IR list.");
    ir::import_into(module.ptr());
    py::object exported = cv::make_list();
    for (const char* name :
         {"BaseOptimizer", "JumpImmOptimizer", "PlyiAmpOptimizer", "PlayDDROptimizer", "LoopOptimizer"})
        cv::list_append(exported, cv::make_str(name));
    cv::set_attr(module, "__all__", exported);
    define_BaseOptimizer(module);
    define_JumpImmOptimizer(module);
    define_PlyiAmpOptimizer(module);
    define_PlayDDROptimizer(module);
    define_LoopOptimizer(module);
}
