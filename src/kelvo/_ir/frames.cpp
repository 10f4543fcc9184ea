// Frames, rotation and threshold: set-up of the output side's numerically
// controlled oscillators ("frames"), their reset, and the rotation factor and
// threshold of the input side's frequency slots.
//
// Every conversion constant is fixed: none of these reads a compile
// parameter, so each prints without a kernel.
#include "words.hpp"

#include <charconv>

namespace ir {

cv::ClassRef IRFrame;
cv::ClassRef IRProt;
cv::ClassRef IRPth;
cv::ClassRef IRFrameAdd;
cv::ClassRef IRFrameRst;

namespace {

using namespace words;

const cv::Str idx_name{"idx"}, frames_name{"frames"}, frequency_name{"frequency"}, rotation_real_name{"rotation_real"},
    rotation_imag_name{"rotation_imag"}, threshold_name{"threshold"}, real_name{"real"}, imag_name{"imag"};

// ---- Masks and control words -------------------------------------------------

// 1 << frame, as Python shifts: frame numbers have no upper bound, and a
// negative or non-integer one fails.
py::object frame_bit(PyObject* frame) {
    std::int64_t number = 0;
    if (PyLong_CheckExact(frame) && cv::as_int64(frame, number) && number >= 0 && number < 63)
        return cv::make_int(1LL << number);
    py::object one = cv::make_int(1);
    return cv::check(PyNumber_Lshift(one.ptr(), frame));
}

// The OR of 1 << n over the frame numbers; a repeated frame sets its bit once.
py::object frame_mask(PyObject* frames) {
    py::object items = cv::check(PyObject_GetIter(frames));
    py::object mask = cv::make_int(0);
    while (PyObject* raw = PyIter_Next(items.ptr())) {
        py::object frame = py::reinterpret_steal<py::object>(raw);
        mask = cv::check(PyNumber_Or(mask.ptr(), frame_bit(frame.ptr()).ptr()));
    }
    if (PyErr_Occurred()) throw py::error_already_set();
    return mask;
}

// The oscillator's control words: 2**32 steps per 2.5e8 Hz and per turn, in
// units of 32, computed in this order and never wrapped.
py::object frequency_word(double frequency) { return cv::round_half_even(frequency / 2.5e8 * two_pow_32 / 32); }
py::object phase_word(double phase) { return cv::round_half_even(phase / turn * two_pow_32 / 32); }

// hex(mask): "0x" and lowercase digits without leading zeros.
void add_hex(cv::Text& text, std::int64_t mask) {
    char buffer[24];
    auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, mask, 16);
    (void)ec;
    text.add("0x").add(std::string_view(buffer, static_cast<std::size_t>(end - buffer)));
}

// ---- Pieces of several classes ---------------------------------------------------

// The set-up instructions start with the wait_time the ordering rules
// would allot them.
void start_real_wait_time(PyObject* self) { cv::set_field(self, field::real_wait_time, cv::make_int(6)); }

// 32768 stands for 1.0.
py::object fixed_point(double value) { return cv::round_half_even(value * 32768); }

// "<mnemonic> 0b<mask of at least 32 digits> <frequency word> <phase word>"
py::object frame_text(const char* mnemonic, PyObject* mask, double frequency, double phase) {
    cv::Text text;
    text.add(mnemonic);
    add_binary(text, mask, 32);
    text.add(" ").add(frequency_word(frequency)).add(" ").add(phase_word(phase));
    return text.result();
}

// "<mnemonic> 0x<slot mask>" and the operands that follow it.
cv::Text slot_text(PyObject* self, const char* mnemonic) {
    cv::Text text;
    text.add(mnemonic);
    add_hex(text, slot_mask(cv::get_field(self, name::fre).ptr()));
    return text;
}

// ---- IRFrame: set-up of one frame ---------------------------------------------

const cv::Signature frame_init_params("IRFrame.__init__", {"freq", "phase", "idx"}, 3);

py::object frame_init(PyObject* self, cv::Args& args) {
    auto [freq, phase, idx] = args.bind_n<3>(frame_init_params);
    init_bases(self, IRFrame, args.rest());
    cv::set_field(self, name::freq, freq);
    cv::set_field(self, name::phase, phase);
    cv::set_field(self, idx_name, idx);
    start_real_wait_time(self);
    return py::none();
}

py::object frame_pack_cmd(PyObject* self, cv::Args& args) {
    args.none("_pack_cmd");
    py::object mask = frame_bit(cv::get_field(self, idx_name).ptr());
    return frame_text("fmsi ", mask.ptr(), cv::to_double(cv::get_field(self, name::freq).ptr()),
                      cv::to_double(cv::get_field(self, name::phase).ptr()));
}

// ---- IRFrameAdd: frequency and phase update of a set of frames -----------------

const cv::Signature frame_add_init_params("IRFrameAdd.__init__", {"frames", "frequency", "phase"}, 3);

py::object frame_add_init(PyObject* self, cv::Args& args) {
    auto [frames, frequency, phase] = args.bind_n<3>(frame_add_init_params);
    init_bases(self, IRFrameAdd, args.rest());
    py::object frequency_value = cv::check(PyFloat_FromDouble(number_argument(frequency, "IRFrameAdd", "frequency")));
    py::object phase_value = cv::check(PyFloat_FromDouble(number_argument(phase, "IRFrameAdd", "phase")));
    if (!PyList_Check(frames))
        cv::type_error(std::string("IRFrameAdd: frames must be a list, not ") + Py_TYPE(frames)->tp_name);
    cv::set_field(self, frames_name, frames);
    cv::set_field(self, frequency_name, frequency_value);
    cv::set_field(self, name::phase, phase_value);
    return py::none();
}

py::object frame_add_pack_cmd(PyObject* self, cv::Args& args) {
    args.none("_pack_cmd");
    py::object mask = frame_mask(cv::get_field(self, frames_name).ptr());
    return frame_text("Fmai ", mask.ptr(), cv::to_double(cv::get_field(self, frequency_name).ptr()),
                      cv::to_double(cv::get_field(self, name::phase).ptr()));
}

// ---- IRProt: rotation factor of a set of frequency slots ----------------------

const cv::Signature prot_init_params("IRProt.__init__", {"freq_list", "rotation"}, 2);

py::object prot_init(PyObject* self, cv::Args& args) {
    auto [freq_list, rotation] = args.bind_n<2>(prot_init_params);
    init_bases(self, IRProt, args.rest());
    // A real number is a rotation with imaginary part 0.
    py::object real = fixed_point(cv::to_double(cv::get_field(rotation, real_name).ptr()));
    py::object imag = fixed_point(cv::to_double(cv::get_field(rotation, imag_name).ptr()));
    cv::set_field(self, name::fre, freq_list);
    cv::set_field(self, rotation_real_name, real);
    cv::set_field(self, rotation_imag_name, imag);
    start_real_wait_time(self);
    return py::none();
}

py::object prot_pack_cmd(PyObject* self, cv::Args& args) {
    args.none("_pack_cmd");
    cv::Text text = slot_text(self, "prot ");
    text.add(" ").add(cv::get_field(self, rotation_real_name)).add(" ").add(cv::get_field(self, rotation_imag_name));
    return text.result();
}

// ---- IRPth: threshold of a set of frequency slots -------------------------------

const cv::Signature pth_init_params("IRPth.__init__", {"freq_list", "threshold"}, 2);

py::object pth_init(PyObject* self, cv::Args& args) {
    auto [freq_list, threshold] = args.bind_n<2>(pth_init_params);
    init_bases(self, IRPth, args.rest());
    py::object fixed = fixed_point(cv::to_double(threshold));
    cv::set_field(self, name::fre, freq_list);
    cv::set_field(self, threshold_name, fixed);
    start_real_wait_time(self);
    return py::none();
}

py::object pth_pack_cmd(PyObject* self, cv::Args& args) {
    args.none("_pack_cmd");
    cv::Text text = slot_text(self, "pth ");
    text.add(" ").add(cv::get_field(self, threshold_name));
    return text.result();
}

using cv::constant_int;
using cv::constant_text;

const ClassFacts frame_facts{.reads_address = false, .mnemonic = "fmsi"};
const ClassFacts prot_facts{.reads_address = false, .mnemonic = "prot"};
const ClassFacts pth_facts{.reads_address = false, .mnemonic = "pth"};
// A frame step: the next timed instruction reads the frames as it issues.
const ClassFacts frame_add_facts{.state = StateUse{state::frames, state::frames}, .reads_address = false,
                                 .mnemonic = "fmai", .runs_early = true};
const ClassFacts frame_rst_facts{.state = StateUse{0, state::frames}, .reads_address = false, .mnemonic = "drst"};

}  // namespace

