// Immediate envelope playback: play a placed envelope on a frame with an
// amplitude, a bias and an attached frequency and phase.
//
// The envelope's place in the envelope store (envelope_slice, in samples) is
// set by the ordering rules after the play is made, so every text and timing
// request converts it afresh into blocks of one clock cycle's samples.
#include "words.hpp"

namespace ir {

cv::ClassRef IRPlayImm;
cv::ClassRef IRPlayContinue;
cv::ClassRef IRPlaycImm;

namespace {

using namespace words;

// How one play class differs from IRPlayImm.
struct PlayKind {
    cv::ClassRef& cls;
    const char* name;
    const char* init_name;  // for argument errors
    const char* prefix;
    bool block_from_params;   // da_srate * base_clock samples per block; else 32
    bool prints_length;       // length operand in blocks; else always 0
    bool freq_over_da_srate;  // frequency word over da_srate / 32 instead of 2.5e8
    bool length_as_int;       // the length is made an int before it is divided
};

const PlayKind play_imm{IRPlayImm, "IRPlayImm", "IRPlayImm.__init__", "plyi ", true, true, false, false};
const PlayKind play_continue{IRPlayContinue, "IRPlayContinue", "IRPlayContinue.__init__", "plyi ",
                             true, false, true, false};
const PlayKind playc_imm{IRPlaycImm, "IRPlaycImm", "IRPlaycImm.__init__", "plyic ", false, true, false, true};

const cv::Str amp_name{"amp"}, bias_name{"bias"}, frame_name{"frame"}, start_name{"start"}, stop_name{"stop"};

// ---- Values worked out on every request -----------------------------------

struct Block {
    py::object samples;     // DA samples per clock cycle, an int >= 1
    double da_srate = 0.0;  // as read, for the frequency word of IRPlayContinue
};

Block block_of(PyObject* self, const PlayKind& kind) {
    if (!kind.block_from_params) return {cv::make_int(32), 0.0};
    const CompileParams params(self, key::da_srate);
    const double da_srate = params.get(key::da_srate, 8e9);
    const double base_clock = params.get(key::base_clock, 4e-9);
    py::object samples = divisor(da_srate * base_clock, [&] {
        return class_name(self) + ": the compile parameters da_srate (" + cv::float_text(da_srate) +
               ") and base_clock (" + cv::float_text(base_clock) +
               ") give no DA sample per clock cycle; da_srate * base_clock must round to 1 or more";
    });
    return {std::move(samples), da_srate};
}

struct Placement {
    py::object start;
    py::object length;  // stop - start, in samples
};

Placement placement_of(PyObject* self, const PlayKind& kind) {
    py::object envelope = cv::get_field(self, name::envelope);
    py::object slice = cv::get_field(envelope.ptr(), name::envelope_slice);
    py::object start = cv::get_field(slice.ptr(), start_name);
    py::object stop = cv::get_field(slice.ptr(), stop_name);
    py::object length = subtract(stop.ptr(), start.ptr());
    if (kind.length_as_int) length = to_int(length.ptr());
    return {std::move(start), std::move(length)};
}

// The words before rounding.
double frequency_word(PyObject* self, const PlayKind& kind, const Block& block) {
    const double freq = cv::to_double(cv::get_field(self, name::freq).ptr());
    if (kind.freq_over_da_srate) return freq * two_pow_32 / (block.da_srate / 32) / 32;
    return freq * two_pow_32 / 2.5e8 / 32;
}

// 65536 steps per turn, in units of 32: one turn is 2048.
double phase_word(PyObject* self) {
    const double phase = cv::to_double(cv::get_field(self, name::phase).ptr());
    return phase * 65536 / turn / 32;
}

// The amplitude in units of full scale (32767), truncated toward zero and
// never clamped. An int amplitude is multiplied exactly, as Python does.
py::object amplitude(PyObject* amp) {
    if (!PyLong_Check(amp)) return cv::trunc_to_int(cv::to_double(amp) * 32767);
    py::object full_scale = cv::make_int(32767);
    return to_int(multiply(amp, full_scale.ptr()).ptr());
}

// ---- Members ----------------------------------------------------------------

template <const PlayKind& K>
const cv::Signature play_init_params(K.init_name, {"frame", "envelope", "amp", "bias", "freq", "phase"}, 6);

template <const PlayKind& K>
py::object play_init(PyObject* self, cv::Args& args) {
    auto [frame, envelope, amp, bias, freq, phase] = args.bind_n<6>(play_init_params<K>);
    init_simulated_bases(self, K.cls, args.rest());
    py::object amp_value = amplitude(amp);
    py::object envelope_type = cv::get_field(envelope, name::envelope_type);
    cv::set_field(self, frame_name, frame);
    cv::set_field(self, name::freq, freq);
    cv::set_field(self, amp_name, amp_value);
    cv::set_field(self, bias_name, bias);
    cv::set_field(self, name::envelope, envelope);
    cv::set_field(self, name::phase, phase);
    cv::set_field(self, name::envelope_type, envelope_type);
    return py::none();
}

// The samples the play spans.
template <const PlayKind& K>
py::object play_duration(PyObject* self) {
    return to_int(placement_of(self, K).length.ptr());
}

py::object play_overhead(PyObject*) { return cv::make_int(2); }

// Whole blocks only: a remainder of fewer than a block's samples is not played.
template <const PlayKind& K>
py::object play_wait_time(PyObject* self) {
    const Block block = block_of(self, K);
    const Placement place = placement_of(self, K);
    py::object blocks = floor_divide(place.length.ptr(), block.samples.ptr());
    py::object two = cv::make_int(2);
    return add(blocks.ptr(), two.ptr());
}

template <const PlayKind& K>
py::object play_pack_cmd(PyObject* self, cv::Args& args) {
    args.none("_pack_cmd");
    const Block block = block_of(self, K);
    const Placement place = placement_of(self, K);
    cv::Text text;
    text.add(K.prefix).add(cv::get_field(self, frame_name)).add(" ");
    text.add(floor_divide(place.start.ptr(), block.samples.ptr())).add(" ");
    if (K.prints_length)
        text.add(floor_divide(place.length.ptr(), block.samples.ptr()));
    else
        text.add("0");
    text.add(" ").add(cv::get_field(self, amp_name));
    text.add(" ").add(cv::get_field(self, bias_name));
    add_rounded(text.add(" "), frequency_word(self, K, block));
    add_rounded(text.add(" "), phase_word(self));
    return text.result();
}

template <const PlayKind& K>
void define_play(py::module_& module, const ClassFacts& facts) {
    define(module, K.cls,
           ir_class(K.name, {FixIR, SimulationIR},
                    {cv::method<play_init<K>, play_init_params<K>>("__init__"),
                     cv::readonly<play_duration<K>>("duration"), cv::readonly<play_overhead>("overhead"),
                     cv::readonly<play_wait_time<K>>("wait_time"), cv::method<play_pack_cmd<K>>("_pack_cmd")}),
           facts);
}

}  // namespace

void define_IRPlayImm(py::module_& module) {
    define_play<play_imm>(module, {.reads_address = false, .mnemonic = "plyi"});
}
void define_IRPlayContinue(py::module_& module) {
    define_play<play_continue>(module, {.reads_address = false, .mnemonic = "plyi"});
}
void define_IRPlaycImm(py::module_& module) {
    define_play<playc_imm>(module, {.reads_address = false, .mnemonic = "plyic"});
}

}  // namespace ir
