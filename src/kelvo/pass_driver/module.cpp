// corvane.kelvo.pass_driver: one back-end pass over a parsed kernel.
#include "module.hpp"
#include "driver.hpp"

// Fills the module in dependency order: PassDriverBase comes first because PassDriver names it as
// its base, and the pass_driver entry comes last because it is a method object bound to the
// PassDriver class.
CORVANE_MODULE(pass_driver, module) {
    using namespace pass_driver;
    cv::set_doc(module, "One back-end pass over a parsed kernel: rules, checkers, optimizers, translator.");
    py::object exported = cv::make_list();
    for (const char* name : {"PassDriverBase", "PassDriver", "pass_driver"})
        cv::list_append(exported, cv::make_str(name));
    cv::set_attr(module, "__all__", exported);
    define_PassDriverBase(module);
    define_PassDriver(module);
    bind_pass_driver(module);
}
