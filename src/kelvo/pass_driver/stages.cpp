// How the driver makes and calls the objects of one stage.
#include "driver.hpp"

#include "compat.hpp"
#include "unpack.hpp"

#include <string>

namespace pass_driver {

namespace {

// Makes the objects of a stage and applies them to the IR list. Rules and the translator are
// called through StageCalls, which reads compile_params again at each call: holds() tells whether
// the kept names and values still fit, keep() gathers them anew, and keyword_table() builds a
// fresh dict for a table that keep() refuses. Checkers take no keywords and go through
// run_checker(), which splits their result into the next list and the records.
std::string callee_name(PyObject* stage, const cv::Str& method) {
    return std::string(Py_TYPE(stage)->tp_name) + "." + method.text() + "()";
}

// A new dict of the compile parameters, as `**compile_params` unpacks them,
// with `kernel` added; a table that already names `kernel` is refused, as
// Python refuses a keyword given twice.
py::object keyword_table(PyObject* stage, const cv::Str& method, const py::object& params, PyObject* kernel) {
    static const cv::Str keys("keys");
    py::object table = cv::check(PyDict_New());
    if (PyDict_Check(params.ptr())) {
        cv::check_status(PyDict_Update(table.ptr(), params.ptr()));
    } else {
        PyObject* found = nullptr;
        if (cv::check_status(cv::get_optional_attr(params.ptr(), keys.get(), &found)) == 0)
            cv::type_error(callee_name(stage, method) + " argument after ** must be a mapping, not " +
                           Py_TYPE(params.ptr())->tp_name);
        Py_DECREF(found);
        cv::check_status(PyDict_Merge(table.ptr(), params.ptr(), 1));
    }
    // Tested before the insertion below, which would silently replace an entry of that name.
    // keep() turns such a table away, so its error is raised here.
    if (cv::check_status(PyDict_Contains(table.ptr(), name::kernel.get())) == 1)
        cv::type_error(callee_name(stage, method) + " got multiple values for keyword argument 'kernel'");
    cv::check_status(PyDict_SetItem(table.ptr(), name::kernel.get(), kernel));
    return table;
}

py::object iterate(PyObject* iterable) { return cv::check(PyObject_GetIter(iterable)); }

}  // namespace

py::object stage_entry(PyObject* pass_params, const cv::Str& key) {
    return cv::check(PyObject_GetItem(pass_params, key.get()));
}

py::object optional_stage_entry(PyObject* pass_params, const cv::Str& key) {
    PyObject* found = PyObject_GetItem(pass_params, key.get());
    if (found != nullptr) return cv::check(found);
    // Only KeyError means the stage is absent. It is cleared before the null object goes back, so
    // that the caller does not go on with an exception pending.
    if (!PyErr_ExceptionMatches(PyExc_KeyError)) throw py::error_already_set();
    PyErr_Clear();
    return py::object();
}

std::vector<py::object> make_stage_objects(PyObject* classes) {
    std::vector<py::object> stages;
    py::object iterator = iterate(classes);
    while (py::object cls = cv::next_item(iterator.ptr())) stages.push_back(cv::check(PyObject_CallNoArgs(cls.ptr())));
    return stages;
}

StageCalls::StageCalls(PyObject* kernel) : kernel_(kernel) {}

py::object StageCalls::call(PyObject* stage, const cv::Str& method, PyObject* ir_list) {
    py::object bound = cv::get_attr(stage, method);
    py::object params = cv::get_attr(kernel_, name::compile_params);
    if (holds(params.ptr()) || keep(params)) {
        std::vector<PyObject*> argv;
        argv.reserve(values_.size() + 1);
        argv.push_back(ir_list);
        for (const py::object& value : values_) argv.push_back(value.ptr());
        // With compile_params {"a": 1, "b": 2}, argv is ir_list, 1, 2, kernel and names_ is ("a",
        // "b", "kernel"): one positional argument, then one value for each name in the same order.
        return cv::check(PyObject_Vectorcall(bound.ptr(), argv.data(), 1, names_.ptr()));
    }
    py::object table = keyword_table(stage, method, params, kernel_);
    py::object positional = cv::check(PyTuple_Pack(1, ir_list));
    return cv::check(PyObject_Call(bound.ptr(), positional.ptr(), table.ptr()));
}

bool StageCalls::holds(PyObject* params) const {
    // The identity test comes first: params_ is null or an exact dict, so the size is read only
    // from a dict. The 1 stands for the kernel, so two entries match three values.
    if (params != params_.ptr() || PyDict_GET_SIZE(params) + 1 != static_cast<Py_ssize_t>(values_.size())) return false;
    Py_ssize_t position = 0, index = 0;
    PyObject *key = nullptr, *value = nullptr;
    while (PyDict_Next(params, &position, &key, &value)) {
        // Identity is enough because names_ and values_ own what they compare, so no address can
        // pass to a new object. An equal but different object only costs a rebuild.
        if (key != PyTuple_GET_ITEM(names_.ptr(), index) || value != values_[static_cast<std::size_t>(index)].ptr())
            return false;
        ++index;
    }
    return true;
}

bool StageCalls::keep(const py::object& params) {
    // Dropped first, so that after any early return holds() cannot match a stale table.
    params_ = py::object();
    values_.clear();
    // Any other table is unpacked as ** unpacks it, with its refusals.
    if (!PyDict_CheckExact(params.ptr())) return false;
    const Py_ssize_t size = PyDict_GET_SIZE(params.ptr());
    py::object names = cv::check(PyTuple_New(size + 1));
    std::vector<py::object> values;
    values.reserve(static_cast<std::size_t>(size) + 1);
    Py_ssize_t position = 0, index = 0;
    PyObject *key = nullptr, *value = nullptr;
    while (PyDict_Next(params.ptr(), &position, &key, &value)) {
        if (!PyUnicode_CheckExact(key) || cv::same_name(key, name::kernel.get())) return false;
        PyTuple_SET_ITEM(names.ptr(), index++, Py_NewRef(key));
        values.push_back(cv::borrow(value));
    }
    PyTuple_SET_ITEM(names.ptr(), index, Py_NewRef(name::kernel.get()));
    values.push_back(cv::borrow(kernel_));
    // Stored only once names and values are complete, so a refusal midway leaves nothing half
    // kept.
    params_ = params;
    names_ = std::move(names);
    values_ = std::move(values);
    return true;
}

py::object run_checker(PyObject* checker, PyObject* ir_list, PyObject* errors) {
    py::object result = cv::check(PyObject_CallMethodOneArg(checker, name::check_ir.get(), ir_list));
    auto [next_list, records] = cv::unpack_pair(result.ptr());
    py::object each = iterate(records.ptr());
    while (py::object record = cv::next_item(each.ptr())) cv::check_status(PyList_Append(errors, record.ptr()));
    return next_list;
}

}  // namespace pass_driver
