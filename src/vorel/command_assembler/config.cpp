// The module's configuration table, its setter and the envelope alignment.
// This table is the command module's own: the kernel package keeps another,
// and neither sees the other's changes.
#include "command.hpp"

#include "instrument_config.hpp"

namespace command {

namespace {

// The smallest multiple of envelope_step not below nbytes, computed as
// int((nbytes + step - 1) // step * step) with Python's arithmetic, so a
// fractional count works as well.
py::object align_envelope_step(PyObject*, cv::Args& args) {
    static const cv::Signature signature("_align_envelope_step", {"nbytes"}, 1, false, false);
    auto [nbytes] = args.bind_n<1>(signature);
    py::object step = config(key::envelope_step);
    py::object one = cv::make_int(1);
    py::object padded = cv::subtract(cv::add(nbytes, step.ptr()).ptr(), one.ptr());
    py::object units = cv::floor_divide(padded.ptr(), step.ptr());
    return cv::to_int(cv::multiply(units.ptr(), step.ptr()).ptr());
}

}  // namespace

void define_config(py::module_& module) {
    cv::set_attr(module, "global_config", cv::instrument_config(library().numpy));
    cv::set_attr(module, "kelvo_config",
                 cv::function<cv::store_config>("kelvo_config", module.ptr(),
                                                "Store value under name in this module's global_config."));
    cv::set_attr(module, "_align_envelope_step",
                 cv::function<align_envelope_step>("_align_envelope_step", module.ptr()));
}

}  // namespace command
