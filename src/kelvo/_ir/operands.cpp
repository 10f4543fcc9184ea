#include "operands.hpp"

namespace ir {

py::object compose(PyObject* self, cv::Args& args, std::initializer_list<Piece> pieces) {
    args.none("_pack_cmd");
    cv::Text text;
    for (const Piece& piece : pieces) {
        if (piece.field != nullptr)
            text.add(cv::get_attr(self, *piece.field));
        else
            text.add(std::string_view(piece.literal));
    }
    return text.result();
}

py::object table_entry(PyObject* table, PyObject* key, PyObject* fallback) {
    if (PyDict_Check(table)) {
        PyObject* found = PyDict_GetItemWithError(table, key);
        if (found != nullptr) return cv::borrow(found);
        if (PyErr_Occurred()) throw py::error_already_set();
        return cv::borrow(fallback);
    }
    PyObject* found = PyObject_GetItem(table, key);
    if (found != nullptr) return cv::check(found);
    if (!PyErr_ExceptionMatches(PyExc_KeyError)) throw py::error_already_set();
    PyErr_Clear();
    return cv::borrow(fallback);
}

py::object index_entry(PyObject* self, PyObject* key, PyObject* fallback) {
    py::object table = cv::get_attr(self, field::index_map);
    return table_entry(table.ptr(), key, fallback);
}

bool is_placeholder(PyObject* obj) { return cv::is_instance(obj, IRPlaceholder); }

}  // namespace ir
