// DDR playback: play an arbitrary waveform from the instrument's DDR store,
// which is read in pages of `step` bytes through a FIFO.
//
// IRPlayDDRImm plays (plyiddr), IRLoadDDRImm loads the first page ahead of
// the play (lodiddr), IRWaitDDR is the fixed-length DDR wait (wnt) that the
// ordering rules place after every DDR play. The waveform's byte address
// (`offset`) is written by the DDR translator just before the texts are
// printed, so nothing here is computed ahead of a request.
#include "words.hpp"

namespace ir {

cv::ClassRef IRLoadDDRImm;
cv::ClassRef IRPlayDDRImm;
cv::ClassRef IRWaitDDR;

namespace {

using namespace words;

const cv::Str wave_delay_name{"wave_delay"}, pre_load_name{"pre_load"}, size_name{"size"};

// ---- The waveform in pages ------------------------------------------------

py::object sample_count(PyObject* wave) {
    py::object samples = cv::get_field(wave, name::waveform);
    return cv::get_field(samples.ptr(), size_name);
}

struct Pages {
    py::object page;       // bytes per page
    py::object last_page;  // bytes in the last page, never 0
    py::object count;      // pages, rounded up
};

Pages pages_of(PyObject* self, PyObject* wave, PyObject* bytes_per_sample) {
    py::object page = cv::get_field(wave, name::step);
    // Only a zero page is refused here; a page size that is no number fails
    // in the arithmetic below with Python's own TypeError.
    py::object zero = cv::make_int(0);
    if (cv::check_status(PyObject_RichCompareBool(page.ptr(), zero.ptr(), Py_EQ)) == 1)
        cv::value_error(class_name(self) + ": the waveform's page size (step) is " + cv::str_of(page.ptr()) +
                        "; it must not be 0");
    py::object total = multiply(sample_count(wave).ptr(), bytes_per_sample);
    py::object last_page = remainder(total.ptr(), page.ptr());
    py::object count = cv::ceil_to_int(cv::to_double(true_divide(total.ptr(), page.ptr()).ptr()));
    if (!is_true(last_page.ptr())) last_page = page;  // a full last page, not an empty one
    return {std::move(page), std::move(last_page), std::move(count)};
}

// ---- IRPlayDDRImm -----------------------------------------------------------

const cv::Signature play_init_params("IRPlayDDRImm.__init__", {"wave"}, 1);

py::object play_init(PyObject* self, cv::Args& args) {
    auto [wave] = args.bind_n<1>(play_init_params);
    init_simulated_bases(self, IRPlayDDRImm, args.rest());
    cv::set_field(self, name::wave, wave);
    cv::set_field(self, wave_delay_name, cv::make_int(0));
    cv::set_field(self, name::b_width, cv::make_int(2));
    cv::set_field(self, name::mode, cv::make_int(0));
    cv::set_field(self, name::fifo_id, cv::make_int(0));
    cv::set_field(self, pre_load_name, Py_False);
    return py::none();
}

// The timing simulator plays the samples themselves; every argument is
// accepted and ignored.
py::object play_sim_data(PyObject* self, cv::Args& args) {
    args.accept_any();
    return cv::get_field(cv::get_field(self, name::wave).ptr(), name::waveform);
}

py::object play_duration(PyObject* self) { return sample_count(cv::get_field(self, name::wave).ptr()); }

py::object play_overhead(PyObject*) { return cv::make_int(2); }

py::object play_wait_time(PyObject* self) {
    const CompileParams params(self, key::da_srate);
    const double da_srate = params.get(key::da_srate, 8e9);
    const double base_clock = params.get(key::base_clock, 3.2e-8);
    py::object per_cycle = divisor(da_srate * base_clock, [&] {
        return class_name(self) + ": the compile parameters da_srate (" + cv::float_text(da_srate) +
               ") and base_clock (" + cv::float_text(base_clock) +
               ") give no DA sample per clock cycle; da_srate * base_clock must round to 1 or more";
    });
    py::object samples = play_duration(self);
    return floor_divide(samples.ptr(), per_cycle.ptr());
}

// The play's delay operand counts units of (clock in ns) / (samples per ns).
py::object delay_unit(PyObject* self) {
    const CompileParams params(self, key::da_srate);
    const double da_srate = params.get(key::da_srate, 4e9);
    const double base_clock = params.get(key::base_clock, 3.2e-8);
    py::object per_ns = divisor(da_srate * 1e-9, [&] {
        return class_name(self) + ": the compile parameter da_srate (" + cv::float_text(da_srate) +
               ") gives no DA sample per nanosecond; a DDR play needs da_srate * 1e-9 to round to 1 or more";
    });
    py::object clock_ns = cv::round_half_even(base_clock * 1e9);
    const double ratio = cv::to_double(true_divide(clock_ns.ptr(), per_ns.ptr()).ptr());
    return divisor(ratio, [&] {
        return class_name(self) + ": the compile parameters base_clock (" + cv::float_text(base_clock) +
               ") and da_srate (" + cv::float_text(da_srate) + ") give a DDR delay unit of " +
               cv::str_of(clock_ns.ptr()) + " ns / " + cv::str_of(per_ns.ptr()) + " samples per ns = " +
               cv::float_text(ratio) + ", which rounds below 1; a DDR play needs a unit of 1 or more";
    });
}

py::object play_pack_cmd(PyObject* self, cv::Args& args) {
    args.none("_pack_cmd");
    py::object unit = delay_unit(self);
    const double delay_seconds = cv::to_double(cv::get_field(self, wave_delay_name).ptr());
    py::object delay_ns = cv::check(PyFloat_FromDouble(delay_seconds * 1e9));
    py::object delay = to_int(floor_divide(delay_ns.ptr(), unit.ptr()).ptr());

    py::object wave = cv::get_field(self, name::wave);
    Pages pages = pages_of(self, wave.ptr(), cv::get_field(self, name::b_width).ptr());
    py::object address = cv::get_field(wave.ptr(), name::offset);
    // A pre-loaded first page is already in the FIFO: start at the second.
    const bool pre_loaded = is_true(cv::get_field(self, pre_load_name).ptr());
    if (pre_loaded) {
        address = add(address.ptr(), pages.page.ptr());
        py::object one = cv::make_int(1);
        pages.count = subtract(pages.count.ptr(), one.ptr());
    }

    cv::Text text;
    text.add("plyiddr ").add(address).add(", ").add(pages.last_page).add(", ").add(pages.count);
    text.add(", ").add(delay).add(", ").add(cv::get_field(self, name::mode));
    text.add(", ").add(cv::get_field(self, name::fifo_id)).add(", ").add(pre_loaded ? "1" : "0");
    return text.result();
}

// ---- IRLoadDDRImm ---------------------------------------------------------------

const cv::Signature load_init_params("IRLoadDDRImm.__init__", {"wave"}, 1);

py::object load_init(PyObject* self, cv::Args& args) {
    auto [wave] = args.bind_n<1>(load_init_params);
    init_bases(self, IRLoadDDRImm, args.rest());
    cv::set_field(self, name::wave, wave);
    cv::set_field(self, name::b_width, cv::make_int(2));
    cv::set_field(self, name::fifo_id, cv::make_int(0));
    return py::none();
}

// The load covers the first page only, so its page count is always 1.
py::object load_pack_cmd(PyObject* self, cv::Args& args) {
    args.none("_pack_cmd");
    py::object wave = cv::get_field(self, name::wave);
    const Pages pages = pages_of(self, wave.ptr(), cv::get_field(self, name::b_width).ptr());
    cv::Text text;
    text.add("lodiddr ").add(cv::get_field(wave.ptr(), name::offset)).add(", ").add(pages.last_page);
    text.add(", 1, ").add(cv::get_field(self, name::fifo_id));
    return text.result();
}

using cv::constant_int;
using cv::constant_text;

const ClassFacts load_ddr_facts{.state = StateUse{state::ddr, state::ddr}, .reads_address = false,
                                .mnemonic = "lodiddr"};
const ClassFacts play_ddr_facts{.reads_address = false, .mnemonic = "plyiddr"};
const ClassFacts wait_ddr_facts{.state = StateUse{state::ddr, state::ddr}, .reads_address = false, .mnemonic = "wnt"};

}  // namespace

void define_IRLoadDDRImm(py::module_& module) {
    define(module, IRLoadDDRImm,
           ir_class("IRLoadDDRImm", {OverlapIR},
                    {cv::method<load_init, load_init_params>("__init__"), cv::readonly<constant_int<2>>("overhead"),
                     cv::readonly<constant_int<6>>("wait_time"), cv::method<load_pack_cmd>("_pack_cmd")}),
           load_ddr_facts);
}

void define_IRPlayDDRImm(py::module_& module) {
    define(module, IRPlayDDRImm,
           ir_class("IRPlayDDRImm", {FixIR, LoadDDRIR, SimulationIR},
                    {cv::method<play_init, play_init_params>("__init__"),
                     cv::method<play_sim_data, cv::any_arguments>("sim_data"), cv::readonly<play_duration>("duration"),
                     cv::readonly<play_overhead>("overhead"), cv::readonly<play_wait_time>("wait_time"),
                     cv::method<play_pack_cmd>("_pack_cmd")}),
           play_ddr_facts);
}

void define_IRWaitDDR(py::module_& module) {
    define(module, IRWaitDDR,
           ir_class("IRWaitDDR", {OverlapIR},
                    {cv::readonly<constant_int<1>>("overhead"), cv::readonly<constant_int<3>>("wait_time"),
                     cv::method<constant_text<"wnt">>("_pack_cmd")}), wait_ddr_facts);
}

}  // namespace ir
