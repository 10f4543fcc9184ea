/*
 * Joins literals and current field values into an instruction's text, and answers table lookups
 * and type checks for the instruction classes.
 */
#include "operands.hpp"

namespace ir {

py::object compose(PyObject* self, cv::Args& args, std::initializer_list<Piece> pieces) {
    args.none("_pack_cmd");
    cv::Text text;
    for (const Piece& piece : pieces) {
        // A null field marks a literal piece, whose pointer must then be a terminated string.
        if (piece.field != nullptr)
            text.add(cv::get_field(self, *piece.field));
        else
            text.add(std::string_view(piece.literal));
    }
    return text.result();
}

py::object index_entry(PyObject* self, PyObject* key, PyObject* fallback) {
    // This reference keeps the table alive while table_entry uses the raw pointer.
    py::object table = cv::get_field(self, field::index_map);
    return table_entry(table.ptr(), key, fallback);
}

bool is_placeholder(PyObject* obj) { return cv::is_instance(obj, IRPlaceholder); }

}  // namespace ir
