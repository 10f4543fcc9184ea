// The library objects the kernel module binds at load, and the helpers of
// kernel.hpp for fields, nodes and dispatch.
#include "kernel.hpp"

#include "compat.hpp"

#include <cstdint>
#include <utility>
#include <vector>

namespace kernel {

namespace {

Library* loaded = nullptr;
PyObject* module_dict = nullptr;

const cv::Str visit_name{"visit"};
const cv::Str append_name{"append"};
const cv::Str create_scope_name{"create_scope"};

}  // namespace

const Library& lib() { return *loaded; }

PyObject* globals() { return module_dict; }

py::object global(const cv::Str& name) {
    PyObject* found = PyDict_GetItemWithError(module_dict, name);
    if (found != nullptr) return cv::borrow(found);
    if (PyErr_Occurred()) throw py::error_already_set();
    PyErr_Format(PyExc_NameError, "name '%U' is not defined", name.get());
    throw py::error_already_set();
}

void bind_library(py::module_& module) {
    module_dict = PyModule_GetDict(module.ptr());  // the module keeps it alive
    py::object ast = cv::import("ast");
    py::object copy = cv::import("copy");
    py::object inspect = cv::import("inspect");
    auto* library = new Library{};
    library->ast = ast;
    library->AST = cv::get_attr(ast, "AST");
    library->node_visitor = cv::get_attr(ast, "NodeVisitor");
    library->Module = cv::get_attr(ast, "Module");
    library->FunctionDef = cv::get_attr(ast, "FunctionDef");
    library->Name = cv::get_attr(ast, "Name");
    library->Attribute = cv::get_attr(ast, "Attribute");
    library->Call = cv::get_attr(ast, "Call");
    library->Constant = cv::get_attr(ast, "Constant");
    library->Subscript = cv::get_attr(ast, "Subscript");
    library->BinOp = cv::get_attr(ast, "BinOp");
    library->Compare = cv::get_attr(ast, "Compare");
    library->UnaryOp = cv::get_attr(ast, "UnaryOp");
    library->USub = cv::get_attr(ast, "USub");
    library->UAdd = cv::get_attr(ast, "UAdd");
    library->Expr = cv::get_attr(ast, "Expr");
    library->Load = cv::get_attr(ast, "Load");
    library->load = cv::check(PyObject_CallNoArgs(library->Load.ptr()));
    library->parse = cv::get_attr(ast, "parse");
    library->unparse = cv::get_attr(ast, "unparse");
    library->copy = cv::get_attr(copy, "copy");
    library->getsource = cv::get_attr(inspect, "getsource");
    cv::import("corvane.kelvo._ir");  // the IR classes the front end makes and tests exist from here on
    loaded = library;
}

// ---- Fields -------------------------------------------------------------------

void append(PyObject* self, PyObject* item) {
    py::object list = get(self, field::instruction_list);
    if (PyList_CheckExact(list.ptr())) {
        cv::check_status(PyList_Append(list.ptr(), item));
        return;
    }
    cv::check(PyObject_CallMethodOneArg(list.ptr(), append_name.get(), item));
}

bool contains(PyObject* self, const cv::Str& table, PyObject* key) {
    py::object symbols = get(self, table);
    return cv::check_status(PySequence_Contains(symbols.ptr(), key)) == 1;
}

py::object entry(PyObject* self, const cv::Str& table, PyObject* key) {
    py::object symbols = get(self, table);
    return cv::check(PyObject_GetItem(symbols.ptr(), key));
}

void store(PyObject* self, const cv::Str& table, PyObject* key, PyObject* value) {
    py::object symbols = get(self, table);
    cv::check_status(PyObject_SetItem(symbols.ptr(), key, value));
}

bool is_ir(PyObject* obj) { return cv::is_instance(obj, ir::IRBase); }

void mark_ir(PyObject* self, PyObject* ir, PyObject* line_node) {
    if (line_node != nullptr) {
        py::object line = optional_field(line_node, node::lineno);
        if (line) set(ir, ir_field::line, line);
    }
    set(ir, ir_field::kernel, self);
}

void append_ir(PyObject* self, PyObject* ir, PyObject* line_node) {
    mark_ir(self, ir, line_node);
    append(self, ir);
}

py::object create_scope(PyObject* self) { return call(self, create_scope_name, {}); }

// ---- Nodes --------------------------------------------------------------------

bool ast_own_node_type(PyTypeObject* type) {
    // Every field read of a node asks: the last answer for each slot of a
    // small table comes first, then the list of every type met.
    static std::pair<PyTypeObject*, bool> recent[64];
    auto& slot = recent[(reinterpret_cast<std::uintptr_t>(type) >> 4) & 63];
    if (slot.first == type) return slot.second;
    static const cv::Str module_key{"__module__"};
    static std::vector<std::pair<PyTypeObject*, bool>>* known = new std::vector<std::pair<PyTypeObject*, bool>>();
    for (const auto& entry : *known)
        if (entry.first == type) {
            slot = entry;
            return entry.second;
        }
    py::object module = cv::check(PyObject_GetAttr(reinterpret_cast<PyObject*>(type), module_key.get()));
    const bool own = PyUnicode_Check(module.ptr()) && PyUnicode_CompareWithASCIIString(module.ptr(), "ast") == 0 &&
                     PyType_IsSubtype(type, reinterpret_cast<PyTypeObject*>(lib().AST.ptr()));
    if (known->size() < 256) {  // classes made on the fly are asked again, not kept
        Py_INCREF(type);  // kept: its address stands for it in the tables
        known->emplace_back(type, own);
        slot = known->back();
    }
    return own;
}

py::object optional_field(PyObject* n, const cv::Str& name) {
    PyObject* found = nullptr;
    if (cv::get_optional_attr(n, name, &found) < 0) throw py::error_already_set();
    return py::reinterpret_steal<py::object>(found);
}

bool is_kind(PyObject* n, const py::object& kind) {
    PyTypeObject* type = Py_TYPE(n);
    if (type == reinterpret_cast<PyTypeObject*>(kind.ptr())) return true;
    // A node of the ast module's own classes is what its type says: the
    // class test of isinstance is the whole answer (its second look, at a
    // __class__ that differs from the type, finds nothing there).
    if (Py_IS_TYPE(kind.ptr(), &PyType_Type) && ast_own_node_type(type))
        return PyType_IsSubtype(type, reinterpret_cast<PyTypeObject*>(kind.ptr()));
    return cv::check_status(PyObject_IsInstance(n, kind.ptr())) == 1;
}

py::object name_id(PyObject* n) {
    if (!is_kind(n, lib().Name)) return py::object();
    return field_of(n, node::id);
}

// ---- Dispatch -----------------------------------------------------------------

const cv::Member* own_method(PyObject* self, PyObject* name) {
    PyTypeObject* type = Py_TYPE(self);
    // A class with an attribute operation of its own decides every lookup.
    if (type->tp_getattro != PyObject_GenericGetAttr) return nullptr;
    PyObject* found = cv::type_lookup(type, name);
    // A method descriptor applies to the instances of its own class only
    // (one put into another class refuses them, as it does when called).
    if (found == nullptr || !Py_IS_TYPE(found, &PyMethodDescr_Type) || !PyObject_TypeCheck(self, PyDescr_TYPE(found)))
        return nullptr;
    const cv::Member* member = cv::native_member(found);
    if (member == nullptr || member->kind != cv::Member::Kind::method || member->method_entry == nullptr)
        return nullptr;
    return cv::instance_holds(self, name) ? nullptr : member;
}

py::object call_own(PyObject* self, const cv::Member* member, PyObject* const* argv, std::size_t count) {
    // As the method descriptor's own call: the depth is counted, so a deep
    // tree ends in a RecursionError rather than a crash.
    if (Py_EnterRecursiveCall(" while calling a Python object")) throw py::error_already_set();
    PyObject* result = member->method_entry(self, argv, static_cast<Py_ssize_t>(count), nullptr);
    Py_LeaveRecursiveCall();
    return cv::check(result);
}

py::object call(PyObject* self, const cv::Str& name, std::initializer_list<PyObject*> argv) {
    if (const cv::Member* member = own_method(self, name)) return call_own(self, member, argv.begin(), argv.size());
    py::object method = cv::get_attr(self, name);
    return cv::check(PyObject_Vectorcall(method.ptr(), argv.begin(), argv.size(), nullptr));
}

PyObject* handler_name(PyObject* n) {
    static const cv::Str class_name{"__name__"};
    static PyObject* names = nullptr;  // node class -> "visit_<class name>", kept for the process
    if (names == nullptr) names = cv::check(PyDict_New()).release().ptr();
    PyObject* cls = reinterpret_cast<PyObject*>(Py_TYPE(n));
    PyObject* name = PyDict_GetItemWithError(names, cls);
    if (name != nullptr) return name;
    if (PyErr_Occurred()) throw py::error_already_set();
    PyObject* made = PyUnicode_FromFormat("visit_%U", cv::get_attr(cls, class_name).ptr());
    if (made == nullptr) throw py::error_already_set();
    PyUnicode_InternInPlace(&made);
    py::object owned = py::reinterpret_steal<py::object>(made);
    cv::check_status(PyDict_SetItem(names, cls, made));
    return made;  // the table keeps it
}

bool has_handler(PyObject* self, PyObject* n) {
    PyObject* name = handler_name(n);
    if (own_method(self, name) != nullptr) return true;
    PyObject* found = nullptr;
    if (cv::get_optional_attr(self, name, &found) < 0) throw py::error_already_set();
    Py_XDECREF(found);
    return found != nullptr;
}

py::object visit(PyObject* self, PyObject* n) {
    if (const cv::Member* member = own_method(self, visit_name)) return call_own(self, member, &n, 1);
    PyObject* argv[] = {self, n};
    return cv::check(PyObject_VectorcallMethod(visit_name.get(), argv, 2, nullptr));
}

}  // namespace kernel
