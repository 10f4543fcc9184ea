// Frame (oscillator) records: the definition QInsFrame, the reset QInsResetF
// and the phase increment QInsIncPhase. A frame's address is frame_idx * 4:
// the definition writes its frequency word at offset 0, the increment its
// phase word at offset 1, the reset addresses the frame itself. frame_idx is
// 0 until the command assembler numbers the frames and links the references.
#include "command.hpp"
#include "packing.hpp"
#include "type_words.hpp"

namespace command {

// Filled by the two define functions below. As with the flow records, every class here has a
// list-building pack function and a native one, which must produce the same opcode, address and
// value.
cv::ClassRef QInsFrame;
cv::ClassRef QInsResetF;
cv::ClassRef QInsIncPhase;

namespace {

// Shared by the frame definition and the phase increment. The reset has its own version because it
// needs the table of type words as well.
py::object frame_post_init(PyObject* self, cv::Args& args) {
    args.none("__post_init__");
    cv::set_attr(self, field::frame_idx, cv::make_int(0));
    return py::none();
}

// A frame_idx of 2 gives address 2 * 4 + 0 = 8, so the list starts [0x11, 8, frequency word] and
// the rest is zero.
py::object frame_pack(PyObject* self, cv::Args& args) {
    args.none("_pack_cmd");
    py::object address = frame_address(self, 0);
    py::object word = frequency_word_of(self, field::freq);
    return drive_cmd(0x11, address.ptr(), word.ptr());
}

// The configuration is handed on because the frequency conversion takes it, unlike the phase
// conversion further down. A false result may leave reg_addr already written, so the fields count
// only after true.
bool frame_fields(const RecordData& self, const PlainConfig& config, DriveFields& fields) {
    std::uint32_t word = 0;
    if (!plain_frame_address(self, 0, fields.reg_addr) || !plain_frequency_word_of(self, field::freq, config, word))
        return false;
    fields.opcode = 0x11;
    fields.value = word;
    return true;
}

// The keys are lower case, which is why both routes lower the record's word before looking up its
// opcode.
const TypeWords reset_words{{{"all", 0x51}, {"single", 0x41}, {"phase", 0x31}}};

py::object reset_post_init(PyObject* self, cv::Args& args) {
    args.none("__post_init__");
    cv::set_attr(self, field::frame_idx, cv::make_int(0));
    // The table is attached to the record as an attribute; it is not among the declared fields.
    cv::set_attr(self, field::type2head, reset_words.table());
    return py::none();
}

// The type word in any letter case.
py::object reset_pack(PyObject* self, cv::Args& args) {
    args.none("_pack_cmd");
    py::object word = cv::get_attr(self, field::type);
    // The check comes before the call of lower(), so a type that is not a string is reported as a
    // bad type word and not as a missing method. Subclasses of str pass.
    if (!PyUnicode_Check(word.ptr())) refuse_type_word(self);
    py::object lower = cv::check(PyObject_CallMethod(word.ptr(), "lower", nullptr));
    py::object opcode = opcode_of(self, lower.ptr());
    py::object address = frame_address(self, 0);
    // drive_cmd takes its opcode as a C integer while opcode_of returns a Python object, so the
    // list is made with 0 in front and that entry is replaced. Type "Single" with frame_idx 3,
    // under the table set at construction, gives [0x41, 12, 0, 0, 0, 0, 0, 0, 0].
    py::object list = drive_cmd(0, address.ptr());
    // PyList_SetItem takes over the reference, even when it fails, so the object has to be
    // released to it; otherwise it would be freed twice.
    cv::check_status(PyList_SetItem(list.ptr(), 0, opcode.release().ptr()));
    return list;
}

bool reset_fields(const RecordData& self, const PlainConfig&, DriveFields& fields) {
    static const cv::Str lower_name{"lower"};
    PyObject* word = self.get(field::type);
    // Only an exact str is accepted, since a subclass may define its own lower(). This is narrower
    // than the check in reset_pack, which calls whatever lower() the word has.
    if (word == nullptr || !PyUnicode_CheckExact(word)) return false;
    py::object lower = cv::check(PyObject_CallMethodNoArgs(word, lower_name.get()));
    return plain_opcode(self, lower.ptr(), fields.opcode) && plain_frame_address(self, 0, fields.reg_addr);
}

// Offset 1 selects the phase word of the frame: frame_idx 2 gives address 9, next to the frequency
// word at 8.
py::object inc_phase_pack(PyObject* self, cv::Args& args) {
    args.none("_pack_cmd");
    py::object address = frame_address(self, 1);
    py::object word = phase_word_of(self, field::phase);
    return drive_cmd(0x21, address.ptr(), word.ptr());
}

bool inc_phase_fields(const RecordData& self, const PlainConfig&, DriveFields& fields) {
    std::uint32_t word = 0;
    // Both reads must succeed before the opcode and value are set.
    if (!plain_frame_address(self, 1, fields.reg_addr) || !plain_phase_word_of(self, field::phase, word)) return false;
    fields.opcode = 0x21;
    fields.value = word;
    return true;
}

// The first entry of each pair is the function registered as that class's _pack_cmd below.
const NativeForms frame_forms{&frame_pack, &frame_fields};
const NativeForms reset_forms{&reset_pack, &reset_fields};
const NativeForms inc_phase_forms{&inc_phase_pack, &inc_phase_fields};

}  // namespace

void define_frame_records(py::module_& module) {
    define(module, QInsFrame,
           with_native_forms(record_class("QInsFrame", {CRVCommand}, {{"freq", {}}},
                                          {cv::method<frame_post_init>(
                                               "__post_init__",
                                               "Start frame_idx at 0 until the command assembler numbers the frames."),
                                           cv::method<frame_pack>("_pack_cmd")},
                                          "Frame definition: the frequency word of frame frame_idx."),
                             frame_forms));
    define(module, QInsResetF,
           with_native_forms(
               record_class("QInsResetF", {CRVCommand}, {{"type", {}}, {"frame", cv::make_str("")}},
                            {cv::method<reset_post_init>(
                                 "__post_init__", "Start frame_idx at 0 and set type2head, the table of reset words."),
                             cv::method<reset_pack>("_pack_cmd")},
                            "Frame reset of the frame tagged `frame`: type 'all', 'single' or 'phase', any case."),
               reset_forms));
}

void define_QInsIncPhase(py::module_& module) {
    // Reuses frame_post_init, so an increment that has not been linked yet addresses frame 0, at
    // address 1.
    define(module, QInsIncPhase,
           with_native_forms(record_class("QInsIncPhase", {CRVCommand}, {{"phase", {}}, {"frame", {}}},
                                          {cv::method<frame_post_init>(
                                               "__post_init__",
                                               "Start frame_idx at 0 until the command assembler numbers the frames."),
                                           cv::method<inc_phase_pack>("_pack_cmd")},
                                          "Phase increment of the frame tagged `frame` by `phase` radians."),
                             inc_phase_forms));
}

}  // namespace command
