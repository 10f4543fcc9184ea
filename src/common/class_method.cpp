// A class method that keeps its binding to the class it is looked up on.
//
// A plain classmethod makes a new bound method at every lookup. That new
// object is what the interpreter counts towards its collector's thresholds,
// so a lookup right after a bulk build (`Abi.compile(...)` after the pass
// driver) sets off a collection that walks every live object of the
// compile, none of which can be garbage yet. This one is an ordinary
// classmethod (isinstance(x, classmethod) holds, __func__ is the function)
// that keeps the last binding it made, with the class it was made for, and
// hands it out again while the lookup names that class. A bound method
// cannot be changed, so the kept one is the one a new binding would be.
#include "classes.hpp"

#include <cstddef>

namespace cv {
namespace {

// The kept class and its binding follow classmethod's own fields.
struct Kept {
    PyObject* cls;
    PyObject* bound;
};

Py_ssize_t kept_offset() { return PyClassMethod_Type.tp_basicsize; }

Kept& kept_of(PyObject* self) {
    return *reinterpret_cast<Kept*>(reinterpret_cast<char*>(self) + kept_offset());
}

PyObject* kept_get(PyObject* self, PyObject* obj, PyObject* type) {
    PyObject* cls = type != nullptr ? type : reinterpret_cast<PyObject*>(Py_TYPE(obj));
    Kept& kept = kept_of(self);
    if (kept.bound != nullptr && kept.cls == cls) return Py_NewRef(kept.bound);
    PyObject* bound = PyClassMethod_Type.tp_descr_get(self, obj, type);
    if (bound == nullptr) return nullptr;
    Py_XSETREF(kept.cls, Py_NewRef(cls));
    Py_XSETREF(kept.bound, Py_NewRef(bound));
    return bound;
}

int kept_traverse(PyObject* self, visitproc visit, void* arg) {
    Py_VISIT(kept_of(self).cls);
    Py_VISIT(kept_of(self).bound);
    return PyClassMethod_Type.tp_traverse(self, visit, arg);
}

int kept_clear(PyObject* self) {
    Py_CLEAR(kept_of(self).cls);
    Py_CLEAR(kept_of(self).bound);
    return PyClassMethod_Type.tp_clear(self);
}

void kept_dealloc(PyObject* self) {
    PyTypeObject* type = Py_TYPE(self);
    PyObject_GC_UnTrack(self);
    Py_CLEAR(kept_of(self).cls);
    Py_CLEAR(kept_of(self).bound);
    PyObject_GC_Track(self);  // classmethod's own deallocation untracks it
    PyClassMethod_Type.tp_dealloc(self);
    Py_DECREF(type);
}

PyTypeObject* kept_type() {
    static PyTypeObject* type = nullptr;
    if (type != nullptr) return type;
    static PyType_Slot slots[] = {
        {Py_tp_descr_get, reinterpret_cast<void*>(kept_get)},
        {Py_tp_traverse, reinterpret_cast<void*>(kept_traverse)},
        {Py_tp_clear, reinterpret_cast<void*>(kept_clear)},
        {Py_tp_dealloc, reinterpret_cast<void*>(kept_dealloc)},
        {0, nullptr},
    };
    static PyType_Spec type_layout = {"corvane.classmethod", 0, 0, Py_TPFLAGS_DEFAULT | Py_TPFLAGS_HAVE_GC, slots};
    type_layout.basicsize = static_cast<int>(kept_offset() + static_cast<Py_ssize_t>(sizeof(Kept)));
    py::object bases = check(PyTuple_Pack(1, reinterpret_cast<PyObject*>(&PyClassMethod_Type)));
    type = reinterpret_cast<PyTypeObject*>(check(PyType_FromSpecWithBases(&type_layout, bases.ptr())).release().ptr());
    return type;
}

}  // namespace

py::object kept_class_method(py::object function) {
    return check(PyObject_CallOneArg(reinterpret_cast<PyObject*>(kept_type()), function.ptr()));
}

}  // namespace cv
