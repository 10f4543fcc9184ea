#include "collector.hpp"

#include "pyref.hpp"

namespace cv {
namespace {

// IR objects built since the last collection; a kernel of about a
// thousand statements makes this many, with some 13 tracked objects each.
constexpr Py_ssize_t compile_worth = 1000;
Py_ssize_t built = 0;

}  // namespace

void collect_earlier_compiles() {
    if (built < compile_worth || PyGC_IsEnabled() == 0) return;
    built = 0;
    static PyObject* collect = nullptr;  // gc.collect, kept for the process
    if (collect == nullptr) collect = check(PyObject_GetAttrString(import("gc").ptr(), "collect")).release().ptr();
    const py::object young = check(PyLong_FromLong(1));
    check(PyObject_CallOneArg(collect, young.ptr()));
}

void note_compile(Py_ssize_t ir_objects) { built += ir_objects; }

}  // namespace cv
