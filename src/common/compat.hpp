// Every use of a private or version-dependent part of the C API, in one
// place, so that the package builds and behaves the same on CPython 3.11,
// 3.12 and 3.13. Nothing outside this file names a private (_Py...) call or
// tests PY_VERSION_HEX.
#pragma once

#include <Python.h>

#include <cstddef>

namespace cv {

// 3.12 inlines list, set and dict comprehensions into the code around them
// (PEP 709): evaluated with separate globals and locals, they see the
// locals. Before, each ran as a function of its own that saw only globals.
constexpr bool comprehensions_inlined = PY_VERSION_HEX >= 0x030C0000;

// obj.name without an AttributeError when it is absent: 1 and a new
// reference in *result when found, 0 and NULL when absent, -1 on an error.
inline int get_optional_attr(PyObject* obj, PyObject* name, PyObject** result) {
#if PY_VERSION_HEX >= 0x030D0000
    return PyObject_GetOptionalAttr(obj, name, result);
#else
    return _PyObject_LookupAttr(obj, name, result);
#endif
}

// A new empty dict with room for `expected` entries, so that filling it
// does not resize it on the way.
inline PyObject* new_presized_dict(Py_ssize_t expected) { return _PyDict_NewPresized(expected); }

// Whether the weak reference `ref` refers to `target` now (false once its
// referent is gone).
inline bool weakly_refers_to(PyObject* ref, PyObject* target) {
#if PY_VERSION_HEX >= 0x030D0000
    PyObject* referent = nullptr;
    if (PyWeakref_GetRef(ref, &referent) < 0) {
        PyErr_Clear();
        return false;
    }
    const bool same = referent == target;
    Py_XDECREF(referent);
    return same;
#else
    return PyWeakref_GET_OBJECT(ref) == target;
#endif
}

// The entry for `name` along the resolution order of `type`, as attribute
// lookup finds it (through the type cache, which gives the type a version
// tag): borrowed, or NULL; never sets an error.
inline PyObject* type_lookup(PyTypeObject* type, PyObject* name) { return _PyType_Lookup(type, name); }

// The namespace `type` defines itself, a new reference, or NULL before the
// type is ready. From 3.12 on, the built-in static types (object, int, ...)
// keep theirs in the interpreter and leave tp_dict NULL.
inline PyObject* type_namespace(PyTypeObject* type) {
#if PY_VERSION_HEX >= 0x030C0000
    return PyType_GetDict(type);
#else
    return Py_XNewRef(type->tp_dict);
#endif
}

// The instance dict of `obj`, borrowed (obj holds it), or NULL where obj has
// none (its type gives no instance dict, or no attribute was set yet before
// 3.13). Throws nothing itself: a NULL result with an error set is a failure.
inline PyObject* instance_dict(PyObject* obj) {
#if PY_VERSION_HEX >= 0x030D0000
    // The dict pointer is private from 3.13 on, and the dict may live in the
    // object's inline values until asked for: ask for it.
    PyTypeObject* type = Py_TYPE(obj);
    if (type->tp_dictoffset == 0 && (type->tp_flags & Py_TPFLAGS_MANAGED_DICT) == 0) return nullptr;
    PyObject* dict = PyObject_GenericGetDict(obj, nullptr);
    Py_XDECREF(dict);  // obj keeps it
    return dict;
#else
    PyObject** pointer = _PyObject_GetDictPtr(obj);
    return pointer == nullptr ? nullptr : *pointer;
#endif
}

// Give `twin`, a fresh instance of its type, the dict `fields` as its own
// fields. Up to 3.12 the dict itself becomes twin's dict, the quickest way;
// 3.13 keeps a fresh object's fields in inline values that a dict set from
// outside leaves behind (its fields then cannot be read, and freeing it
// reads freed memory), so there the fields go into twin's own dict.
inline int take_fields(PyObject* twin, PyObject* fields) {
#if PY_VERSION_HEX >= 0x030D0000
    PyObject* own = PyObject_GenericGetDict(twin, nullptr);
    if (own == nullptr) return -1;
    const int status = PyDict_Update(own, fields);
    Py_DECREF(own);
    return status;
#else
    return PyObject_GenericSetDict(twin, fields, nullptr);
#endif
}

// Give `twin`, a fresh instance of obj's type, the fields in `state` (obj's
// instance dict), as a copy of its own.
inline int copy_fields(PyObject* twin, PyObject* state) {
#if PY_VERSION_HEX >= 0x030D0000
    return take_fields(twin, state);
#else
    PyObject* fields = PyDict_Copy(state);
    if (fields == nullptr) return -1;
    const int status = take_fields(twin, fields);
    Py_DECREF(fields);
    return status;
#endif
}

// The allocator behind a heap type's tp_doc, which type() makes and the
// type's deallocation frees with it: CPython's object allocator up to 3.12,
// its memory allocator from 3.13 on.
inline char* type_doc_alloc(std::size_t size) {
#if PY_VERSION_HEX >= 0x030D0000
    return static_cast<char*>(PyMem_Malloc(size));
#else
    return static_cast<char*>(PyObject_Malloc(size));
#endif
}

inline void type_doc_free(const char* doc) {
#if PY_VERSION_HEX >= 0x030D0000
    PyMem_Free(const_cast<char*>(doc));
#else
    PyObject_Free(const_cast<char*>(doc));
#endif
}

// Take the pending error from the interpreter as new references to its
// type, its (normalised) value and its traceback, NULLs where none is set.
inline void fetch_error(PyObject** type, PyObject** value, PyObject** trace) {
#if PY_VERSION_HEX >= 0x030C0000
    *value = PyErr_GetRaisedException();
    *type = *value != nullptr ? Py_NewRef(reinterpret_cast<PyObject*>(Py_TYPE(*value))) : nullptr;
    *trace = *value != nullptr ? PyException_GetTraceback(*value) : nullptr;
#else
    PyErr_Fetch(type, value, trace);
    if (*type == nullptr) return;
    PyErr_NormalizeException(type, value, trace);
    if (*trace != nullptr && *value != nullptr) PyException_SetTraceback(*value, *trace);
#endif
}

// Set an error that fetch_error took as the pending one; steals the references.
inline void restore_error(PyObject* type, PyObject* value, PyObject* trace) {
#if PY_VERSION_HEX >= 0x030C0000
    Py_XDECREF(type);  // the value carries its type and traceback
    Py_XDECREF(trace);
    PyErr_SetRaisedException(value);
#else
    PyErr_Restore(type, value, trace);
#endif
}

// The int whose two's-complement little-endian bytes are given.
inline PyObject* long_from_signed_bytes(const unsigned char* bytes, std::size_t size) {
#if PY_VERSION_HEX >= 0x030D0000
    return PyLong_FromNativeBytes(bytes, size, Py_ASNATIVEBYTES_LITTLE_ENDIAN);
#else
    return _PyLong_FromByteArray(bytes, size, /*little_endian=*/1, /*is_signed=*/1);
#endif
}

// separator.join(parts) for bytes: a new reference, or NULL on an error.
inline PyObject* bytes_join(PyObject* separator, PyObject* parts) { return _PyBytes_Join(separator, parts); }

}  // namespace cv
