// The envelope generators: a Gaussian, cosine or square pulse of a given
// width, declared on the queue in one call. The shapes come from the
// waveform package; without it the Gaussian is sampled here with numpy.
#include "builder.hpp"

#include "numerics.hpp"

#include <cmath>

namespace builder {

namespace {

const cv::Str has_waveform{"HAS_WAVEFORM"};
const cv::Str wf{"wf"};
const cv::Str start{"start"};
const cv::Str stop{"stop"};

// wf.<shape>(width) >> width / 2, its window set to [0, width].
py::object shifted_shape(const char* shape, PyObject* width) {
    py::object package = cv::get_attr(module(), wf);
    py::object pulse = cv::call_method(package, shape, {width});
    py::object half = cv::true_divide(width, cv::make_int(2).ptr());
    py::object wave = cv::check(PyNumber_Rshift(pulse.ptr(), half.ptr()));
    cv::set_attr(wave.ptr(), start, cv::make_int(0));
    cv::set_attr(wave.ptr(), stop, width);
    return wave;
}

// exp(-(t / s) ** 2) over N = round(width * srate + 1) points evenly spaced
// from -width / 2 to width / 2, s = width / (4 sqrt(ln 2)): peak 1 in the
// middle, 1/16 at both ends, full width at half maximum width / 2.
// The point count is bounded by the envelope memory's data region, so a
// width given in the wrong unit is refused before gigabytes are sampled.
py::object sampled_gaussian(PyObject* width, PyObject* srate) {
    const double w = cv::to_double(width);
    const double rate = require_real({"evlp_gaussian", "srate"}, srate, "a positive sample rate in samples per second");
    if (!(rate > 0.0)) refuse_value({"evlp_gaussian", "srate"}, "a positive sample rate in samples per second", srate);
    const double points = std::nearbyint(w * rate + 1.0);
    const double most = std::floor((config_number(key::envelope_cache) - 32.0) / 2.0);
    if (!(points <= most))
        cv::value_error("evlp_gaussian: width " + cv::repr_of(width) + " at srate " + cv::repr_of(srate) + " gives " +
                        cv::str_of(cv::round_half_even(points).ptr()) +
                        " samples, more than the envelope memory's data region holds (" +
                        cv::str_of(cv::round_half_even(most).ptr()) + ")");
    py::object count = cv::round_half_even(points);
    py::object numpy = library().numpy;
    py::object t = cv::call_method(numpy, "linspace", {cv::make_float(-w / 2), cv::make_float(w / 2), count});
    const double scale = w / (4 * std::sqrt(std::log(2.0)));
    py::object ratio = cv::true_divide(t.ptr(), cv::make_float(scale).ptr());
    py::object squared = cv::check(PyNumber_Power(ratio.ptr(), cv::make_int(2).ptr(), Py_None));
    py::object negated = cv::check(PyNumber_Negative(squared.ptr()));
    return cv::call_method(numpy, "exp", {negated});
}

void require_waveform_package() {
    if (!waveform_package_loaded())
        cv::runtime_error(
            "This interface depends on the waveforms library, which can be installed using the \"pip install "
            "waveforms\" command");
}

py::object declared(PyObject* self, PyObject* wave) { return call(self, name::ins_envelope, {wave}); }

// A pulse width: a positive time in seconds.
void require_width(const char* operation, PyObject* width) {
    static const char* expected = "a positive time in seconds";
    const Argument argument{operation, "width"};
    if (!(require_real(argument, width, expected) > 0.0)) refuse_value(argument, expected, width);
}

const cv::Signature evlp_gaussian_params("evlp_gaussian", {"width", "srate"}, 1, false);

py::object evlp_gaussian(PyObject* self, cv::Args& args) {
    auto [width, srate] = args.bind_n<2>(evlp_gaussian_params);
    require_width("evlp_gaussian", width);
    if (waveform_package_loaded()) return declared(self, shifted_shape("gaussian", width).ptr());
    py::object default_rate = cv::make_float(8e9);
    return declared(self, sampled_gaussian(width, srate ? srate : default_rate.ptr()).ptr());
}

// An operation whose shape only the waveform package makes.
template <const char* Operation, const char* Shape>
const cv::Signature package_shape_params(Operation, {"width"}, 1, false);

template <const char* Operation, const char* Shape>
py::object package_shape(PyObject* self, cv::Args& args) {
    auto [width] = args.bind_n<1>(package_shape_params<Operation, Shape>);
    require_waveform_package();
    require_width(Operation, width);
    return declared(self, shifted_shape(Shape, width).ptr());
}

constexpr char evlp_cospulse[] = "evlp_cospulse";
constexpr char cos_pulse[] = "cosPulse";
constexpr char evlp_square[] = "evlp_square";
constexpr char square[] = "square";

}  // namespace

bool waveform_package_loaded() {
    py::object flag = cv::get_attr(module(), has_waveform);
    return cv::is_true(flag.ptr());
}

std::vector<cv::Member> envelope_members() {
    return {
        cv::method<evlp_gaussian, evlp_gaussian_params>(
            "evlp_gaussian",
            "Declare a Gaussian envelope of `width` seconds (sampled at `srate` without the waveform package)."),
        cv::method<package_shape<evlp_cospulse, cos_pulse>, package_shape_params<evlp_cospulse, cos_pulse>>(
            "evlp_cospulse", "Declare a cosine-pulse envelope of `width` seconds (needs the waveform package)."),
        cv::method<package_shape<evlp_square, square>, package_shape_params<evlp_square, square>>(
            "evlp_square", "Declare a square envelope of `width` seconds (needs the waveform package)."),
    };
}

}  // namespace builder
