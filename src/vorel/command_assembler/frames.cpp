// Frame (oscillator) records: the definition QInsFrame, the reset QInsResetF
// and the phase increment QInsIncPhase. A frame's address is frame_idx * 4:
// the definition writes its frequency word at offset 0, the increment its
// phase word at offset 1, the reset addresses the frame itself. frame_idx is
// 0 until the command assembler numbers the frames and links the references.
#include "command.hpp"
#include "type_words.hpp"

namespace command {

cv::ClassRef QInsFrame;
cv::ClassRef QInsResetF;
cv::ClassRef QInsIncPhase;

namespace {

py::object frame_post_init(PyObject* self, cv::Args& args) {
    args.none("__post_init__");
    cv::set_attr(self, field::frame_idx, cv::make_int(0));
    return py::none();
}

py::object frame_pack(PyObject* self, cv::Args& args) {
    args.none("_pack_cmd");
    py::object address = frame_address(self, 0);
    py::object word = frequency_word_of(self, field::freq);
    return drive_cmd(0x11, address.ptr(), word.ptr());
}

const TypeWords reset_words{{{"all", 0x51}, {"single", 0x41}, {"phase", 0x31}}};

py::object reset_post_init(PyObject* self, cv::Args& args) {
    args.none("__post_init__");
    cv::set_attr(self, field::frame_idx, cv::make_int(0));
    cv::set_attr(self, field::type2head, reset_words.table());
    return py::none();
}

// The type word in any letter case.
py::object reset_pack(PyObject* self, cv::Args& args) {
    args.none("_pack_cmd");
    py::object word = cv::get_attr(self, field::type);
    if (!PyUnicode_Check(word.ptr())) refuse_type_word(self);
    py::object lower = cv::check(PyObject_CallMethod(word.ptr(), "lower", nullptr));
    py::object opcode = opcode_of(self, lower.ptr());
    py::object address = frame_address(self, 0);
    py::object list = drive_cmd(0, address.ptr());
    cv::check_status(PyList_SetItem(list.ptr(), 0, opcode.release().ptr()));
    return list;
}

py::object inc_phase_pack(PyObject* self, cv::Args& args) {
    args.none("_pack_cmd");
    py::object address = frame_address(self, 1);
    py::object word = phase_word_of(self, field::phase);
    return drive_cmd(0x21, address.ptr(), word.ptr());
}

}  // namespace

void define_frame_records(py::module_& module) {
    define(module, QInsFrame,
           record_class("QInsFrame", {CRVCommand}, {{"freq", {}}},
                        {cv::method<frame_post_init>(
                             "__post_init__", "Start frame_idx at 0 until the command assembler numbers the frames."),
                         cv::method<frame_pack>("_pack_cmd")},
                        "Frame definition: the frequency word of frame frame_idx."));
    define(module, QInsResetF,
           record_class("QInsResetF", {CRVCommand}, {{"type", {}}, {"frame", cv::make_str("")}},
                        {cv::method<reset_post_init>(
                             "__post_init__", "Start frame_idx at 0 and set type2head, the table of reset words."),
                         cv::method<reset_pack>("_pack_cmd")},
                        "Frame reset of the frame tagged `frame`: type 'all', 'single' or 'phase', any case."));
}

void define_QInsIncPhase(py::module_& module) {
    define(module, QInsIncPhase,
           record_class("QInsIncPhase", {CRVCommand}, {{"phase", {}}, {"frame", {}}},
                        {cv::method<frame_post_init>(
                             "__post_init__", "Start frame_idx at 0 until the command assembler numbers the frames."),
                         cv::method<inc_phase_pack>("_pack_cmd")},
                        "Phase increment of the frame tagged `frame` by `phase` radians."));
}

}  // namespace command
