/*
 * Builds the default constants as a new dict and changes single entries of a module's
 * global_config. The two functions meet only through that module attribute: whoever sets up the
 * module has to store a table there before store_config can find it.
 */
#include "instrument_config.hpp"

#include "classes.hpp"
#include "errors.hpp"
#include "numerics.hpp"
#include "numpy_import.hpp"

namespace cv {

namespace {

const Str global_config_name{"global_config"};

// The dict takes its own reference to the value; the one held by the parameter is dropped on
// return.
void put(PyObject* table, const char* key, py::object value) {
    check_status(PyDict_SetItemString(table, key, value.ptr()));
}

}  // namespace

// Each call makes a separate dict and head list, so a change to one table does not reach another.
// With numpy None, envelope_head is None instead of an array.
py::object instrument_config(py::handle numpy) {
    py::object int16 = numpy_attr(borrow(numpy.ptr()), "int16");
    py::object head = make_list();
    for (int word : {2, 0, 0, 4096, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}) list_append(head, make_int(word));

    py::object table = check(PyDict_New());
    put(table.ptr(), "play_zero_step", make_int(32));
    put(table.ptr(), "OUTSrate", make_float(8e9));
    put(table.ptr(), "capture_step", make_float(1.6e-08));
    put(table.ptr(), "max_capture_width", make_float(2.048e-06));
    put(table.ptr(), "envelope_dtype", int16);
    put(table.ptr(), "envelope_step", make_int(64));
    put(table.ptr(), "envelope_quant", make_int(16383));
    put(table.ptr(), "envelope_cache", make_int(204800));
    if (numpy.is_none()) put(table.ptr(), "envelope_head", py::none());
    else put(table.ptr(), "envelope_head", call_method(numpy, "array", {head}, {{"dtype", int16}}));
    return table;
}

const Signature store_config_params("kelvo_config", {"name", "value"}, 2, false, false);

py::object store_config(PyObject* module, Args& args) {
    auto [name, value] = args.bind_n<2>(store_config_params);
    // The table is looked up on every call, so a global_config rebound in the module is the one
    // changed. PyObject_SetItem accepts any mapping, not just a dict.
    py::object table = get_attr(module, global_config_name);
    check_status(PyObject_SetItem(table.ptr(), name, value));
    return py::none();
}

}  // namespace cv
