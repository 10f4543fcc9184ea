// QInsMov: writes ("=") or adds ("+") `value` to general register `reg`.
#include "command.hpp"
#include "packing.hpp"
#include "type_words.hpp"

namespace command {

// Packs a register write whose opcode is looked up in the record's own type2head table, which is
// filled in when the record is made. mov_pack does this with Python objects and mov_fields with
// plain values, and the two must give the same opcode, register and value.
cv::ClassRef QInsMov;

namespace {

const TypeWords mov_words{{{"=", 0x38}, {"+", 0x48}}};

py::object mov_post_init(PyObject* self, cv::Args& args) {
    args.none("__post_init__");
    // The record gets its own dict, so changing one record's table leaves the others alone.
    cv::set_attr(self, field::type2head, mov_words.table());
    return py::none();
}

// The type word is looked up as it stands.
py::object mov_pack(PyObject* self, cv::Args& args) {
    args.none("_pack_cmd");
    py::object word = cv::get_attr(self, field::type);
    // Looked up before reg and value are read, so an unknown word is reported first.
    py::object opcode = opcode_of(self, word.ptr());
    py::object reg = cv::get_attr(self, field::reg);
    py::object value = cv::get_attr(self, field::value);
    py::object list = drive_cmd(0, reg.ptr(), value.ptr());
    // Replaces the placeholder 0 passed to drive_cmd. PyList_SetItem takes over the reference,
    // hence the release.
    cv::check_status(PyList_SetItem(list.ptr(), 0, opcode.release().ptr()));
    return list;
}

// A false result can leave fields partly written.
bool mov_fields(const RecordData& self, const PlainConfig&, DriveFields& fields) {
    return plain_opcode(self, self.get(field::type), fields.opcode) &&
           plain_uint(self.get(field::reg), fields.reg_addr) &&
           plain_uint(self.get(field::value), fields.value);
}

const NativeForms mov_forms{&mov_pack, &mov_fields};

}  // namespace

void define_QInsMov(py::module_& module) {
    define(module, QInsMov,
           with_native_forms(
               record_class("QInsMov", {CRVCommand}, {{"reg", {}}, {"value", {}}, {"type", cv::make_str("=")}},
                            {cv::method<mov_post_init>("__post_init__",
                                                       "Set type2head, the table of register-write words."),
                             cv::method<mov_pack>("_pack_cmd")},
                            "Register write: type '=' sets register `reg` to `value`, '+' adds `value` to it."),
               mov_forms));
}

}  // namespace command
