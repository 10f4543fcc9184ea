// Waits and delays, and the trigger wait that heads a wait-for-trigger block.
//
// IRWait and IRWaitPoints print nothing: they only stand in the list so that
// the scheduling rules fill their cycles with delays and no-operations and
// the timing simulator sees their length. IRDelay prints the delay itself.
// Every count is worked out on each read from the owning kernel's compile
// parameters, so it follows the table when the host changes it.
#include "operands.hpp"
#include "words.hpp"

namespace ir {

cv::ClassRef IRWaitTrig;
cv::ClassRef IRWait;
cv::ClassRef IRWaitPoints;
cv::ClassRef IRDelay;

namespace {

using cv::constant_int;
using cv::constant_text;

const cv::Str width_field("width");
const cv::Str points_field("points");
using param::base_clock;
using param::target_chnl_type;

// What a kernel whose table lacks the key means: the sequencer's 4 ns clock
// and the 8 GS/s output channels.
constexpr double default_clock = 4e-9;
constexpr double default_srate = 8e9;
// IRWaitPoints counts in blocks of one 4 ns cycle whatever base_clock says.
constexpr double block_seconds = 4e-9;

// Clock cycles of a time in seconds, halves to even: 10 ns at 4 ns is 2.5
// cycles and gives 2; 14 ns is 3.4999999999999996 cycles and gives 3.
double exact_cycles(PyObject* self, PyObject* seconds) {
    const double clock = compile_param(self, base_clock, default_clock);
    return cv::float_divide(cv::to_double(seconds), clock);
}

py::object cycles_of(PyObject* self, PyObject* seconds) { return cv::round_half_even(exact_cycles(self, seconds)); }

// Samples per second of the target channel: compile parameter
// "<target_chnl_type>_srate", so "da_srate" or "ad_srate".
double sample_rate(PyObject* self) {
    static const cv::Str default_type("da");
    static const cv::Str suffix("_srate");
    py::object chnl_type = compile_param(self, target_chnl_type, default_type);
    py::object type_text = cv::check(PyObject_Str(chnl_type.ptr()));
    py::object key = cv::check(PyUnicode_Concat(type_text.ptr(), suffix));
    py::object fallback = cv::check(PyFloat_FromDouble(default_srate));
    return cv::to_double(compile_param(self, key.ptr(), fallback.ptr()).ptr());
}

// An instruction without a kernel has no clock and no sample rate, so none
// of its timing values can be given, not even one that needs neither.
void require_kernel(PyObject* self, const char* value_name) {
    if (cv::get_field(self, field::kernel).is_none())
        cv::attribute_error(std::string(Py_TYPE(self)->tp_name) + " has no kernel: its " + value_name +
                            " cannot be computed");
}

// ---- IRWait: a wait in seconds --------------------------------------------

const Operand width_operand{cv::Signature("IRWait.__init__", {"width"}, 1), width_field};

py::object wait_cycles(PyObject* self) { return cycles_of(self, cv::get_field(self, width_field).ptr()); }

py::object wait_samples(PyObject* self) {
    const double srate = sample_rate(self);
    return cv::round_half_even(cv::to_double(cv::get_field(self, width_field).ptr()) * srate);
}

// ---- IRWaitPoints: a wait in samples of the target channel ----------------

const Operand points_operand{cv::Signature("IRWaitPoints.__init__", {"points"}, 1), points_field};

// math.ceil(x): a float directly; any other number through its own
// __ceil__, so an exact count (a Fraction, a Decimal) stays exact.
py::object ceiling(PyObject* number) {
    if (PyFloat_CheckExact(number)) return cv::ceil_to_int(PyFloat_AS_DOUBLE(number));
    static PyObject* math_ceil = cv::check(PyObject_GetAttrString(cv::import("math").ptr(), "ceil")).release().ptr();
    return cv::check(PyObject_CallOneArg(math_ceil, number));
}

// Whole 4 ns blocks that hold the samples, rounded up: 64 samples at 8 GS/s
// take 2 cycles, 65 take 3. A rate of 1.25e8 or less has no sample per block
// and divides by zero.
py::object points_cycles(PyObject* self) {
    py::object block = cv::round_half_even(sample_rate(self) * block_seconds);
    py::object points = cv::get_field(self, points_field);
    py::object blocks = cv::check(PyNumber_TrueDivide(points.ptr(), block.ptr()));
    return ceiling(blocks.ptr());
}

// int(points): a fractional count is truncated, exactly for any number. A
// text is no count, although int() would read one.
py::object points_samples(PyObject* self) {
    require_kernel(self, "duration");
    py::object points = cv::get_field(self, points_field);
    if (PyUnicode_Check(points.ptr()) || PyBytes_Check(points.ptr()) || PyByteArray_Check(points.ptr()))
        cv::type_error(std::string("IRWaitPoints points must be a number, not ") + Py_TYPE(points.ptr())->tp_name);
    return cv::to_int(points.ptr());
}

// ---- IRDelay: a delay the sequencer runs as "witi <cycles>" ----------------

const Operand delay_operand{cv::Signature("IRDelay.__init__", {"width"}, 1), width_field};

// Counted afresh from the current clock, so the text and wait_time agree.
py::object delay_text(PyObject* self, cv::Args& args) {
    args.none("IRDelay._pack_cmd");
    const double cycles = exact_cycles(self, cv::get_field(self, width_field).ptr());
    cv::Text text;
    words::add_rounded(text.add("witi "), cycles);
    return text.result();
}

// ---- IRWaitTrig: waits for a trigger; heads the block that follows it ------

py::object wait_trig_init(PyObject* self, cv::Args& args) {
    chain_simulated_init(self, IRWaitTrig, args, "IRWaitTrig.__init__");
    cv::set_field(self, field::sim_ir_type, sim_type(SimType::WAIT));
    cv::set_field(self, field::irhead, cv::make_int(1));
    // The alignment rule overwrites this with the trigger-alignment time.
    cv::set_field(self, field::wait_time_store, cv::make_int(20));
    return py::none();
}

const ClassFacts wait_trig_facts{.reads_address = false, .mnemonic = "wtg"};
// Its text is empty: the fill after it makes the wait.
const ClassFacts wait_facts{.reads_address = false};
const ClassFacts delay_facts{.reads_address = false, .mnemonic = "witi"};

}  // namespace

py::object new_delay(PyObject* width, PyObject* line) {
    if (!cv::own_construction(IRDelay.type())) {
        py::object delay = cv::check(PyObject_CallOneArg(IRDelay, width));
        if (line != nullptr) cv::set_attr(delay.ptr(), field::line, line);
        return delay;
    }
    // FixIR's constructor passes on to IRBase's; then IRDelay's own keeps the width.
    py::object delay = cv::new_instance(IRDelay.type());
    set_base_fields(delay.ptr(), Py_None, line);
    cv::set_attr(delay.ptr(), delay_operand.field, width);
    return delay;
}

void define_IRWaitTrig(py::module_& module) {
    define(module, IRWaitTrig,
           ir_class("IRWaitTrig", {UnfixIR, SimulationIR},
                    {cv::method<wait_trig_init, cv::only_keywords>("__init__"),
                     cv::readonly<constant_int<0>>("duration"), cv::readonly<constant_int<4>>("overhead"),
                     cv::settable<stored_wait_time, store_wait_time>("wait_time"),
                     cv::method<constant_text<"wtg">>("_pack_cmd")}),
           wait_trig_facts);
}

void define_waits(py::module_& module) {
    define(module, IRWait,
           ir_class("IRWait", {FixIR, SimulationIR},
                    {cv::method<operand_init<IRWait, width_operand, true>, width_operand.signature>("__init__"),
                     cv::readonly<wait_samples>("duration"), cv::readonly<constant_int<0>>("overhead"),
                     cv::readonly<wait_cycles>("wait_time"), cv::method<constant_text<"">>("_pack_cmd")}), wait_facts);
    define(module, IRWaitPoints,
           ir_class("IRWaitPoints", {FixIR, SimulationIR},
                    {cv::method<operand_init<IRWaitPoints, points_operand, true>, points_operand.signature>("__init__"),
                     cv::readonly<points_samples>("duration"), cv::readonly<constant_int<0>>("overhead"),
                     cv::readonly<points_cycles>("wait_time"), cv::method<constant_text<"">>("_pack_cmd")}),
           wait_facts);
    define(module, IRDelay,
           ir_class("IRDelay", {FixIR},
                    {cv::method<operand_init<IRDelay, delay_operand>, delay_operand.signature>("__init__"),
                     cv::readonly<constant_int<2>>("overhead"), cv::readonly<wait_cycles>("wait_time"),
                     cv::method<delay_text>("_pack_cmd")}), delay_facts);
}

}  // namespace ir
