// QInsEnvelop: an envelope definition. Its byte form is the envelope's
// samples, not a command: scaled by envelope_quant and stored as
// envelope_dtype, little-endian, with no header and no alignment (the
// command assembler places and aligns them). envelop_slice, the placement in
// the channel's envelope memory, is (0, None, 1) until the assembler places it.
#include "command.hpp"

#include "errors.hpp"

#include <cmath>
#include <string>
#include <string_view>

namespace command {

cv::ClassRef QInsEnvelop;

namespace {

const cv::Str has_waveform_name{"HAS_WAVEFORM"};
const cv::Str wf_name{"wf"};
const cv::Str waveform_class_name{"Waveform"};
const cv::Str sample_name{"sample"};

py::object unplaced_slice() {
    py::object zero = cv::make_int(0);
    py::object one = cv::make_int(1);
    return cv::check(PySlice_New(zero.ptr(), Py_None, one.ptr()));
}

py::object envelop_post_init(PyObject* self, cv::Args& args) {
    args.none("__post_init__");
    cv::set_attr(self, field::envelop_slice, unplaced_slice());
    return py::none();
}

// obj.name, or None when obj has no such attribute.
py::object attribute_or_none(PyObject* obj, const cv::Str& name) {
    PyObject* found = PyObject_GetAttr(obj, name.get());
    if (found != nullptr) return cv::check(found);
    if (!PyErr_ExceptionMatches(PyExc_AttributeError)) throw py::error_already_set();
    PyErr_Clear();
    return py::none();
}

// The samples of a waveform object of the waveform package, or an empty
// object when the package is not loaded or `envelop` is no such object. The
// flag and the package are read from the module at each call.
py::object waveform_samples(PyObject* self, PyObject* envelop) {
    py::object has_waveform = cv::get_attr(module(), has_waveform_name);
    if (!cv::is_true(has_waveform.ptr())) return py::object();
    py::object wf = cv::get_attr(module(), wf_name);
    py::object waveform = cv::get_attr(wf.ptr(), waveform_class_name);
    if (cv::check_status(PyObject_IsInstance(envelop, waveform.ptr())) == 0) return py::object();
    if (attribute_or_none(envelop, field::start).is_none() || attribute_or_none(envelop, field::stop).is_none())
        raise_assembly_error("When the type of " + class_name(self) +
                             ".envelop is wf.Waveform, it must have start and stop attributes");
    py::object rate = config(key::OUTSrate);
    py::object samples = cv::check(PyObject_CallMethodOneArg(envelop, sample_name.get(), rate.ptr()));
    return cv::call_method(library().numpy, "asarray", {samples});
}

// Scaled samples that the stored type cannot hold (NaN, infinities, values
// beyond its range) would be stored as garbage: they are refused, naming the
// first such sample. Numbers held as objects (Python floats, Fractions) are
// checked as the floats they are: their conversion to an integer type wraps.
// Whether every sample of an exact numpy array of doubles in one block is
// finite and, cut toward zero, within the 16-bit range: what the check below
// finds for such samples stored as int16, without numpy's passes.
bool plain_int16_fit(PyObject* scaled) {
    if (Py_TYPE(scaled) != reinterpret_cast<PyTypeObject*>(library().ndarray.ptr())) return false;
    Py_buffer view{};
    if (PyObject_GetBuffer(scaled, &view, PyBUF_C_CONTIGUOUS | PyBUF_FORMAT) < 0) {
        PyErr_Clear();  // not one block: numpy's passes tell
        return false;
    }
    bool fit = view.itemsize == 8 && view.format != nullptr && std::string_view(view.format) == "d";
    const auto* values = static_cast<const double*>(view.buf);
    for (Py_ssize_t i = 0; fit && i < view.len / 8; ++i) {
        const double whole = std::trunc(values[i]);
        fit = std::isfinite(values[i]) && whole >= -32768.0 && whole <= 32767.0;
    }
    PyBuffer_Release(&view);
    return fit;
}

void check_fits(PyObject* self, const py::object& samples, const py::object& scaled, const py::object& dtype) {
    if (dtype.ptr() == library().int16_dtype.ptr() && plain_int16_fit(scaled.ptr())) return;
    const std::string stored_kind = cv::str_of(cv::get_attr(dtype, "kind").ptr());
    std::string scaled_kind = cv::str_of(cv::get_attr(cv::get_attr(scaled, "dtype"), "kind").ptr());
    if (stored_kind.find_first_of("iu") == std::string::npos || scaled_kind.find_first_of("fiuO") == std::string::npos)
        return;
    const py::object& np = library().numpy;
    py::object values = scaled;
    if (scaled_kind == "O") {
        values = cv::call_method(np, "asarray", {scaled, cv::make_str("float64")});
        scaled_kind = "f";
    }
    py::object info = cv::call_method(np, "iinfo", {dtype});
    py::object low = cv::get_attr(info, "min");
    py::object high = cv::get_attr(info, "max");
    py::object whole = scaled_kind == "f" ? cv::call_method(np, "trunc", {values}) : values;
    py::object bad = cv::call_method(
        np, "logical_or", {cv::call_method(whole, "__lt__", {low}), cv::call_method(whole, "__gt__", {high})});
    if (scaled_kind == "f") {
        py::object finite = cv::call_method(np, "isfinite", {values});
        bad = cv::call_method(np, "logical_or", {bad, cv::call_method(np, "logical_not", {finite})});
    }
    if (!cv::is_true(cv::call_method(bad, "any").ptr())) return;
    py::object first = cv::call_method(cv::call_method(np, "flatnonzero", {bad}), "__getitem__", {cv::make_int(0)});
    // The sample as a Python value: a numpy scalar's item, an object itself.
    auto plain = [&](const py::object& array) {
        py::object item = cv::call_method(cv::get_attr(array, "flat"), "__getitem__", {first});
        return PyObject_HasAttrString(item.ptr(), "item") ? cv::call_method(item, "item") : item;
    };
    py::object sample = plain(samples);
    py::object scaled_value = plain(scaled);
    cv::value_error(class_name(self) + ".envelop sample " + cv::str_of(first.ptr()) + " = " +
                    cv::repr_of(sample.ptr()) + " scales to " + cv::repr_of(scaled_value.ptr()) + ", which " +
                    cv::str_of(cv::get_attr(dtype, "name").ptr()) + " cannot hold (" + cv::str_of(low.ptr()) + ".." +
                    cv::str_of(high.ptr()) + ")");
}

py::object envelop_bytes(PyObject* self, cv::Args& args) {
    args.none("__bytes__");
    py::object envelop = cv::get_attr(self, field::envelop);
    py::object samples = waveform_samples(self, envelop.ptr());
    if (!samples) {
        if (cv::check_status(PyObject_IsInstance(envelop.ptr(), library().ndarray.ptr())) == 0)
            raise_assembly_error("The type of " + class_name(self) +
                                 ".envelop must be one of np.ndarray or wf.Waveform");
        samples = envelop;
    }
    // A new array: the record's samples stay as they are, so every call
    // gives the same bytes.
    py::object quant = config(key::envelope_quant);
    py::object scaled = cv::multiply(samples.ptr(), quant.ptr());
    py::object dtype = cv::call_method(library().numpy, "dtype", {config(key::envelope_dtype)});
    check_fits(self, samples, scaled, dtype);
    py::object little = cv::call_method(dtype, "newbyteorder", {cv::make_str("<")});
    return cv::call_method(cv::call_method(scaled, "astype", {little}), "tobytes");
}

}  // namespace

void define_QInsEnvelop(py::module_& module) {
    define(module, QInsEnvelop,
           record_class("QInsEnvelop", {CRVCommand}, {{"envelop", {}}},
                        {cv::method<envelop_post_init>("__post_init__",
                                                       "Leave the envelope unplaced: envelop_slice (0, None, 1)."),
                         cv::method<envelop_bytes>("__bytes__",
                                                   "The samples scaled by envelope_quant, as little-endian "
                                                   "envelope_dtype bytes.")},
                        "Envelope definition: a sample array or a waveform object; its bytes are the samples."));
}

}  // namespace command
