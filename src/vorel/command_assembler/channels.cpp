// The channels the Assembler's operations take. Channels are the keys of the
// channel map (small integers by default), looked up as the table looks
// them up: a channel the table holds is taken, whatever its type (3.0 and
// numpy's 3 find channel 3, as they always have). One that it does not hold
// and that is of a kind no channel of the table has (a string where the
// channels are integers) would fail far from the call, or with a message
// that hides the mistake, so it is refused at the call, naming the channels
// there are. A channel of the right kind that is not in the table is left to
// the operation, which refuses it in its own way.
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

// Whether the table holds the channel; a value that cannot be a key (a
// list) is held by no table.
bool holds(const py::object& table, PyObject* channel) {
    const int found = PySequence_Contains(table.ptr(), channel);
    if (found >= 0) return found == 1;
    if (!PyErr_ExceptionMatches(PyExc_TypeError)) throw py::error_already_set();
    PyErr_Clear();
    return false;
}

}  // namespace

void check_channel(PyObject* self, const cv::Str& table_name, PyObject* channel, const ChannelArgument& argument) {
    const py::object table = table_of(self, table_name);
    if (holds(table, channel)) return;
    const std::vector<py::object> keys = keys_of(table);
    if (keys.empty()) return;
    for (const py::object& key : keys)
        if (same_kind(channel, key.ptr())) return;
    std::string allowed;
    for (const py::object& key : keys) allowed += (allowed.empty() ? "" : ", ") + cv::repr_of(key.ptr());
    cv::type_error(std::string(argument.operation) + "() argument '" + argument.name + "' must be a " +
                   argument.kind + ", one of " + allowed + ", not " + cv::repr_and_type(channel));
}

}  // namespace command::assembler
