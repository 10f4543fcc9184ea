// QNumber: a mutable box around one number (a channel delay), read only when
// a record that holds it is packed. It converts to int, float, text and truth
// and has no arithmetic, ordering or value equality, so every use has to take
// its number explicitly, at the moment it needs it.
#include "command.hpp"

namespace command {

cv::ClassRef QNumber;

namespace {

py::object value_of(PyObject* self) { return cv::get_attr(self, field::value); }

py::object qnumber_init(PyObject* self, cv::Args& args) {
    args.none("QNumber.__init__");
    cv::set_attr(self, field::value, cv::make_int(0));
    return py::none();
}

py::object qnumber_int(PyObject* self, cv::Args& args) {
    args.none("__int__");
    return cv::to_int(value_of(self).ptr());
}

py::object qnumber_float(PyObject* self, cv::Args& args) {
    args.none("__float__");
    return cv::check(PyNumber_Float(value_of(self).ptr()));
}

py::object qnumber_str(PyObject* self, cv::Args& args) {
    args.none("__str__");
    return cv::check(PyObject_Str(value_of(self).ptr()));
}

py::object qnumber_bool(PyObject* self, cv::Args& args) {
    args.none("__bool__");
    return cv::make_bool(cv::is_true(value_of(self).ptr()));
}

py::object qnumber_repr(PyObject* self, cv::Args& args) {
    args.none("__repr__");
    cv::Text text;
    text.add(Py_TYPE(self)->tp_name).add("(").add(cv::check(PyObject_Str(value_of(self).ptr()))).add(")");
    return text.result();
}

}  // namespace

void define_QNumber(py::module_& module) {
    cv::ClassSpec definition{
        "QNumber",
        module_name,
        reinterpret_cast<PyObject*>(&PyType_Type),
        {},
        {
            cv::method<qnumber_init>("__init__"),
            cv::method<qnumber_int>("__int__", "The number as an int."),
            cv::method<qnumber_float>("__float__", "The number as a float."),
            cv::method<qnumber_str>("__str__", "The number's text."),
            cv::method<qnumber_bool>("__bool__", "Whether the number is non-zero."),
            cv::method<qnumber_repr>("__repr__", "\"QNumber(<number>)\", the class name and the number's text."),
        }};
    definition.doc = "A mutable number box: `value` (0 when made) is read each time the box is converted.";
    cv::define(module, QNumber, definition);
}

}  // namespace command
