// The module's global configuration table and its setter.
#include "ir.hpp"

namespace ir {

namespace {

const cv::Str global_config_name{"global_config"};

void put(PyObject* table, const char* key, py::object value) {
    cv::check_status(PyDict_SetItemString(table, key, value.ptr()));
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
    put(table.ptr(), "IRWait_overhead", cv::make_int(5));
    return table;
}

// kelvo_config(name, value): store `value` under `name` in the module's
// global_config as it is bound when called. Neither is checked or converted.
py::object kelvo_config(PyObject* module, cv::Args& args) {
    static const cv::Signature signature("kelvo_config", {"name", "value"}, 2, false, false);
    auto [name, value] = args.bind_n<2>(signature);
    py::object table = cv::get_attr(module, global_config_name);
    cv::check_status(PyObject_SetItem(table.ptr(), name, value));
    return py::none();
}

}  // namespace

void define_config(py::module_& module) {
    module.attr("global_config") = initial_config();
    module.attr("kelvo_config") = cv::function<kelvo_config>("kelvo_config", module.ptr(),
                                                               "Store value under name in global_config.");
}

}  // namespace ir
