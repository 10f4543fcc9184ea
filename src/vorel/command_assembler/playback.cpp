// Playback records: QInsPlayWave plays a placed envelope on a frame with an
// amplitude and an attached frequency and phase; QInsPlayZero outputs
// silence. Both report `overhead`, the seconds they occupy on the channel.
#include "command.hpp"
#include "packing.hpp"

#include "errors.hpp"

namespace command {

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
    cv::set_attr(self, field::envelop_slice, cv::check(PySlice_New(zero.ptr(), Py_None, one.ptr())));
    return py::none();
}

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
    if (stop.is_none() || start.is_none())
        cv::type_error(class_name(self) + " is not linked to a placed envelope: its envelop_slice " +
                       cv::str_of(placed.ptr()) + " has no start or stop");
    return {placed, start, cv::subtract(stop.ptr(), start.ptr())};
}

// A byte count in envelope steps, truncated toward zero.
py::object in_steps(PyObject* self, const Placement& placed, const py::object& bytes, const py::object& step,
                    const char* what) {
    const double steps = cv::to_double(cv::true_divide(bytes.ptr(), step.ptr()).ptr());
    return cv::make_int(to_field(steps, Rounding::toward_zero, 0, u32_max, FieldName(self, "envelop_slice"),
                                 placed.slice.ptr(), what));
}

py::object play_wave_pack(PyObject* self, cv::Args& args) {
    args.none("_pack_cmd");
    py::object address = frame_address(self, 0);
    Placement placed = placement(self);
    py::object step = config(key::envelope_step);
    py::object value = in_steps(self, placed, placed.start, step, "an envelope start (in steps) of");
    py::object index = in_steps(self, placed, placed.length, step, "an envelope length (in steps) of");
    py::object amp = cv::get_attr(self, field::amp);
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
    return {to_field(quotient, Rounding::nearest_even, 0, u32_max, FieldName(self, "width"), width.ptr(),
                     "a silence (in units) of"),
            unit};
}

py::object play_zero_pack(PyObject* self, cv::Args& args) {
    args.none("_pack_cmd");
    py::object units = cv::make_int(silence(self).units);
    return drive_cmd(0x44, nullptr, nullptr, units.ptr());
}

py::object play_zero_overhead(PyObject* self) {
    Silence quiet = silence(self);
    return cv::check(PyFloat_FromDouble(static_cast<double>(quiet.units) * quiet.unit));
}

}  // namespace

void define_playback(py::module_& module) {
    define(module, QInsPlayWave,
           record_class("QInsPlayWave", {CRVCommand},
                        {{"frame", {}}, {"envelop", {}}, {"amp", {}}, {"attach_freq", {}}, {"attach_phase", {}}},
                        {
                            cv::method<play_wave_post_init>(
                                "__post_init__", "Start frame_idx at 0 and envelop_slice unplaced, (0, None, 1)."),
                            cv::method<play_wave_pack>("_pack_cmd"),
                            cv::readonly<play_wave_overhead>("overhead"),
                        },
                        "Play the envelope tagged `envelop` on the frame tagged `frame`."));
    define(module, QInsPlayZero,
           record_class("QInsPlayZero", {CRVCommand}, {{"width", {}}},
                        {cv::method<play_zero_pack>("_pack_cmd"), cv::readonly<play_zero_overhead>("overhead")},
                        "Silence for `width` seconds (a number or a QNumber read when packed)."));
}

}  // namespace command
