// The channels the Assembler's operations take. Channels are the keys of the
// channel map (small integers by default); a lookup of a value of another
// kind would quietly find or miss a channel by equality (True is 1, 3.0 is
// 3) or fail far from the call, so a channel of a kind that no channel of
// the table has is refused at the call, naming the channels there are. A
// channel of the right kind that is not in the table is left to the
// operation, which refuses it in its own way.
#include "assembler.hpp"

#include "errors.hpp"

namespace command::assembler {

namespace {

// Integers are one kind, whatever their type (int, numpy's integer
// scalars); a bool is no integer channel. Every other value is of the kind
// of its type.
bool same_kind(PyObject* channel, PyObject* key) {
    auto integer = [](PyObject* x) { return PyIndex_Check(x) && !PyBool_Check(x); };
    if (integer(key)) return integer(channel);
    return Py_TYPE(channel) == Py_TYPE(key);
}

std::vector<py::object> keys_of(const py::object& table) {
    std::vector<py::object> keys;
    py::object iterator = cv::check(PyObject_GetIter(table.ptr()));
    while (PyObject* key = PyIter_Next(iterator.ptr())) keys.push_back(cv::check(key));
    if (PyErr_Occurred()) throw py::error_already_set();
    return keys;
}

std::string repr_of(PyObject* obj) { return cv::str_of(cv::check(PyObject_Repr(obj)).ptr()); }

}  // namespace

void check_channel(PyObject* self, const cv::Str& table_name, PyObject* channel, const ChannelArgument& argument) {
    const std::vector<py::object> keys = keys_of(table_of(self, table_name));
    if (keys.empty()) return;
    for (const py::object& key : keys)
        if (same_kind(channel, key.ptr())) return;
    std::string allowed;
    for (const py::object& key : keys) allowed += (allowed.empty() ? "" : ", ") + repr_of(key.ptr());
    cv::type_error(std::string(argument.operation) + "() argument '" + argument.name + "' must be a " +
                   argument.kind + ", one of " + allowed + ", not " + repr_of(channel) + " (" +
                   Py_TYPE(channel)->tp_name + ")");
}

}  // namespace command::assembler