void define_IRFrame(py::module_& module) {
    define(module, IRFrame,
           ir_class("IRFrame", {PreIR},
                    {cv::method<frame_init, frame_init_params>("__init__"), cv::method<base_str>("__str__"),
                     cv::method<frame_pack_cmd>("_pack_cmd"), cv::readonly<constant_int<2>>("overhead"),
                     cv::readonly<constant_int<6>>("wait_time")}), frame_facts);
}

void define_IRProt(py::module_& module) {
    define(module, IRProt,
           ir_class("IRProt", {PreIR},
                    {cv::method<prot_init, prot_init_params>("__init__"), cv::method<prot_pack_cmd>("_pack_cmd"),
                     cv::readonly<constant_int<1>>("overhead"), cv::readonly<constant_int<6>>("wait_time")}),
           prot_facts);
}

void define_IRPth(py::module_& module) {
    define(module, IRPth,
           ir_class("IRPth", {PreIR},
                    {cv::method<pth_init, pth_init_params>("__init__"), cv::method<pth_pack_cmd>("_pack_cmd"),
                     cv::readonly<constant_int<1>>("overhead"), cv::readonly<constant_int<6>>("wait_time")}),
           pth_facts);
}

void define_IRFrameAdd(py::module_& module) {
    define(module, IRFrameAdd,
           ir_class("IRFrameAdd", {OverlapIR},
                    {cv::method<frame_add_init, frame_add_init_params>("__init__"),
                     cv::method<frame_add_pack_cmd>("_pack_cmd"), cv::readonly<constant_int<2>>("overhead"),
                     cv::readonly<constant_int<7>>("wait_time")}),
           frame_add_facts);
}

// The reset has no fields: the constructor of OverlapIR serves.
void define_IRFrameRst(py::module_& module) {
    define(module, IRFrameRst,
           ir_class("IRFrameRst", {OverlapIR},
                    {cv::method<constant_text<"drst">>("_pack_cmd"), cv::readonly<constant_int<1>>("overhead"),
                     cv::readonly<constant_int<8>>("wait_time")}), frame_rst_facts);
}

}  // namespace ir
