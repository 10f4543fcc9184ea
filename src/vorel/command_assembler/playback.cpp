// Playback records: QInsPlayWave plays a placed envelope on a frame with an
// amplitude and an attached frequency and phase; QInsPlayZero outputs
// silence. Both report `overhead`, the seconds they occupy on the channel.
#include "command.hpp"
#include "packing.hpp"

#include "errors.hpp"

#include <cmath>

namespace command {

// Gives each playback record two routes to the same result. The pack and overhead functions read
// attributes and configuration as Python objects and raise when a value is unusable; the fields
// and seconds functions work on RecordData and PlainConfig in C++ numbers and return false for a
// case they do not handle. The two routes must agree, so a change of rounding, range or opcode
// belongs in both. A wave record must have its envelop_slice filled in before it is packed or
// timed, and configuration is read at each call, not kept in the record.
cv::ClassRef QInsPlayWave;
cv::ClassRef QInsPlayZero;

namespace {

constexpr std::int64_t u16_max = 0xFFFF;
constexpr std::int64_t u32_max = 0xFFFFFFFF;

// ---- QInsPlayWave -----------------------------------------------------------

py::object play_wave_post_init(PyObject* self, cv::Args& args) {
    args.none("__post_init__");
    cv::set_attr(self, field::frame_idx, cv::make_int(0));
    py::object zero = cv::make_int(0);
    py::object one = cv::make_int(1);
    // The None stop marks the record as unplaced. placement() tests for it, so a number here would
    // let an unlinked record pack as if it had an envelope.
    cv::set_attr(self, field::envelop_slice, cv::check(PySlice_New(zero.ptr(), Py_None, one.ptr())));
    return py::none();
}

// One read of envelop_slice, shared by the start and length fields and quoted in their error
// messages.
struct Placement {
    py::object slice;  // envelop_slice, as read
    py::object start;
    py::object length;  // stop - start, in bytes
};

// The envelope's place in bytes; it has a stop only once the command
// assembler has linked the record to its placed envelope.
Placement placement(PyObject* self) {
    py::object placed = cv::get_attr(self, field::envelop_slice);
    py::object start = cv::get_attr(placed.ptr(), field::start);
    py::object stop = cv::get_attr(placed.ptr(), field::stop);
    // Tested before the subtraction, which would otherwise fail on None with a message that says
    // nothing of linking.
    if (stop.is_none() || start.is_none())
        cv::type_error(class_name(self) + " is not linked to a placed envelope: its envelop_slice " +
                       cv::str_of(placed.ptr()) + " has no start or stop");
    return {placed, start, cv::subtract(stop.ptr(), start.ptr())};
}

// A byte count in envelope steps, truncated toward zero.
py::object in_steps(PyObject* self, const Placement& placed, const py::object& bytes, const py::object& step,
                    const char* what) {
    // With a step of 32 bytes, 100 bytes are 3.125 steps and give 3.
    const double steps = cv::to_double(cv::true_divide(bytes.ptr(), step.ptr()).ptr());
    return cv::make_int(to_field(steps, Rounding::toward_zero, 0, u32_max, FieldName(self, "envelop_slice"),
                                 placed.slice.ptr(), what));
}

// The start and stop of a plain placement: exact ints within 2**52, whose
// differences and quotients are what Python's are.
bool plain_placement(const RecordData& self, std::int64_t& start, std::int64_t& stop) {
    PyObject* placed = self.get(field::envelop_slice);
    if (placed == nullptr || !PySlice_Check(placed)) return false;
    auto* slice = reinterpret_cast<PySliceObject*>(placed);
    // Two ends within 2**52 differ by at most 2**53, which a double still holds exactly, so the
    // casts in the callers lose nothing.
    constexpr std::int64_t exact = std::int64_t{1} << 52;
    return plain_int(slice->start, start) && plain_int(slice->stop, stop) && start >= -exact && start <= exact &&
           stop >= -exact && stop <= exact;
}

// Counterpart of play_wave_pack. When it returns false, fields may be partly written and must not
// be used.
bool play_wave_fields(const RecordData& self, const PlainConfig& config, DriveFields& fields) {
    std::int64_t start = 0, stop = 0, start_steps = 0, length_steps = 0, amp_word = 0;
    double amp = 0.0;
    std::uint32_t freq_word = 0, phase_word = 0;
    const double step = config.envelope_step.value;
    // The order matters: start, stop and a non-zero step are established before the divisions that
    // use them. An amplitude of 0.5 gives the word 16384, while 2.0 gives 65536, one past u16_max,
    // and is declined.
    if (!plain_frame_address(self, 0, fields.reg_addr) || !plain_placement(self, start, stop) ||
        !config.envelope_step.plain || step == 0.0 ||
        !fits_field(static_cast<double>(start) / step, Rounding::toward_zero, 0, u32_max, start_steps) ||
        !fits_field(static_cast<double>(stop - start) / step, Rounding::toward_zero, 0, u32_max, length_steps) ||
        !plain_double(self.get(field::amp), amp) ||
        !fits_field(amp * 32768.0, Rounding::toward_zero, 0, u16_max, amp_word) ||
        !plain_frequency_word_of(self, field::attach_freq, config, freq_word) ||
        !plain_phase_word_of(self, field::attach_phase, phase_word))
        return false;
    // The opcode and the roles of value (start) and index (length) repeat what play_wave_pack
    // hands to drive_cmd.
    fields.opcode = 0x04;
    fields.value = static_cast<std::uint64_t>(start_steps);
    fields.index = static_cast<std::uint64_t>(length_steps);
    fields.amp = static_cast<std::uint64_t>(amp_word);
    fields.freq_word = freq_word;
    fields.phase_word = phase_word;
    return true;
}

bool play_wave_seconds(const RecordData& self, const PlainConfig& config, double& seconds) {
    std::int64_t start = 0, stop = 0;
    // A zero rate is declined here because a C++ division would quietly yield infinity or NaN.
    if (!plain_placement(self, start, stop) || !config.rate.plain || config.rate.value == 0.0) return false;
    // 4000 bytes are 2000 samples, which at 2e9 samples a second last 1 microsecond.
    seconds = static_cast<double>(stop - start) / 2 / config.rate.value;
    return true;
}

py::object play_wave_pack(PyObject* self, cv::Args& args) {
    args.none("_pack_cmd");
    py::object address = frame_address(self, 0);
    Placement placed = placement(self);
    py::object step = config(key::envelope_step);
    // Start and length are truncated separately: with a step of 32, a start of 48 and a length of
    // 64 give 1 and 2.
    py::object value = in_steps(self, placed, placed.start, step, "an envelope start (in steps) of");
    py::object index = in_steps(self, placed, placed.length, step, "an envelope length (in steps) of");
    py::object amp = cv::get_attr(self, field::amp);
    // The scale is 32768 to 1.0, so 0.25 gives 8192; the upper limit of 65535 leaves room for
    // amplitudes just short of 2.
    py::object amp_word = cv::make_int(to_field(cv::to_double(amp.ptr()) * 32768.0, Rounding::toward_zero, 0, u16_max,
                                                FieldName(self, "amp"), amp.ptr(), "the amplitude word"));
    py::object freq_word = frequency_word_of(self, field::attach_freq);
    py::object phase_word = phase_word_of(self, field::attach_phase);
    return drive_cmd(0x04, address.ptr(), value.ptr(), index.ptr(), amp_word.ptr(), freq_word.ptr(), phase_word.ptr());
}

// The placed bytes over 2 bytes a sample over the output rate.
py::object play_wave_overhead(PyObject* self) {
    Placement placed = placement(self);
    py::object two = cv::make_int(2);
    // A true quotient, so an odd byte count keeps its half sample. The time comes from the bytes,
    // not from the truncated step count that is packed.
    py::object samples = cv::true_divide(placed.length.ptr(), two.ptr());
    return cv::true_divide(samples.ptr(), config(key::OUTSrate).ptr());
}

// ---- QInsPlayZero -----------------------------------------------------------

struct Silence {
    std::int64_t units;
    double unit;  // seconds
};

// The width (a number or a QNumber, read now) in whole units of
// play_zero_step samples, to the nearest unit, halves to even.
Silence silence(PyObject* self) {
    py::object width = cv::get_attr(self, field::width);
    const double seconds = cv::to_double(width.ptr());
    const double unit = cv::float_divide(config_double(key::play_zero_step), config_double(key::OUTSrate));
    const double quotient = cv::float_divide(seconds, unit);
    // A quotient of 2.5 gives 2 units and 3.5 gives 4.
    return {to_field(quotient, Rounding::nearest_even, 0, u32_max, FieldName(self, "width"), width.ptr(),
                     "a silence (in units) of"),
            unit};
}

py::object play_zero_pack(PyObject* self, cv::Args& args) {
    args.none("_pack_cmd");
    py::object units = cv::make_int(silence(self).units);
    // The count goes in the position that holds the envelope length of a wave; address and value
    // are not given.
    return drive_cmd(0x44, nullptr, nullptr, units.ptr());
}

// The silence in whole units of a plain width.
bool plain_silence(const RecordData& self, const PlainConfig& config, Silence& quiet) {
    double seconds = 0.0;
    if (!plain_double(self.get(field::width), seconds) || !config.play_zero_step.plain ||
        !config.rate.plain || config.rate.value == 0.0)
        return false;
    quiet.unit = config.play_zero_step.value / config.rate.value;
    // The unit is zero when play_zero_step is, so it is tested before it divides.
    return quiet.unit != 0.0 &&
           fits_field(seconds / quiet.unit, Rounding::nearest_even, 0, u32_max, quiet.units);
}

// Sets the opcode and index alone; the other fields keep what the caller put there.
bool play_zero_fields(const RecordData& self, const PlainConfig& config, DriveFields& fields) {
    Silence quiet{};
    if (!plain_silence(self, config, quiet)) return false;
    fields.opcode = 0x44;
    fields.index = static_cast<std::uint64_t>(quiet.units);
    return true;
}

bool play_zero_seconds(const RecordData& self, const PlainConfig& config, double& seconds) {
    Silence quiet{};
    if (!plain_silence(self, config, quiet)) return false;
    // Reports the rounded silence, not the width asked for: with a unit of 8 ns, a width of 21 ns
    // is 2.625 units, packs as 3 and lasts 24 ns.
    seconds = static_cast<double>(quiet.units) * quiet.unit;
    return true;
}

py::object play_zero_overhead(PyObject* self) {
    Silence quiet = silence(self);
    return cv::check(PyFloat_FromDouble(static_cast<double>(quiet.units) * quiet.unit));
}

// The order is pack, fields, overhead, seconds; each Python form sits before its plain
// counterpart.
const NativeForms play_wave_forms{&play_wave_pack, &play_wave_fields, &play_wave_overhead, &play_wave_seconds};
const NativeForms play_zero_forms{&play_zero_pack, &play_zero_fields, &play_zero_overhead, &play_zero_seconds};

}  // namespace

// CRVCommand is the base of both classes, so it has to be defined before this runs.
void define_playback(py::module_& module) {
    define(module, QInsPlayWave,
           with_native_forms(
               record_class("QInsPlayWave", {CRVCommand},
                            {{"frame", {}}, {"envelop", {}}, {"amp", {}}, {"attach_freq", {}}, {"attach_phase", {}}},
                            {
                                cv::method<play_wave_post_init>(
                                    "__post_init__", "Start frame_idx at 0 and envelop_slice unplaced, (0, None, 1)."),
                                cv::method<play_wave_pack>("_pack_cmd"),
                                cv::readonly<play_wave_overhead>("overhead"),
                            },
                            "Play the envelope tagged `envelop` on the frame tagged `frame`."),
               play_wave_forms));
    define(module, QInsPlayZero,
           with_native_forms(record_class("QInsPlayZero", {CRVCommand}, {{"width", {}}},
                                          {cv::method<play_zero_pack>("_pack_cmd"),
                                           cv::readonly<play_zero_overhead>("overhead")},
                                          "Silence for `width` seconds (a number or a QNumber read when packed)."),
                             play_zero_forms));
}

}  // namespace command
