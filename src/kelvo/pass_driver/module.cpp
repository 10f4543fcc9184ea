// corvane.kelvo.pass_driver: one back-end pass over a parsed kernel.
#include "driver.hpp"

PYBIND11_MODULE(pass_driver, module) {
    using namespace pass_driver;
    module.doc() = "One back-end pass over a parsed kernel: rules, checkers, optimizers, translator.";
    py::list exported;
    for (const char* name : {"PassDriverBase", "PassDriver", "pass_driver"}) exported.append(name);
    module.attr("__all__") = exported;
    define_PassDriverBase(module);
    define_PassDriver(module);
    bind_pass_driver(module);
}
