// The standard-library names the module binds at load, and the helpers every
// IR class definition uses.
#include "ir.hpp"

#include "numpy_import.hpp"

#include <string>

namespace ir {

namespace {
// Null until bind_library_names has finished, and library() dereferences it untested, so that call
// must come before the first class definition. As a plain pointer it runs no destructor at process
// exit, when the interpreter may already be gone.
Library* loaded = nullptr;
}

// The slot names in the order of Slot.
cv::Family* const ir_family = new cv::Family(
    {"_pack_cmd", "_check_attr", "overhead", "wait_time", "mapping_target", "duration", "__str__"});

const Library& library() { return *loaded; }

void bind_library_names(py::module_& module) {
    py::object math = cv::import("math");
    py::object uuid = cv::import("uuid");
    py::object abc = cv::import("abc");
    py::object typing = cv::import("typing");
    py::object enum_module = cv::import("enum");
    py::object numpy = cv::import_numpy();

    cv::set_attr(module, "math", math);
    cv::set_attr(module, "ceil", cv::get_attr(math, "ceil"));
    cv::set_attr(module, "uuid", uuid);
    cv::set_attr(module, "abc", abc);
    for (const char* name : {"Union", "List", "Tuple", "Dict", "TYPE_CHECKING"})
        cv::set_attr(module, name, cv::get_attr(typing, name));
    cv::set_attr(module, "IntFlag", cv::get_attr(enum_module, "IntFlag"));
    cv::set_attr(module, "np", numpy);
    // The kernel class is imported only for type checkers (TYPE_CHECKING is
    // false when the program runs), so this module never loads the kernel
    // module, which loads this one.

    loaded = new Library{cv::get_attr(abc, "ABCMeta"), cv::get_attr(abc, "ABC"), cv::get_attr(enum_module, "IntFlag"),
                         numpy};
}

// Takes the metaclass from library() and stamps the family pointer that define() later compares,
// so a spec built without this helper is refused there unless it sets the same pointer.
cv::ClassSpec ir_class(const char* name, std::vector<PyObject*> bases, std::vector<cv::Member> members) {
    cv::ClassSpec definition{name, module_name, library().abc_meta.ptr(), std::move(bases), std::move(members)};
    definition.owner = GenTagMixin.type();
    definition.family = &family();
    definition.doc = class_doc(name);
    return definition;
}

// The order matters: the family test comes before anything is created, the facts go into the spec
// before the class is made from it, and the operations are recorded while cls still holds the
// class, since the final move gives it away.
void define(py::handle module, cv::ClassRef& ref, const cv::ClassSpec& definition, const ClassFacts& facts) {
    if (definition.family != &family())
        cv::runtime_error(std::string("corvane.kelvo._ir: ") + definition.name + " is no class of the IR family");
    cv::ClassSpec recorded = definition;
    recorded.data = prepare_facts(ref, definition, facts);
    py::object cls = cv::make_class(recorded);
    record_operations(ref, cls.ptr());
    cv::bind_class(module, ref, std::move(cls), definition.name);
}

// Returns an owned reference to the entry, or to fallback when the key is absent. A null fallback
// gives an empty object, which param_in uses to detect a missing key.
py::object table_entry(PyObject* table, PyObject* key, PyObject* fallback) {
    if (PyDict_Check(table)) {
        // This lookup bypasses __missing__, so a defaultdict yields the fallback and gains no
        // entry.
        PyObject* found = PyDict_GetItemWithError(table, key);
        if (found != nullptr) return cv::borrow(found);
        // Null with an error set means the lookup itself failed, for instance on an unhashable
        // key; that must not pass for a missing entry.
        if (PyErr_Occurred()) throw py::error_already_set();
        return cv::borrow(fallback);
    }
    PyObject* found = PyObject_GetItem(table, key);
    if (found != nullptr) return cv::check(found);
    // Only KeyError counts as absent; other exceptions from a custom mapping reach the caller.
    if (!PyErr_ExceptionMatches(PyExc_KeyError)) throw py::error_already_set();
    PyErr_Clear();
    return cv::borrow(fallback);
}

py::object compile_param(PyObject* self, const cv::Str& key, PyObject* fallback) {
    return compile_param(self, key.get(), fallback);
}

namespace {

// The key serves only the error message. A missing kernel raises even where the caller supplied a
// fallback.
py::object compile_params_of(PyObject* self, PyObject* key) {
    py::object kernel = cv::get_field(self, field::kernel);
    if (kernel.is_none())
        cv::attribute_error(std::string(Py_TYPE(self)->tp_name) + " has no kernel: compile parameter '" +
                            cv::str_of(key) + "' cannot be read");
    return cv::get_field(kernel.ptr(), field::compile_params);
}

// A table that holds the key (the usual case) needs no fallback object.
double param_in(PyObject* table, PyObject* key, double fallback) {
    // Only absence selects the fallback: a stored 0 gives 0.0, and a stored None goes to
    // to_double.
    py::object value = table_entry(table, key, nullptr);
    return value ? cv::to_double(value.ptr()) : fallback;
}

}  // namespace

py::object compile_param(PyObject* self, PyObject* key, PyObject* fallback) {
    py::object table = compile_params_of(self, key);
    return table_entry(table.ptr(), key, fallback);
}

double compile_param(PyObject* self, const cv::Str& key, double fallback) {
    py::object table = compile_params_of(self, key.get());
    return param_in(table.ptr(), key.get(), fallback);
}

// Fetches the table once for several get calls; first merely names the parameter in the error
// raised without a kernel.
CompileParams::CompileParams(PyObject* self, const cv::Str& first) : table_(compile_params_of(self, first.get())) {}

double CompileParams::get(const cv::Str& key, double fallback) const { return param_in(table_.ptr(), key.get(), fallback); }

py::object stored_wait_time(PyObject* self) { return cv::get_field(self, field::wait_time_store); }

// Changes only the stored field: after wait_time = 9 an IRMatchHeader holds 9 here but still reads
// 5.
void store_wait_time(PyObject* self, PyObject* value) { cv::set_field(self, field::wait_time_store, value); }

// _check_attr must run first because it fills the address field that _pack_cmd writes; in
// IRJumpInside, jumpaddr would otherwise still be its initial 0. Both slots are dereferenced
// untested, so facts must hold both operations.
py::object own_text_of(PyObject* ir, const ClassFacts& facts) {
    const cv::Member* check_attr = facts.operations[Slot::check_attr];
    const cv::Member* pack_cmd = facts.operations[Slot::pack_cmd];
    cv::Args none_for_check(nullptr, 0, nullptr, 0, check_attr->signature);
    check_attr->method(ir, none_for_check);
    cv::Args none_for_text(nullptr, 0, nullptr, 0, pack_cmd->signature);
    return pack_cmd->method(ir, none_for_text);
}

// Tries the direct check-and-pack route first, then the class's own __str__ implementation, and
// leaves everything else to Python's str().
py::object text_of(PyObject* ir) {
    if (const ClassFacts* facts = own_text(ir)) return own_text_of(ir, *facts);
    const cv::Member* own = own_operation(ir, Slot::text);
    if (own != nullptr && own->kind == cv::Member::Kind::method) {
        cv::Args none(nullptr, 0, nullptr);
        py::object text = own->method(ir, none);
        // As str() refuses it: a replaced _pack_cmd may return anything.
        if (!PyUnicode_Check(text.ptr()))
            cv::type_error(std::string("__str__ returned non-string (type ") + Py_TYPE(text.ptr())->tp_name + ")");
        return text;
    }
    return cv::check(PyObject_Str(ir));
}

}  // namespace ir
