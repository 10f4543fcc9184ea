// The syntax trees of recent source texts.
//
// A parameter sweep builds a kernel from the same text again and again,
// and parsing is the largest single cost of a compile. Every parse must
// still give a new tree, which its kernel may change at will. So once a
// text comes a second time, one tree of it is kept, never handed out and
// so never changed, and every later parse of the text gets a copy of it:
// new nodes of the same classes with the same fields in the same order, new
// lists, and the same leaf values (names, numbers, strings: immutable) and
// shared operator and context nodes that the parser itself shares between
// trees. Copying is several times quicker than parsing.
#include "kernel.hpp"

#include "collector.hpp"
#include "compat.hpp"

#include <cstddef>
#include <cstdint>
#include <unordered_map>
#include <vector>

namespace kernel {
namespace {

constexpr int max_depth = 400;           // deeper trees (long operator chains) are parsed each time
constexpr std::size_t max_entries = 16;  // texts seen lately
constexpr Py_ssize_t max_kept_text = 4 << 20;  // characters of the texts whose trees are kept, in all

struct Entry {
    py::object text;
    py::object tree;        // the kept tree; null until the text comes a second time
    bool too_deep = false;  // its tree cannot be copied: parsed each time
};

std::vector<Entry>& entries() {
    static auto* seen = new std::vector<Entry>();  // never destroyed: holds Python objects
    return *seen;
}

// How a value of a tree is copied: lists and nodes anew, except the
// operator and context nodes, which the parser shares between all trees
// (they carry no fields); everything else is a leaf and stays itself.
enum class Copied { leaf, node };

Copied how_copied(PyTypeObject* type) {
    static PyObject* shared[5] = {};
    if (shared[0] == nullptr) {
        const char* names[5] = {"expr_context", "boolop", "operator", "unaryop", "cmpop"};
        for (int i = 0; i < 5; ++i) shared[i] = cv::get_attr(lib().ast.ptr(), names[i]).release().ptr();
    }
    if (!PyType_IsSubtype(type, reinterpret_cast<PyTypeObject*>(lib().AST.ptr()))) return Copied::leaf;
    for (PyObject* kind : shared)
        if (PyType_IsSubtype(type, reinterpret_cast<PyTypeObject*>(kind))) return Copied::leaf;
    return Copied::node;
}

// how_copied by type, for the types met so far (each held, so that its
// address stays its own). A tree holds a few dozen node classes, met again
// and again: the last answer for each slot of a small table comes first.
Copied how_copied(PyObject* obj) {
    struct Recent {
        PyTypeObject* type = nullptr;
        Copied how = Copied::leaf;
    };
    static Recent recent[64];
    PyTypeObject* type = Py_TYPE(obj);
    Recent& slot = recent[(reinterpret_cast<std::uintptr_t>(type) >> 4) & 63];
    if (slot.type == type) return slot.how;
    static auto* known = new std::unordered_map<PyTypeObject*, Copied>();  // never destroyed
    if (auto found = known->find(type); found != known->end()) {
        slot = Recent{type, found->second};  // the table holds the type
        return found->second;
    }
    const Copied how = how_copied(type);
    if (known->size() < 256) {
        Py_INCREF(type);  // held for as long as the entry
        known->emplace(type, how);
        slot = Recent{type, how};
    }
    return how;
}

// The copy of `obj` a parse would have made; a null object when the tree
// is too deep to copy by recursion.
py::object copy_of(PyObject* obj, int depth);

// The values most fields hold (positions, names, constants): leaves, known
// without a look at their type's place among the node classes.
bool plain_leaf(PyObject* value) {
    return PyLong_CheckExact(value) || PyUnicode_CheckExact(value) || value == Py_None || PyFloat_CheckExact(value);
}

py::object copy_node(PyObject* node, int depth);

py::object copy_list(PyObject* list, int depth) {
    const Py_ssize_t count = PyList_GET_SIZE(list);
    py::object twin = cv::check(PyList_New(count));
    for (Py_ssize_t i = 0; i < count; ++i) {
        py::object item = copy_of(PyList_GET_ITEM(list, i), depth + 1);
        if (!item) return py::object();
        PyList_SET_ITEM(twin.ptr(), i, item.release().ptr());
    }
    return twin;
}

py::object copy_node(PyObject* node, int depth) {
    PyObject* fields = cv::instance_dict(node);
    if (fields == nullptr && PyErr_Occurred()) throw py::error_already_set();
    PyTypeObject* type = Py_TYPE(node);
    py::object twin = cv::check(type->tp_alloc(type, 0));
    if (fields == nullptr) return twin;
    py::object own = cv::check(PyDict_Copy(fields));
    PyObject *key, *value;
    for (Py_ssize_t at = 0; PyDict_Next(fields, &at, &key, &value);) {
        if (plain_leaf(value)) continue;
        py::object copied;
        if (PyList_CheckExact(value)) {
            copied = depth < max_depth ? copy_list(value, depth + 1) : py::object();
        } else {
            if (how_copied(value) == Copied::leaf) continue;
            copied = depth < max_depth ? copy_node(value, depth + 1) : py::object();
        }
        if (!copied) return py::object();
        cv::check_status(PyDict_SetItem(own.ptr(), key, copied.ptr()));
    }
    cv::check_status(cv::take_fields(twin.ptr(), own.ptr()));
    return twin;
}

py::object copy_of(PyObject* obj, int depth) {
    if (depth > max_depth) return py::object();
    if (PyList_CheckExact(obj)) return copy_list(obj, depth);
    if (how_copied(obj) == Copied::node) return copy_node(obj, depth);
    return cv::borrow(obj);
}

py::object parse(PyObject* text) {
    const cv::CollectorPause pause;  // a tree is built whole, and stays alive
    return cv::check(PyObject_CallOneArg(lib().parse.ptr(), text));
}

Entry* entry_of(PyObject* text) {
    for (Entry& entry : entries()) {
        const int same = PyObject_RichCompareBool(entry.text.ptr(), text, Py_EQ);
        if (same < 0) throw py::error_already_set();
        if (same) return &entry;
    }
    return nullptr;
}

Py_ssize_t kept_text() {
    Py_ssize_t total = 0;
    for (const Entry& entry : entries())
        if (entry.tree) total += PyUnicode_GET_LENGTH(entry.text.ptr());
    return total;
}

void note_seen(PyObject* text) {
    std::vector<Entry>& seen = entries();
    if (seen.size() >= max_entries) seen.erase(seen.begin());
    seen.push_back(Entry{cv::borrow(text), py::object(), false});
}

// Keeps a tree of the entry's text, making room among the older ones.
void keep_tree(PyObject* text) {
    py::object tree = parse(text);
    while (kept_text() + PyUnicode_GET_LENGTH(text) > max_kept_text) {
        std::vector<Entry>& seen = entries();
        auto oldest = seen.begin();
        while (oldest != seen.end() && !oldest->tree) ++oldest;
        if (oldest == seen.end()) return;  // the text alone is too long to keep
        oldest->tree = py::object();
    }
    Entry* entry = entry_of(text);  // the parse ran Python code: look again
    if (entry != nullptr) entry->tree = tree;
}

}  // namespace

py::object parsed_tree(PyObject* text) {
    if (!PyUnicode_CheckExact(text)) return parse(text);
    Entry* entry = entry_of(text);
    if (entry == nullptr) {
        py::object tree = parse(text);
        note_seen(text);
        return tree;
    }
    if (entry->too_deep) return parse(text);
    if (!entry->tree) keep_tree(text);
    entry = entry_of(text);
    if (entry == nullptr || !entry->tree) return parse(text);
    py::object copy;
    {
        const cv::CollectorPause pause;  // as a parse: a tree built whole
        copy = copy_of(entry->tree.ptr(), 0);
    }
    if (copy) return copy;
    entry->tree = py::object();
    entry->too_deep = true;
    return parse(text);
}

}  // namespace kernel
