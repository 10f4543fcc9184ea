/*
 * Moves text between Python str and UTF-8 and changes its letter case. ASCII is cased byte by
 * byte; other text makes a round trip through a str and its own method, because casing it can
 * change the byte count.
 */
#include "text.hpp"

namespace vorel::assembler {

namespace {

std::string case_by_python(std::string_view text, const char* method) {
    py::object str = text_object(text);
    py::object changed = cv::check(PyObject_CallMethod(str.ptr(), method, nullptr));
    return utf8_of(changed.ptr());
}

void lower_into(std::string_view text, std::string& out) {
    if (!is_ascii(text)) {
        out = case_by_python(text, "lower");
        return;
    }
    out.resize(text.size());
    for (std::size_t i = 0; i < text.size(); ++i)
        out[i] = static_cast<char>(ascii_lower[static_cast<unsigned char>(text[i])]);
}

}  // namespace

py::object text_object(std::string_view utf8) {
    return cv::check(PyUnicode_DecodeUTF8(utf8.data(), static_cast<Py_ssize_t>(utf8.size()), "surrogatepass"));
}

std::string_view utf8_view(PyObject* text, py::object& keep) {
    Py_ssize_t size = 0;
    const char* data = PyUnicode_AsUTF8AndSize(text, &size);
    if (data != nullptr) return std::string_view(data, static_cast<std::size_t>(size));
    // Only an encoding error, as from a lone surrogate, leads to the second attempt; anything
    // else, such as exhausted memory, goes to the caller.
    if (!PyErr_ExceptionMatches(PyExc_UnicodeEncodeError)) throw py::error_already_set();
    PyErr_Clear();
    // The view points into this new bytes object, so keep must own it; on the direct path the str
    // itself holds the bytes.
    keep = cv::check(PyUnicode_AsEncodedString(text, "utf-8", "surrogatepass"));
    return std::string_view(PyBytes_AS_STRING(keep.ptr()), static_cast<std::size_t>(PyBytes_GET_SIZE(keep.ptr())));
}

std::string utf8_of(PyObject* text) {
    py::object keep;
    // The copy is made before keep is destroyed on return.
    return std::string(utf8_view(text, keep));
}

std::string lower(std::string_view text) {
    std::string out;
    lower_into(text, out);
    return out;
}

std::string upper(std::string_view text) {
    if (!is_ascii(text)) return case_by_python(text, "upper");
    std::string out(text);
    for (char& c : out)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
    return out;
}

}  // namespace vorel::assembler
