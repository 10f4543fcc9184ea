// The module's configuration table, its setter and the envelope alignment.
// This table is the command module's own: the kernel package keeps another,
// and neither sees the other's changes.
#include "command.hpp"

namespace command {

namespace {

const cv::Str global_config_name{"global_config"};

void put(PyObject* table, const char* name, py::object value) {
    cv::check_status(PyDict_SetItemString(table, name, value.ptr()));
}

py::object initial_config() {
    py::object numpy = library().numpy;
    py::object int16 = numpy.attr("int16");
    py::list head;
    for (int word : {2, 0, 0, 4096, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}) head.append(word);

    py::object table = cv::check(PyDict_New());
    put(table.ptr(), "play_zero_step", cv::make_int(32));
    put(table.ptr(), "OUTSrate", py::float_(8e9));
    put(table.ptr(), "capture_step", py::float_(1.6e-08));
    put(table.ptr(), "max_capture_width", py::float_(2.048e-06));
    put(table.ptr(), "envelope_dtype", int16);
    put(table.ptr(), "envelope_step", cv::make_int(64));
    put(table.ptr(), "envelope_quant", cv::make_int(16383));
    put(table.ptr(), "envelope_cache", cv::make_int(204800));
    put(table.ptr(), "envelope_head", numpy.attr("array")(head, py::arg("dtype") = int16));
    return table;
}

// kelvo_config(name, value): global_config[name] = value, unchecked.
py::object kelvo_config(PyObject*, cv::Args& args) {
    static const cv::Signature signature("kelvo_config", {"name", "value"}, 2, false, false);
    auto [name, value] = args.bind_n<2>(signature);
    py::object table = cv::get_attr(module(), global_config_name);
    cv::check_status(PyObject_SetItem(table.ptr(), name, value));
    return py::none();
}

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
    module.attr("global_config") = initial_config();
    module.attr("kelvo_config") = cv::function<kelvo_config>("kelvo_config", module.ptr(),
                                                               "Store value under name in this module's global_config.");
    module.attr("_align_envelope_step") = cv::function<align_envelope_step>("_align_envelope_step", module.ptr());
}

}  // namespace command
