// Channel-name tables: trigger channels (K12MAPPING) and pulse-counter
// channels (COUNT_MAP). Both are classes that are never instantiated; their
// one member is the table DIR.
#include "ir.hpp"

#include <cstdint>
#include <string>
#include <utility>

namespace ir {

namespace {

void put(PyObject* table, const std::string& name, long long number) {
    cv::check_status(PyDict_SetItem(table, cv::make_str(name).ptr(), cv::make_int(number).ptr()));
}

// Trigger channels. The S names skip 1 and 10, so S11 follows S9 with the
// next number; the M names share the numbers 1..8 with S2..S9.
py::object trigger_names() {
    py::object table = cv::check(PyDict_New());
    for (int k = 2; k <= 9; ++k) put(table.ptr(), "S" + std::to_string(k), k - 1);
    for (int k = 11; k <= 18; ++k) put(table.ptr(), "S" + std::to_string(k), k - 2);
    for (int k = 1; k <= 18; ++k) put(table.ptr(), "FS" + std::to_string(k), k + 16);
    for (int k = 1; k <= 8; ++k) put(table.ptr(), "M" + std::to_string(k), k);
    return table;
}

// Counter channels; the name families overlap from 0, the eight-channel
// names continue after the four-channel ones.
py::object counter_names() {
    py::object table = cv::check(PyDict_New());
    const std::pair<const char*, int> fixed[] = {{"ALICE_P", 0}, {"ALICE_Z", 1}, {"BOB_P", 2}, {"BOB_Z", 3}};
    for (const auto& [name, number] : fixed) put(table.ptr(), name, number);
    for (int k = 1; k <= 4; ++k) put(table.ptr(), "CH_4_" + std::to_string(k), k - 1);
    for (int k = 1; k <= 8; ++k) put(table.ptr(), "CH_8_" + std::to_string(k), k + 3);
    for (int k = 1; k <= 8; ++k) put(table.ptr(), "T_" + std::to_string(k), k - 1);
    return table;
}

cv::ClassRef K12MAPPING;
cv::ClassRef COUNT_MAP;

void define_table(py::module_& module, cv::ClassRef& ref, const char* name, cv::ValueMaker make) {
    cv::ClassSpec definition{name, module_name, reinterpret_cast<PyObject*>(&PyType_Type), {},
                             {cv::value("DIR", make)}};
    definition.doc = class_doc(name);
    define(module, ref, definition);
}

}  // namespace

void define_K12MAPPING(py::module_& module) { define_table(module, K12MAPPING, "K12MAPPING", trigger_names); }
void define_COUNT_MAP(py::module_& module) { define_table(module, COUNT_MAP, "COUNT_MAP", counter_names); }

PyObject* trigger_table_holder() { return K12MAPPING; }

py::object counter_table() {
    static const cv::Str table_name("DIR");
    return cv::get_field(COUNT_MAP, table_name);
}

py::object channel_number(PyObject* table, PyObject* name) {
    if (PyDict_Check(table)) {
        PyObject* number = PyDict_GetItemWithError(table, name);
        if (number != nullptr) return cv::borrow(number);
        if (PyErr_Occurred()) throw py::error_already_set();
        return cv::make_int(0);
    }
    // A table a user replaced with another mapping: the same lookup.
    PyObject* number = PyObject_GetItem(table, name);
    if (number != nullptr) return cv::check(number);
    if (!PyErr_ExceptionMatches(PyExc_KeyError)) throw py::error_already_set();
    PyErr_Clear();
    return cv::make_int(0);
}

py::object counter_mask(PyObject* table, PyObject* names) {
    std::uint64_t bits = 0;
    py::object wide;  // the bits a 64-bit word cannot hold, as a Python int
    py::object names_iter = cv::check(PyObject_GetIter(names));
    while (PyObject* next = PyIter_Next(names_iter.ptr())) {
        py::object name = py::reinterpret_steal<py::object>(next);
        py::object number = channel_number(table, name.ptr());
        std::int64_t n = 0;
        if (cv::as_int64(number.ptr(), n) && n >= 0 && n < 64) {
            bits |= std::uint64_t{1} << n;
            continue;
        }
        // Only a table a user changed gets here: shift as Python does, which
        // also refuses negative and non-integer numbers as Python does.
        py::object one = cv::make_int(1);
        py::object bit = cv::check(PyNumber_Lshift(one.ptr(), number.ptr()));
        wide = wide ? cv::check(PyNumber_Or(wide.ptr(), bit.ptr())) : bit;
    }
    if (PyErr_Occurred()) throw py::error_already_set();
    py::object mask = cv::check(PyLong_FromUnsignedLongLong(bits));
    return wide ? cv::check(PyNumber_Or(mask.ptr(), wide.ptr())) : mask;
}

}  // namespace ir
