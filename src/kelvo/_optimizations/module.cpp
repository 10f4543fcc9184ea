// corvane.kelvo._optimizations: the optimizers, the third stage of a pass.
//
// The module takes in every public name of the IR module, then creates the
// optimizer classes in their order of definition.
#include "optimizations.hpp"

PYBIND11_MODULE(_optimizations, module) {
    using namespace optimizations;
    module.doc() = "The optimizers of the kernel tool chain, the third stage of a pass over the IR list.";
    ir::import_into(module.ptr());
    py::list exported;
    for (const char* name : {"BaseOptimizer", "JumpImmOptimizer", "PlyiAmpOptimizer", "PlayDDROptimizer", "LoopOptimizer"})
        exported.append(name);
    module.attr("__all__") = exported;
    define_BaseOptimizer(module);
    define_JumpImmOptimizer(module);
    define_PlyiAmpOptimizer(module);
    define_PlayDDROptimizer(module);
    define_LoopOptimizer(module);
}
