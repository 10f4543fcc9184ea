/*
 * Maps type words to opcodes for records that carry their own table. table() hands out the copies,
 * opcode_of looks a word up in a record's copy and raises for one it lacks, and plain_opcode does
 * the same lookup for exact types without raising for an unknown word.
 */
#include "type_words.hpp"
#include "packing.hpp"

namespace command {

py::object TypeWords::table() const {
    // Every record gets a copy of one table made at first use.
    if (model_ == nullptr) {
        py::object dict = cv::check(PyDict_New());
        for (const auto& [word, opcode] : words_)
            cv::check_status(PyDict_SetItemString(dict.ptr(), word, cv::make_int(opcode).ptr()));
        // Stored once the dict is complete, so a failure while filling it leaves model_ null and
        // the next call starts again.
        model_ = dict.release().ptr();
    }
    return cv::check(PyDict_Copy(model_));
}

void refuse_type_word(PyObject* self) {
    py::object table = cv::get_attr(self, field::type2head);
    py::object keys = cv::check(PyObject_CallMethod(table.ptr(), "keys", nullptr));
    raise_assembly_error(class_name(self) + ".type can only be one of " + cv::str_of(keys.ptr()));
}

// A word that cannot be a key (a list, say) is no word of the table either.
py::object opcode_of(PyObject* self, PyObject* word) {
    // Hashing first keeps a TypeError raised by the lookup itself from passing for an unknown
    // word.
    if (PyObject_Hash(word) == -1) {
        if (!PyErr_ExceptionMatches(PyExc_TypeError)) throw py::error_already_set();
        PyErr_Clear();
        refuse_type_word(self);
    }
    py::object table = cv::get_attr(self, field::type2head);
    PyObject* found = PyObject_GetItem(table.ptr(), word);
    if (found != nullptr) return cv::check(found);
    // KeyError alone means an unknown word; other errors go on to the caller.
    if (!PyErr_ExceptionMatches(PyExc_KeyError)) throw py::error_already_set();
    PyErr_Clear();
    refuse_type_word(self);
}

bool plain_opcode(const RecordData& self, PyObject* word, std::uint64_t& out) {
    PyObject* table = self.get(field::type2head);
    if (word == nullptr || !PyUnicode_CheckExact(word) || table == nullptr || !PyDict_CheckExact(table)) return false;
    PyObject* opcode = PyDict_GetItemWithError(table, word);  // borrowed
    // A null result means either a missing word or a failed lookup, and the error state tells them
    // apart.
    if (opcode == nullptr && PyErr_Occurred()) throw py::error_already_set();
    return plain_uint(opcode, out);
}

}  // namespace command
