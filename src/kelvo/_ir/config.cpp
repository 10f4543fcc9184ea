// The module's global configuration table and its setter.
#include "ir.hpp"

#include "instrument_config.hpp"

namespace ir {

namespace {

// The instrument constants, and the cost of a wait that the IR reads here.
py::object initial_config() {
    py::object table = cv::instrument_config(library().numpy);
    cv::check_status(PyDict_SetItemString(table.ptr(), "IRWait_overhead", cv::make_int(5).ptr()));
    return table;
}

}  // namespace

void define_config(py::module_& module) {
    cv::set_attr(module, "global_config", initial_config());
    cv::set_attr(
        module, "kelvo_config",
        cv::function<cv::store_config>("kelvo_config", module.ptr(), "Store value under name in global_config."));
}

}  // namespace ir
