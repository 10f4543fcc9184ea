// QInsCapture: a capture, written into a drive channel's queue like a drive
// record. The command assembler moves it to the probe program, where its
// byte form is one probe record, or three when the acquisition side starts
// `probe_delay` later than the output side:
//   [2, da, 0, 0, 0, 0, 0, D], [2, all, 0, 0, 0, L, 0, L - D], [2, ad, 0, 0, 0, L, 0, D]
// (L the length and D the delay in capture steps), which keeps the output
// side active for L steps from the start and the acquisition side for L
// steps from D steps later.
#include "command.hpp"
#include "packing.hpp"

#include <cmath>

namespace command {

cv::ClassRef QInsCapture;

namespace {

constexpr std::int64_t step_max = 0xFFFF;
constexpr std::int64_t length_max = std::int64_t{1} << 53;  // every such count is exact in a double

// seconds / capture_step, to the nearest step, halves to even.
double steps_of(const py::object& seconds) {
    return cv::float_divide(cv::to_double(seconds.ptr()), config_double(key::capture_step));
}

py::object capture_len(PyObject* self, cv::Args& args) {
    args.none("__len__");
    py::object width = cv::get_attr(self, field::width);
    return cv::make_int(to_field(steps_of(width), Rounding::nearest_even, 0, length_max, FieldName(self, "width"),
                                 width.ptr(), "a length (in capture steps) of"));
}

py::object capture_post_init(PyObject* self, cv::Args& args) {
    args.none("__post_init__");
    cv::set_attr(self, field::ch_flag, channel_flags());
    return py::none();
}

py::object capture_list(PyObject* self, const char* side, std::int64_t length, std::int64_t steps) {
    py::object list = int_list({2, 0, 0, 0, 0, length, 0, steps});
    cv::check_status(PyList_SetItem(list.ptr(), 1, channel_flag(self, side).release().ptr()));
    return list;
}

py::object capture_bytes(PyObject* self, cv::Args& args) {
    args.none("__bytes__");
    py::object width = cv::get_attr(self, field::width);
    py::object widest = config(key::max_capture_width);
    if (cv::to_double(width.ptr()) > cv::to_double(widest.ptr()))
        raise_assembly_error("Wide range " + cv::str_of(widest.ptr()) + " when " + cv::str_of(width.ptr()) +
                             " exceeds the maximum capture");
    // A finite delay of no steps or fewer, however far below zero, is no delay.
    py::object probe_delay = cv::get_attr(self, field::probe_delay);
    const double delay_steps = std::nearbyint(steps_of(probe_delay));
    const std::int64_t delay = std::isfinite(delay_steps) && delay_steps <= 0.0 ? 0
                                                  : to_field(delay_steps, Rounding::nearest_even, 0, step_max,
                                                             FieldName(self, "probe_delay"), probe_delay.ptr(),
                                                             "a delay (in capture steps) of");
    const std::int64_t length = to_field(steps_of(width), Rounding::nearest_even, 0, step_max,
                                         FieldName(self, "width"), width.ptr(), "a length (in capture steps) of");
    if (delay <= 0) return list2bytes_of(self, capture_list(self, "all", length, length).ptr());
    if (delay > length)
        cv::value_error(class_name(self) + ".probe_delay = " + cv::repr_of(probe_delay.ptr()) + " gives " +
                        std::to_string(delay) + " capture steps, more than the capture's " + std::to_string(length));
    py::object joined = list2bytes_of(self, capture_list(self, "da", 0, delay).ptr());
    for (py::object part : {list2bytes_of(self, capture_list(self, "all", length, length - delay).ptr()),
                            list2bytes_of(self, capture_list(self, "ad", length, delay).ptr())}) {
        PyObject* whole = joined.release().ptr();
        PyBytes_Concat(&whole, part.ptr());
        joined = cv::check(whole);
    }
    return joined;
}

}  // namespace

void define_QInsCapture(py::module_& module) {
    define(module, QInsCapture,
           record_class("QInsCapture", {CRVCommand}, {{"width", {}}, {"probe_delay", cv::make_int(0)}},
                        {
                            cv::method<capture_len>("__len__", "The capture length in capture steps."),
                            cv::method<capture_post_init>("__post_init__",
                                                          "Set ch_flag, the channel flags of each side."),
                            cv::method<capture_bytes>("__bytes__",
                                                      "One probe record, or three when the acquisition "
                                                      "side starts probe_delay later."),
                            probe_list2bytes_member(),
                        },
                        "Capture `width` seconds on the probe channel; the acquisition side starts "
                        "`probe_delay` seconds later."));
}

}  // namespace command
