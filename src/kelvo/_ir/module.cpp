// corvane.kelvo._ir: the IR of the kernel tool chain.
//
// Loading binds the library names and the configuration, then creates every
// class in catalogue order, binding each under its name as soon as it exists;
// each base exists before the classes built on it.
#include "ir.hpp"

PYBIND11_MODULE(_ir, module) {
    using namespace ir;
    bind_library_names(module);
    define_config(module);

    define_AssemblyError(module);
    define_GenTagMixin(module);
    define_K12MAPPING(module);
    define_COUNT_MAP(module);
    define_IRBase(module);
    define_categories(module);  // PreIR ... JumpImmIR, with SimulationIR.SimIRType

    define_IRTimingPlaceholder(module);

    define_IRPlaceholder(module);

    bind_exports(module);
}
