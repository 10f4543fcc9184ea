// Capture: one acquisition on the AD side. It opens a window of acq_width
// seconds after delay_width seconds while a play of play_width seconds runs,
// on the frequency slots 0 to 7 named in `fre`, storing what `para` selects.
#include "words.hpp"

namespace ir {

cv::ClassRef IRCapture;

namespace {

using namespace words;

const cv::Str acq_width_name{"acq_width"}, delay_width_name{"delay_width"}, play_width_name{"play_width"},
    para_name{"para"};

// The longest acquisition or play window the capture unit takes, in seconds.
// The refusal messages below name it.
constexpr double max_width = 4.096e-6;

// AssemblyError(class name, message), as the capture unit's refusals read.
[[noreturn]] void refuse(PyObject* self, const char* message) {
    py::object name = cv::make_str(class_name(self));
    py::object text = cv::make_str(message);
    py::object error = cv::check(PyObject_CallFunctionObjArgs(AssemblyError, name.ptr(), text.ptr(), nullptr));
    PyErr_SetObject(AssemblyError, error.ptr());
    throw py::error_already_set();
}

// Store and mode flags: double frequency (bit 3), judgement data (2), IQ
// data (1), raw data (0).
std::int64_t pack_flags(PyObject* raw, PyObject* iq, PyObject* judge, PyObject* double_fre) {
    auto bit = [](PyObject* flag, bool absent_default, int shift) -> std::int64_t {
        const bool on = flag == nullptr ? absent_default : is_true(flag);
        return on ? std::int64_t{1} << shift : 0;
    };
    return bit(double_fre, false, 3) | bit(judge, true, 2) | bit(iq, true, 1) | bit(raw, true, 0);
}

const cv::Signature capture_init_params("IRCapture.__init__",
                                        {"freq_list", "acq_width", "delay_width", "play_width", "raw_data_store=True",
                                         "iq_data_store=True", "judge_data_store=True", "double_fre_mode=False"},
                                        4);

py::object capture_init(PyObject* self, cv::Args& args) {
    auto [freq_list, acq, delay, play, raw, iq, judge, double_fre] = args.bind_n<8>(capture_init_params);
    if (!PyList_Check(freq_list))
        cv::type_error(std::string("IRCapture: freq_list must be a list, not ") + Py_TYPE(freq_list)->tp_name);
    const double acq_width = number_argument(acq, "IRCapture", "acq_width");
    const double delay_width = number_argument(delay, "IRCapture", "delay_width");
    const double play_width = number_argument(play, "IRCapture", "play_width");

    init_simulated_bases(self, IRCapture, args.rest());
    // A NaN width is no width up to the limit either.
    if (!(acq_width <= max_width)) refuse(self, "Acquisition width up to 4.096e-6s");
    if (!(play_width <= max_width)) refuse(self, "Play width up to 4.096e-6s");
    const std::int64_t para = pack_flags(raw, iq, judge, double_fre);

    cv::set_field(self, name::fre, freq_list);
    cv::set_field(self, acq_width_name, cv::check(PyFloat_FromDouble(acq_width)));
    cv::set_field(self, delay_width_name, cv::check(PyFloat_FromDouble(delay_width)));
    cv::set_field(self, play_width_name, cv::check(PyFloat_FromDouble(play_width)));
    cv::set_field(self, para_name, cv::make_int(para));
    return py::none();
}

double field_seconds(PyObject* self, const cv::Str& field) { return cv::to_double(cv::get_field(self, field).ptr()); }

// The longer of the acquisition (after its delay) and the play, in seconds.
double span(PyObject* self) {
    const double window = field_seconds(self, acq_width_name) + field_seconds(self, delay_width_name);
    const double play = field_seconds(self, play_width_name);
    return play > window ? play : window;
}

// Seconds per clock cycle, by which every width is counted in cycles.
double clock_of(PyObject* self) {
    const double base_clock = compile_param(self, key::base_clock, 4e-9);
    if (base_clock == 0.0)
        cv::raise(PyExc_ZeroDivisionError, class_name(self) + ": the compile parameter base_clock is " +
                                               cv::float_text(base_clock) +
                                               "; no width can be counted in clock cycles");
    return base_clock;
}

py::object capture_duration(PyObject* self) {
    const double seconds = span(self);
    return cv::round_half_even(seconds * compile_param(self, key::ad_srate, 4e9));
}

py::object capture_overhead(PyObject*) { return cv::make_int(1); }

py::object capture_wait_time(PyObject* self) {
    const double seconds = span(self);
    py::object cycles = cv::round_half_even(seconds / clock_of(self));
    py::object one = cv::make_int(1);
    return add(cycles.ptr(), one.ptr());
}

py::object capture_pack_cmd(PyObject* self, cv::Args& args) {
    args.none("_pack_cmd");
    const std::int64_t mask = slot_mask(cv::get_field(self, name::fre).ptr());
    const double base_clock = clock_of(self);
    cv::Text text;
    text.add("capi ");
    add_binary(text, mask, 8);
    for (const cv::Str* width : {&acq_width_name, &delay_width_name, &play_width_name})
        add_rounded(text.add(" "), field_seconds(self, *width) / base_clock);
    text.add(" ");
    add_binary(text, cv::get_field(self, para_name).ptr(), 4);
    return text.result();
}

const ClassFacts capture_facts{.reads_address = false, .mnemonic = "capi"};

}  // namespace

void define_IRCapture(py::module_& module) {
    define(module, IRCapture,
           ir_class("IRCapture", {FixIR, SimulationIR},
                    {cv::method<capture_init, capture_init_params>("__init__"),
                     cv::readonly<capture_duration>("duration"), cv::readonly<capture_overhead>("overhead"),
                     cv::readonly<capture_wait_time>("wait_time"), cv::method<capture_pack_cmd>("_pack_cmd")}),
           capture_facts);
}

}  // namespace ir
