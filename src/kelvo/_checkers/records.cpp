// Error records and the argument checks every module function shares.
//
// A record is a list of six items: message, previous item, offending item,
// next item, error class and error code. The neighbours come from the list
// that holds the offending item (the top-level list or one block's ir_sub).
#include "checkers.hpp"

namespace checkers {

// Validates arguments and builds the error records that the checks report through. The argument
// helpers raise on a wrong type and otherwise hand back the same borrowed pointer or a converted
// index, so callers can use the unchecked list macros afterwards. Text given as C strings is
// turned into Python strings first, and both append_record forms end in the one that takes
// objects; append_error exposes that one to Python.
PyObject* list_arg(PyObject* value, const char* func, const char* name) {
    if (!PyList_Check(value))
        cv::type_error(std::string(func) + "() argument '" + name + "' must be list, not " + Py_TYPE(value)->tp_name);
    return value;
}

Py_ssize_t index_arg(PyObject* value, const char* func, const char* name) {
    if (!PyLong_Check(value))
        cv::type_error(std::string(func) + "() argument '" + name + "' must be int, not " + Py_TYPE(value)->tp_name);
    int overflow = 0;
    long long index = PyLong_AsLongLongAndOverflow(value, &overflow);
    // -1 is also a valid conversion result, so the error indicator decides. On overflow the call
    // returns -1 without setting an exception, and the code goes on to the overflow tests below.
    if (index == -1 && PyErr_Occurred()) throw py::error_already_set();
    // A position no list reaches is as good as the largest one.
    if (overflow > 0 || index > PY_SSIZE_T_MAX) return PY_SSIZE_T_MAX;
    if (overflow < 0 || index < 0)
        cv::raise(PyExc_IndexError, std::string(func) + "() argument '" + name + "' must not be negative");
    return static_cast<Py_ssize_t>(index);
}

PyObject* text_arg(PyObject* value, const char* func, const char* name) {
    if (!PyUnicode_Check(value))
        cv::type_error(std::string(func) + "() argument '" + name + "' must be str, not " + Py_TYPE(value)->tp_name);
    return value;
}

// Returns an owned reference, which keeps the block alive while it is walked even if the head's
// attribute is replaced. The list test is what permits PyList_GET_SIZE on the result.
py::object members_of(PyObject* head) {
    py::object members = cv::get_attr(head, ir::field::ir_sub);
    if (!PyList_Check(members.ptr()))
        cv::type_error(std::string("ir_sub of ") + Py_TYPE(head)->tp_name + " must be a list, not " +
                       Py_TYPE(members.ptr())->tp_name);
    return members;
}

// The comparison returns -1 when it fails, so the status is checked before it is compared with 1;
// otherwise an error would read as false.
bool greater(PyObject* a, PyObject* b) { return cv::check_status(PyObject_RichCompareBool(a, b, Py_GT)) == 1; }
bool less(PyObject* a, PyObject* b) { return cv::check_status(PyObject_RichCompareBool(a, b, Py_LT)) == 1; }

py::object new_list() { return cv::check(PyList_New(0)); }

py::object result_pair(PyObject* ir_list, PyObject* error) { return cv::check(PyTuple_Pack(2, ir_list, error)); }

// Copies the list but shares its items: changing the copy's length leaves the original alone,
// changing an item shows in both.
py::object shallow_copy(PyObject* ir_list) { return cv::check(PyList_GetSlice(ir_list, 0, PyList_GET_SIZE(ir_list))); }

void append_record(PyObject* ir_list, Py_ssize_t index, PyObject* error, PyObject* msg, PyObject* error_type,
                   PyObject* error_code) {
    const Py_ssize_t size = PyList_GET_SIZE(ir_list);
    // An index at or past the end adds nothing and raises nothing, which also covers an empty
    // list. Callers that want an error must test the index themselves, as check_ply does.
    if (index >= size) return;
    // A missing neighbour becomes None. In a list of three, index 0 gives None and item 1, index 2
    // gives item 1 and None; a single item has None on both sides.
    PyObject* previous = index == 0 ? Py_None : PyList_GET_ITEM(ir_list, index - 1);
    PyObject* next = index == size - 1 ? Py_None : PyList_GET_ITEM(ir_list, index + 1);
    PyObject* const fields[] = {msg, previous, PyList_GET_ITEM(ir_list, index), next, error_type, error_code};
    py::object record = cv::check(PyList_New(6));
    // PyList_SET_ITEM takes over a reference, while the entries of fields are borrowed, so each
    // needs a new one.
    for (Py_ssize_t i = 0; i < 6; ++i) PyList_SET_ITEM(record.ptr(), i, Py_NewRef(fields[i]));
    cv::check_status(PyList_Append(error, record.ptr()));
}

void append_record(PyObject* ir_list, Py_ssize_t index, PyObject* error, const char* msg, PyObject* error_type,
                   const char* error_code) {
    py::object msg_text = cv::make_str(msg);
    py::object code_text = cv::make_str(error_code);
    append_record(ir_list, index, error, msg_text.ptr(), error_type, code_text.ptr());
}

namespace {

py::object append_error(PyObject*, cv::Args& args) {
    static const cv::Signature sig("append_error",
                                   {"index", "ir_list", "error", "msg", "error_type", "error_code='0x1000'"}, 5, false,
                                   false);
    auto [index, ir_list, error, msg, error_type, error_code] = args.bind_n<6>(sig);
    list_arg(ir_list, sig.func, "ir_list");
    list_arg(error, sig.func, "error");
    Py_ssize_t position = index_arg(index, sig.func, "index");
    // The code is the only optional argument and arrives as null when left out. The default is
    // built as an owned object so that it outlives the append call.
    py::object code = error_code != nullptr ? cv::borrow(error_code) : cv::make_str(default_code);
    append_record(ir_list, position, error, msg, error_type, code.ptr());
    return cv::borrow(error);
}

}  // namespace

void define_append_error(py::module_& module) {
    define_function<append_error>(module, "append_error",
                                  "Append the error record of the item at index of ir_list to error and return error.");
}

}  // namespace checkers
