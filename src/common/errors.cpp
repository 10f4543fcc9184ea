/*
 * Carries errors between C++ exceptions and the interpreter's pending error, and turns Python
 * objects into UTF-8 text for messages. raise and append_utf8 use the same surrogatepass handling,
 * so a lone surrogate quoted in a message survives both directions.
 */
#include "errors.hpp"

namespace cv {

// The message is decoded with its whole length, so a text it quotes keeps a
// NUL or a lone surrogate (PyErr_SetString would stop at the NUL, or lose
// the message).
void raise(PyObject* type, const std::string& message) {
    PyObject* text = PyUnicode_DecodeUTF8(message.data(), static_cast<Py_ssize_t>(message.size()), "surrogatepass");
    if (text == nullptr) {
        PyErr_Clear();
        // Bytes that are not UTF-8 at all fail surrogatepass too; replacing them still gives a
        // readable message.
        text = PyUnicode_DecodeUTF8(message.data(), static_cast<Py_ssize_t>(message.size()), "replace");
        if (text == nullptr) throw py::error_already_set();
    }
    PyErr_SetObject(type, text);
    Py_DECREF(text);
    throw py::error_already_set();
}

void set_error_from(const py::error_already_set& cause, PyObject* type, const char* message) {
    PyErr_SetString(type, message);
    // Constructing this takes the pending error out of the interpreter, giving a value to attach
    // the cause to; restore() puts it back.
    py::error_already_set raised;
    // Both setters steal a reference, so each gets one of its own.
    PyException_SetCause(raised.value().ptr(), cause.value().inc_ref().ptr());
    PyException_SetContext(raised.value().ptr(), cause.value().inc_ref().ptr());
    raised.restore();
}

void set_python_error() noexcept {
    try {
        // Rethrows the exception being handled, so this must run inside a catch block. The
        // specific handlers have to stand before std::exception, their base.
        throw;
    } catch (py::error_already_set& error) {
        error.restore();
    } catch (const std::bad_alloc&) {
        PyErr_NoMemory();
    } catch (const std::exception& error) {
        PyErr_SetString(PyExc_RuntimeError, error.what());
    } catch (...) {
        PyErr_SetString(PyExc_SystemError, "unknown C++ exception");
    }
}

void append_utf8(std::string& out, PyObject* text) {
    Py_ssize_t size = 0;
    const char* data = PyUnicode_AsUTF8AndSize(text, &size);
    if (data != nullptr) {
        out.append(data, static_cast<std::size_t>(size));
        return;
    }
    // A lone surrogate has no strict UTF-8 form and lands here; U+D800 is then written as ED A0
    // 80.
    if (!PyErr_ExceptionMatches(PyExc_UnicodeEncodeError)) throw py::error_already_set();
    PyErr_Clear();
    py::object bytes = check(PyUnicode_AsEncodedString(text, "utf-8", "surrogatepass"));
    out.append(PyBytes_AS_STRING(bytes.ptr()), static_cast<std::size_t>(PyBytes_GET_SIZE(bytes.ptr())));
}

std::string str_of(PyObject* obj) {
    py::object text = check(PyObject_Str(obj));
    std::string out;
    append_utf8(out, text.ptr());
    return out;
}

std::string repr_of(PyObject* obj) { return str_of(check(PyObject_Repr(obj)).ptr()); }

std::string repr_and_type(PyObject* obj) { return repr_of(obj) + " (" + Py_TYPE(obj)->tp_name + ")"; }

}  // namespace cv
