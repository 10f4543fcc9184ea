// How the driver makes and calls the objects of one stage.
#include "driver.hpp"

#include "compat.hpp"
#include "unpack.hpp"

#include <string>

namespace pass_driver {

namespace {

std::string callee_name(PyObject* stage, const cv::Str& method) {
    return std::string(Py_TYPE(stage)->tp_name) + "." + method.text() + "()";
}

// A new dict of the compile parameters, as `**compile_params` unpacks them,
// with `kernel` added; a table that already names `kernel` is refused, as
// Python refuses a keyword given twice.
py::object keyword_table(PyObject* stage, const cv::Str& method, PyObject* kernel) {
    static const cv::Str keys("keys");
    py::object params = cv::get_attr(kernel, name::compile_params);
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

py::object call_with_params(PyObject* stage, const cv::Str& method, PyObject* ir_list, PyObject* kernel) {
    py::object bound = cv::get_attr(stage, method);
    py::object table = keyword_table(stage, method, kernel);
    py::object positional = cv::check(PyTuple_Pack(1, ir_list));
    return cv::check(PyObject_Call(bound.ptr(), positional.ptr(), table.ptr()));
}

py::object run_checker(PyObject* checker, PyObject* ir_list, PyObject* errors) {
    py::object result = cv::check(PyObject_CallMethodOneArg(checker, name::check_ir.get(), ir_list));
    auto [next_list, records] = cv::unpack_pair(result.ptr());
    py::object each = iterate(records.ptr());
    while (py::object record = cv::next_item(each.ptr())) cv::check_status(PyList_Append(errors, record.ptr()));
    return next_list;
}

}  // namespace pass_driver
