/*
 * Wraps a method descriptor in an object that adds its own binding rule and passes the rest on to
 * the descriptor. wrap_constructor fills in a new wrapper; attribute lookup on a class or instance
 * then goes through constructor_get, and a call goes through the vectorcall pointer stored in the
 * wrapper itself. The wrapper's type is built on first use and shared by both public functions.
 */
#include "constructors.hpp"

#include <structmember.h>

#include <cstddef>

namespace cv {

namespace {

struct Constructor {
    PyObject_HEAD
    PyObject* wrapped;  // the method descriptor
    vectorcallfunc vectorcall;
};

PyObject* wrapped_of(PyObject* self) { return reinterpret_cast<Constructor*>(self)->wrapped; }

// An instance of a heap type owns a reference to its type, so the type is read before the memory
// goes and released last.
void constructor_dealloc(PyObject* self) {
    PyTypeObject* type = Py_TYPE(self);
    Py_CLEAR(reinterpret_cast<Constructor*>(self)->wrapped);
    type->tp_free(self);
    Py_DECREF(type);
}

// The arguments pass through unshifted, so nargsf can keep its offset flag.
PyObject* constructor_call(PyObject* self, PyObject* const* args, size_t nargsf, PyObject* kwnames) {
    return PyObject_Vectorcall(wrapped_of(self), args, nargsf, kwnames);
}

// A lookup on the class (obj NULL) gives the wrapper itself, to be called with the receiver as
// first argument. An instance of the descriptor's type is bound by the descriptor. Anything else
// gets a plain bound method, which puts off the descriptor's type check until the call.
PyObject* constructor_get(PyObject* self, PyObject* obj, PyObject* type) {
    if (obj == nullptr || obj == Py_None) return Py_NewRef(self);
    PyObject* wrapped = wrapped_of(self);
    if (PyObject_TypeCheck(obj, PyDescr_TYPE(wrapped))) return Py_TYPE(wrapped)->tp_descr_get(wrapped, obj, type);
    return PyMethod_New(wrapped, obj);
}

// The wrapper's own attributes win, and only an AttributeError moves on to the descriptor; any
// other error is returned as it is.
PyObject* constructor_getattro(PyObject* self, PyObject* name) {
    PyObject* found = PyObject_GenericGetAttr(self, name);
    if (found != nullptr || !PyErr_ExceptionMatches(PyExc_AttributeError)) return found;
    PyErr_Clear();
    return PyObject_GetAttr(wrapped_of(self), name);
}

PyObject* constructor_repr(PyObject* self) { return PyObject_Repr(wrapped_of(self)); }

// The wrapped descriptor's docstring (the wrapper type's own would hide it).
PyObject* constructor_doc(PyObject* self, void*) { return PyObject_GetAttrString(wrapped_of(self), "__doc__"); }

PyGetSetDef constructor_getset[] = {
    {"__doc__", constructor_doc, nullptr, nullptr, nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

// PyType_FromSpec learns from this member where each instance keeps its vectorcall pointer;
// PyVectorcall_Call reads it there too.
PyMemberDef constructor_members[] = {
    {"__vectorcalloffset__", T_PYSSIZET, offsetof(Constructor, vectorcall), READONLY, nullptr},
    {nullptr, 0, 0, 0, nullptr},
};

PyTypeObject* constructor_type() {
    static PyTypeObject* type = [] {
        static PyType_Slot slots[] = {
            {Py_tp_dealloc, reinterpret_cast<void*>(constructor_dealloc)},
            {Py_tp_descr_get, reinterpret_cast<void*>(constructor_get)},
            {Py_tp_call, reinterpret_cast<void*>(PyVectorcall_Call)},
            {Py_tp_getattro, reinterpret_cast<void*>(constructor_getattro)},
            {Py_tp_repr, reinterpret_cast<void*>(constructor_repr)},
            {Py_tp_getset, constructor_getset},
            {Py_tp_members, constructor_members},
            {0, nullptr},
        };
        // The method descriptor flag lets the interpreter skip binding and pass the instance as
        // first argument. That holds only while constructor_get followed by a call gives the same
        // result as such a direct call.
        static PyType_Spec type_layout = {"corvane.constructor", sizeof(Constructor), 0,
                                   Py_TPFLAGS_DEFAULT | Py_TPFLAGS_METHOD_DESCRIPTOR | Py_TPFLAGS_HAVE_VECTORCALL,
                                   slots};
        return reinterpret_cast<PyTypeObject*>(check(PyType_FromSpec(&type_layout)).release().ptr());
    }();
    return type;
}

}  // namespace

// Takes over the caller's reference. The argument must really be a descriptor: constructor_get
// reads its PyDescr_TYPE unchecked.
py::object wrap_constructor(py::object method_descriptor) {
    PyTypeObject* type = constructor_type();
    PyObject* self = type->tp_alloc(type, 0);
    if (self == nullptr) throw py::error_already_set();
    auto* constructor = reinterpret_cast<Constructor*>(self);
    constructor->wrapped = method_descriptor.release().ptr();
    constructor->vectorcall = constructor_call;
    return py::reinterpret_steal<py::object>(self);
}

// The result is borrowed: it lives only as long as `descriptor` does.
PyObject* unwrap_constructor(PyObject* descriptor) {
    return Py_IS_TYPE(descriptor, constructor_type()) ? wrapped_of(descriptor) : descriptor;
}

}  // namespace cv
