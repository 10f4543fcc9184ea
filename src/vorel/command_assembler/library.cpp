// What the module takes from outside, bound at load, and the helpers every
// record class definition uses.
#include "command.hpp"
#include "packing.hpp"

#include "errors.hpp"
#include "numpy_import.hpp"
#include "waveforms.hpp"

#include <cmath>
#include <string_view>

namespace command {

namespace {
Library* loaded = nullptr;
PyObject* this_module = nullptr;
const cv::Str global_config_name{"global_config"};
}  // namespace

cv::Family& family() {
    static auto* records = new cv::Family({"_check_attr", "_pack_cmd", "overhead"});
    return *records;
}

const Library& library() { return *loaded; }

PyObject* module() { return this_module; }

// Read for nearly every record packed, so the dicts are read directly where
// that gives what the lookups give: a module's attribute is the entry of its
// dict (the plain module type has no attribute of that name), a plain dict's item
// its entry; anything else, and a missing entry, takes the general lookup.
py::object config(const cv::Str& name) {
    if (PyObject* value = plain_config(name)) return cv::borrow(value);
    py::object held = cv::get_attr(this_module, global_config_name);
    return cv::check(PyObject_GetItem(held.ptr(), name.get()));
}

py::object plain_int16_bytes(PyObject* array) {
    if (Py_TYPE(array) != reinterpret_cast<PyTypeObject*>(library().ndarray.ptr())) return py::object();
    Py_buffer view{};
    if (PyObject_GetBuffer(array, &view, PyBUF_C_CONTIGUOUS | PyBUF_FORMAT) < 0) {
        PyErr_Clear();  // not one block: numpy makes one
        return py::object();
    }
    py::object bytes;
    if (view.itemsize == 2 && view.format != nullptr && std::string_view(view.format) == "h")
        bytes = py::reinterpret_steal<py::object>(PyBytes_FromStringAndSize(static_cast<char*>(view.buf), view.len));
    PyBuffer_Release(&view);
    if (!bytes && PyErr_Occurred()) throw py::error_already_set();
    return bytes;
}

double config_double(const cv::Str& name) { return cv::to_double(config(name).ptr()); }

PyObject* plain_config(const cv::Str& name) {
    if (Py_TYPE(this_module) != &PyModule_Type) return nullptr;
    PyObject* table = PyDict_GetItemWithError(PyModule_GetDict(this_module), global_config_name.get());  // borrowed
    if (table == nullptr || !PyDict_CheckExact(table)) {
        if (PyErr_Occurred()) throw py::error_already_set();
        return nullptr;
    }
    PyObject* value = PyDict_GetItemWithError(table, name.get());  // borrowed
    if (value == nullptr && PyErr_Occurred()) throw py::error_already_set();
    return value;
}

void raise_assembly_error(const std::string& message) { cv::raise(AssemblyError, message); }

// numpy is required (see numpy_import.hpp). The waveform package is
// optional: an import failure leaves HAS_WAVEFORM false and `wf` unbound;
// any other error raised while it loads stops the loading of this module.
void bind_library_names(py::module_& module) {
    this_module = module.ptr();
    py::object numpy = cv::import_numpy();
    py::object struct_module = cv::import("struct");
    cv::set_attr(module, "np", numpy);

    cv::bind_waveforms(module);

    py::object int16 = cv::numpy_attr(numpy, "int16");
    py::object int16_dtype = numpy.is_none() ? py::none() : cv::call_method(numpy, "dtype", {int16});
    loaded = new Library{numpy, cv::numpy_attr(numpy, "uint32"), cv::numpy_attr(numpy, "ndarray"),
                         cv::get_attr(struct_module, "error"), int16, int16_dtype};
}

cv::RecordSpec record_class(const char* name, std::vector<PyObject*> bases, std::vector<cv::RecordField> fields,
                            std::vector<cv::Member> members, const char* doc) {
    cv::ClassSpec definition{name, module_name, reinterpret_cast<PyObject*>(&PyType_Type), std::move(bases),
                             std::move(members)};
    // Descriptors of a root class accept any object (the class does not
    // exist yet); those of its subclasses accept instances of the root.
    if (!definition.bases.empty()) {
        PyObject* root = definition.bases.front();
        auto* root_type = reinterpret_cast<PyTypeObject*>(root);
        PyObject* mro = root_type->tp_mro;
        // The root is the last class before object in the first base's order.
        Py_ssize_t last = PyTuple_GET_SIZE(mro) - 2;
        definition.owner = reinterpret_cast<PyTypeObject*>(PyTuple_GET_ITEM(mro, last >= 0 ? last : 0));
    }
    definition.family = &family();
    definition.doc = doc;
    return cv::RecordSpec{std::move(definition), std::move(fields)};
}

cv::RecordSpec with_native_forms(cv::RecordSpec record, const NativeForms& forms) {
    record.cls.data = &forms;
    return record;
}

void PlainConfig::refresh() {
    const auto plain = [](PyObject* value) {
        Number number;
        number.plain = plain_double(value, number.value);
        return number;
    };
    rate = plain(plain_config(key::OUTSrate));
    play_zero_step = plain(plain_config(key::play_zero_step));
    PyObject* step = plain_config(key::envelope_step);
    envelope_step = plain(step);
    // A larger int is not exactly a double: Python divides by the int itself.
    constexpr double exact = 4503599627370496.0;  // 2**52
    if (envelope_step.plain && PyLong_CheckExact(step) && std::fabs(envelope_step.value) > exact)
        envelope_step.plain = false;
}

std::string class_name(PyObject* record) { return Py_TYPE(record)->tp_name; }

py::object drive_cmd(long long opcode, PyObject* reg_addr, PyObject* value, PyObject* index, PyObject* amp,
                     PyObject* freq_word, PyObject* phase_word) {
    py::object zero = cv::make_int(0);
    py::object list = cv::check(PyList_New(9));
    PyObject* items[9] = {nullptr, reg_addr, value, index, amp, nullptr, nullptr, freq_word, phase_word};
    PyList_SET_ITEM(list.ptr(), 0, cv::make_int(opcode).release().ptr());
    for (Py_ssize_t i = 1; i < 9; ++i) PyList_SET_ITEM(list.ptr(), i, Py_NewRef(items[i] ? items[i] : zero.ptr()));
    return list;
}

py::object frame_address(PyObject* self, long long offset) {
    py::object frame_idx = cv::get_attr(self, field::frame_idx);
    py::object base = cv::multiply(frame_idx.ptr(), cv::make_int(4).ptr());
    if (offset == 0) return base;
    return cv::add(base.ptr(), cv::make_int(offset).ptr());
}

bool plain_frame_address(const RecordData& self, std::uint64_t offset, std::uint64_t& out) {
    std::uint64_t frame_idx = 0;
    if (!plain_uint(self.get(field::frame_idx), frame_idx) || frame_idx > 0xFFFFFFFFull) return false;
    out = frame_idx * 4 + offset;
    return true;
}

py::object int_list(std::initializer_list<long long> values) {
    py::object list = cv::check(PyList_New(static_cast<Py_ssize_t>(values.size())));
    Py_ssize_t i = 0;
    for (long long value : values) PyList_SET_ITEM(list.ptr(), i++, cv::make_int(value).release().ptr());
    return list;
}

}  // namespace command
