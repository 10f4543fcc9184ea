/*
 * Creates a module and lets `body` fill it, returning it only if `body` finishes without throwing.
 */
#include "module.hpp"

#include "errors.hpp"

namespace cv {

PyObject* init_module(PyModuleDef& definition, void (*body)(py::module_&)) noexcept {
    PyObject* created = PyModule_Create(&definition);
    if (created == nullptr) return nullptr;
    // Owning the module here drops it when the body throws; only success releases it to the
    // caller.
    py::module_ module = py::reinterpret_steal<py::module_>(created);
    try {
        body(module);
        return module.release().ptr();
    } catch (py::error_already_set& error) {
        // set_error_from can throw as well, and an exception leaving this noexcept function would
        // end the process.
        try {
            set_error_from(error, PyExc_ImportError, "initialization failed");
        } catch (py::error_already_set& failure) {
            failure.restore();
        }
    } catch (const std::exception& error) {
        PyErr_SetString(PyExc_ImportError, error.what());
    } catch (...) {
        PyErr_SetString(PyExc_ImportError, "unknown C++ exception");
    }
    return nullptr;
}

}  // namespace cv
