// The end marker record and the waveform objects: Wave with its Tag
// enumeration, Frame (an oscillator), Envelope (sample content) and Signal
// (one frame played with one envelope), with the products that pair them.
#include "builder.hpp"

#include "compat.hpp"
#include "numerics.hpp"
#include "records.hpp"

#include <cmath>
#include <string_view>

namespace builder {

cv::ClassRef QInsPlaceholder;
cv::ClassRef Wave;
cv::ClassRef Frame;
cv::ClassRef Envelope;
cv::ClassRef Signal;

namespace {

// ---- Wave ----------------------------------------------------------------

void require_plain_dict(PyObject* ins_id) {
    if (!PyDict_CheckExact(ins_id)) cv::type_error("ins_id should be a dict, not " + type_text(ins_id));
}

void set_up_wave(PyObject* self, PyObject* ins_obj, PyObject* ins_id) {
    require_plain_dict(ins_id);
    cv::set_attr(self, name::instruction, ins_obj);
}

const cv::Signature wave_init_params("Wave.__init__", {"ins_obj", "ins_id"}, 2, false);

py::object wave_init(PyObject* self, cv::Args& args) {
    auto [ins_obj, ins_id] = args.bind_n<2>(wave_init_params);
    set_up_wave(self, ins_obj, ins_id);
    return py::none();
}

py::object wave_repr(PyObject* self, cv::Args& args) {
    args.none("__repr__");
    py::object owner = cv::get_attr(self, name::instruction);
    cv::Text text;
    text.add("<")
        .add(cv::check(PyObject_Repr(reinterpret_cast<PyObject*>(Py_TYPE(self)))))
        .add("::")
        .add(cv::check(PyObject_Repr(owner.ptr())))
        .add(">");
    return text.result();
}

py::object make_tag_enum() {
    py::object enum_module = cv::import("enum");
    py::object members = cv::make_list();
    const char* names[] = {"none", "frame", "envelope", "signal"};
    for (int i = 0; i < 4; ++i) cv::list_append(members, cv::make_tuple({cv::make_str(names[i]), cv::make_int(i)}));
    py::object tag = cv::call_method(enum_module, "IntEnum", {cv::make_str("Tag"), members},
                                     {{"module", cv::make_str(module_name)}, {"qualname", cv::make_str("Wave.Tag")}});
    cv::set_doc(tag, "The kinds of waveform object: none, frame, envelope, signal.");
    return tag;
}

// Frame and Envelope take an index (a number, converted to an integer and
// not kept: the channel keys its tables by it) and a new empty dict.
void set_up_declared(PyObject* self, PyObject* ins_obj, PyObject* ins_id) {
    if (!PyNumber_Check(ins_id) || PyComplex_Check(ins_id))
        cv::type_error("ins_id should be a number, not " + type_text(ins_id));
    cv::check(PyNumber_Long(ins_id));
    py::object fresh = new_dict();
    set_up_wave(self, ins_obj, fresh.ptr());
    py::object tag = new_tag(self);
    cv::set_attr(self, name::tag, tag);
}

// ---- Frame ---------------------------------------------------------------

const cv::Signature frame_init_params("Frame.__init__", {"ins_obj", "ins_id", "freq"}, 3, false);

py::object frame_init(PyObject* self, cv::Args& args) {
    auto [ins_obj, ins_id, freq] = args.bind_n<3>(frame_init_params);
    if (!PyNumber_Check(freq) || PyComplex_Check(freq))
        cv::type_error("freq should be a number, not " + type_text(freq));
    py::object value = cv::check(PyNumber_Float(freq));
    require_frequency({"Frame", "freq"}, value.ptr());
    set_up_declared(self, ins_obj, ins_id);
    cv::set_attr(self, name::freq, value);
    return py::none();
}

py::object frame_freq(PyObject* self) { return cv::get_attr(self, name::freq_); }

void frame_set_freq(PyObject* self, PyObject* value) {
    static const Keys keys{"freq", "tag"};
    require_frequency({"Frame.freq", "value"}, value);
    cv::set_attr(self, name::freq_, value);
    py::object tag = cv::get_attr(self, name::tag);
    cv::set_attr(self, name::ins_, make_record(QInsFrame, keys, {value, tag.ptr()}));
}

py::object definition_record(PyObject* self, cv::Args& args) {
    args.none("format");
    return cv::get_attr(self, name::ins_);
}

// ---- Envelope ------------------------------------------------------------

const cv::Signature envelope_init_params("Envelope.__init__", {"ins_obj", "ins_id", "content"}, 3, false);

py::object envelope_init(PyObject* self, cv::Args& args) {
    auto [ins_obj, ins_id, content] = args.bind_n<3>(envelope_init_params);
    set_up_declared(self, ins_obj, ins_id);
    cv::set_attr(self, name::content, content);
    return py::none();
}

py::object envelope_content(PyObject* self) { return cv::get_attr(self, name::content_); }

void envelope_set_content(PyObject* self, PyObject* value) {
    static const Keys keys{"envelop", "tag"};
    require_envelope_content({"Envelope.content", "value"}, value);
    cv::set_attr(self, name::content_, value);
    py::object content = cv::get_attr(self, name::content);
    py::object tag = cv::get_attr(self, name::tag);
    cv::set_attr(self, name::ins_, make_record(QInsEnvelop, keys, {content.ptr(), tag.ptr()}));
}

// ---- Signal and the products ----------------------------------------------

const cv::Signature signal_init_params("Signal.__init__", {"ins_obj", "ins_id"}, 2, false);

py::object signal_init(PyObject* self, cv::Args& args) {
    auto [ins_obj, ins_id] = args.bind_n<2>(signal_init_params);
    set_up_wave(self, ins_obj, ins_id);
    cv::set_attr(self, name::frame, Py_None);
    cv::set_attr(self, name::envelope, Py_None);
    return py::none();
}

// The signal of a product: `frame` and `envelope` taken from the operands.
py::object pair(PyObject* owner, PyObject* frame, PyObject* envelope) {
    py::object fresh = new_dict();
    PyObject* argv[] = {owner, fresh.ptr()};
    py::object signal = cv::check(PyObject_Vectorcall(Signal, argv, 2, nullptr));
    cv::set_attr(signal.ptr(), name::frame, frame);
    cv::set_attr(signal.ptr(), name::envelope, envelope);
    return signal;
}

void refuse_operand(PyObject* self, PyObject* other) {
    cv::value_error(cv::str_of(reinterpret_cast<PyObject*>(Py_TYPE(self))) + "不能与" + type_text(other) +
                    "做乘法运算");
}

bool same_owner(PyObject* self, PyObject* other) {
    py::object mine = cv::get_attr(self, name::instruction);
    py::object theirs = cv::get_attr(other, name::instruction);
    return mine.ptr() == theirs.ptr();
}

const cv::Signature frame_mul_params("__mul__", {"other"}, 1, false);

py::object frame_mul(PyObject* self, cv::Args& args) {
    auto [other] = args.bind_n<1>(frame_mul_params);
    bool is_signal = is_a(other, Signal);
    if (!is_signal && !is_a(other, Envelope)) refuse_operand(self, other);
    if (!same_owner(self, other)) cv::value_error("隶属于的instruction不同，不能直接相乘");
    py::object envelope = is_signal ? cv::get_attr(other, name::envelope) : cv::borrow(other);
    py::object owner = cv::get_attr(self, name::instruction);
    return pair(owner.ptr(), self, envelope.ptr());
}

const cv::Signature envelope_mul_params("__mul__", {"other"}, 1, false);

py::object envelope_mul(PyObject* self, cv::Args& args) {
    auto [other] = args.bind_n<1>(envelope_mul_params);
    bool is_signal = is_a(other, Signal);
    if (!is_signal && !is_a(other, Frame)) refuse_operand(self, other);
    if (!same_owner(self, other))
        cv::value_error("They belong to different instructions and cannot be directly multiplied");
    py::object frame = is_signal ? cv::get_attr(other, name::frame) : cv::borrow(other);
    py::object owner = cv::get_attr(self, name::instruction);
    return pair(owner.ptr(), frame.ptr(), self);
}

}  // namespace

// The frequency word wraps modulo 2**32 (a negative frequency is the lower
// sideband), so every finite frequency packs.
void require_frequency(const Argument& argument, PyObject* freq) {
    require_real(argument, freq, "a finite frequency in Hz");
}

namespace {

// A waveform object is sampled over its time window, start to stop.
void require_time_window(const std::string& where, PyObject* wave) {
    for (const char* bound : {"start", "stop"}) {
        PyObject* found = PyObject_GetAttrString(wave, bound);
        if (found == nullptr && !PyErr_ExceptionMatches(PyExc_AttributeError)) throw py::error_already_set();
        PyErr_Clear();
        py::object held = py::reinterpret_steal<py::object>(found);
        if (found == nullptr || found == Py_None)
            cv::value_error(where + " should be a waveform object with its start and stop set, not " +
                            cv::repr_of(wave) + " without a " + bound);
    }
}

// The range of the integer type envelope_dtype names, kept for the value
// last met (a str or a class, which name the same type at every call).
// False for any other value, or a type whose bounds a double does not hold
// exactly: the byte form is then asked.
bool stored_range(PyObject* value, double& lo, double& hi) {
    static PyObject* known = nullptr;  // owned
    static double known_lo = 0.0, known_hi = 0.0;
    if (value != known) {
        if (!PyUnicode_CheckExact(value) && !PyType_Check(value)) return false;
        const py::object& numpy = library().numpy;
        PyObject* dtype = PyObject_CallMethod(numpy.ptr(), "dtype", "O", value);
        if (dtype == nullptr) {
            PyErr_Clear();  // the byte form says what is wrong with it
            return false;
        }
        py::object type = py::reinterpret_steal<py::object>(dtype);
        const std::string kind = cv::str_of(cv::get_attr(type, "kind").ptr());
        const long size = PyLong_AsLong(cv::get_attr(type, "itemsize").ptr());
        if (size == -1 && PyErr_Occurred()) throw py::error_already_set();
        if ((kind != "i" && kind != "u") || size > 4) return false;
        py::object info = cv::call_method(numpy, "iinfo", {type});
        known_lo = cv::to_double(cv::get_attr(info, "min").ptr());
        known_hi = cv::to_double(cv::get_attr(info, "max").ptr());
        Py_XSETREF(known, Py_NewRef(value));
    }
    lo = known_lo;
    hi = known_hi;
    return true;
}

// The envelope definition made natively, with the command module's own
// post-initialisation and byte form: no code of a user's runs for it.
bool keeps_own_definition() {
    static const cv::Str operations[] = {cv::Str("__post_init__"), cv::Str("__bytes__")};
    static PyObject* own[2] = {};
    if (!cv::makes_natively(QInsEnvelop)) return false;
    for (int i = 0; i < 2; ++i) {
        PyObject* found = cv::type_lookup(QInsEnvelop.type(), operations[i].get());  // borrowed, sets no error
        if (own[i] == nullptr && found != nullptr && cv::native_member(found) != nullptr) own[i] = found;
        if (found == nullptr || found != own[i]) return false;
    }
    return true;
}

// True when the definition's byte form certainly stores `content`, told
// without making it: the library's own definition record, no waveform
// package, a plain contiguous one-dimensional float64 array, envelope_quant
// a float (or an int a float holds exactly) and an integer envelope_dtype
// that holds every scaled sample, truncated. False says nothing: the byte
// form then decides, and words any refusal.
bool stores_plainly(PyObject* content) {
    static PyObject* ndarray = cv::get_attr(library().numpy, "ndarray").release().ptr();  // kept for the process
    static const cv::Str has_waveform{"HAS_WAVEFORM"};
    if (Py_TYPE(content) != reinterpret_cast<PyTypeObject*>(ndarray) || waveform_package_loaded() ||
        cv::is_true(cv::get_attr(library().commands.ptr(), has_waveform).ptr()) || !keeps_own_definition())
        return false;
    const py::object config = config_table();
    const py::object quant_value = config_entry(config.ptr(), key::envelope_quant);
    double quant = 0.0;
    if (PyFloat_CheckExact(quant_value.ptr())) {
        quant = PyFloat_AS_DOUBLE(quant_value.ptr());
    } else if (PyLong_CheckExact(quant_value.ptr())) {
        int overflow = 0;
        const long long whole = PyLong_AsLongLongAndOverflow(quant_value.ptr(), &overflow);
        if (whole == -1 && PyErr_Occurred()) throw py::error_already_set();
        if (overflow != 0 || whole > (1LL << 53) || whole < -(1LL << 53)) return false;
        quant = static_cast<double>(whole);
    } else {
        return false;
    }
    double lo = 0.0, hi = 0.0;
    if (!stored_range(config_entry(config.ptr(), key::envelope_dtype).ptr(), lo, hi)) return false;
    Py_buffer view;
    if (PyObject_GetBuffer(content, &view, PyBUF_C_CONTIGUOUS | PyBUF_FORMAT) != 0) {
        PyErr_Clear();
        return false;
    }
    bool plain = view.ndim == 1 && view.itemsize == 8 && view.format != nullptr && std::string_view(view.format) == "d";
    const auto* samples = static_cast<const double*>(view.buf);
    for (Py_ssize_t i = 0; plain && i < view.len / 8; ++i) {
        const double scaled = samples[i] * quant;
        const double whole = std::trunc(scaled);
        plain = std::isfinite(scaled) && whole >= lo && whole <= hi;
    }
    PyBuffer_Release(&view);
    return plain;
}

}  // namespace

// Content an envelope definition can turn into samples: a one-dimensional
// array of real numbers, each of which the envelope memory can hold once
// scaled, or, with the waveform package loaded, a waveform object (sampled
// and checked when the channel is loaded). The array's samples are checked
// by the definition record's own byte form, so the call refuses exactly
// what loading the channel would.
void require_envelope_content(const Argument& argument, PyObject* content) {
    if (stores_plainly(content)) return;
    const std::string where = std::string(argument.operation) + ": " + argument.name;
    py::object ndarray = cv::get_attr(library().numpy, "ndarray");
    if (!is_a(content, ndarray.ptr())) {
        if (waveform_package_loaded()) return require_time_window(where, content);
        cv::type_error(where + " should be a numpy array of samples (or a waveform object, with the waveform "
                               "package), not " + cv::repr_of(content));
    }
    py::handle samples(content);
    py::object dtype = cv::get_attr(samples, "dtype");
    const std::string kind = cv::str_of(cv::get_attr(dtype, "kind").ptr());
    const std::string shape = cv::repr_of(cv::get_attr(samples, "shape").ptr());
    if (kind == "c")
        cv::value_error(where + " should hold real samples: the envelope memory cannot store the imaginary part of " +
                        cv::str_of(dtype.ptr()) + " samples");
    // An array of objects holds numbers as well (Python floats, Fractions):
    // the byte form below says whether they can be stored.
    if (kind.find_first_of("biufO") == std::string::npos)
        cv::type_error(where + " should be an array of numbers, not of " + cv::str_of(dtype.ptr()));
    const long dimensions = PyLong_AsLong(cv::get_attr(samples, "ndim").ptr());
    if (dimensions == -1 && PyErr_Occurred()) throw py::error_already_set();
    if (dimensions > 1)
        cv::value_error(where + " should be a one-dimensional array of samples, not an array of shape " + shape);
    static const Keys keys{"envelop", "tag"};
    py::object no_tag = cv::make_str("");
    py::object definition = make_record(QInsEnvelop, keys, {content, no_tag.ptr()});
    PyObject* bytes = PyObject_Bytes(definition.ptr());
    if (bytes != nullptr) {
        Py_DECREF(bytes);
        return;
    }
    // A sample out of range is a ValueError; an object that is no number
    // (None in an array of objects) a TypeError.
    const bool bad_value = PyErr_ExceptionMatches(PyExc_ValueError);
    if (!bad_value && !PyErr_ExceptionMatches(PyExc_TypeError)) throw py::error_already_set();
    py::error_already_set refused;
    cv::raise(bad_value ? PyExc_ValueError : PyExc_TypeError,
              where + " cannot be stored: " + cv::str_of(refused.value().ptr()));
}

void define_QInsPlaceholder(py::module_& module) {
    // A plain subclass of the base record: its constructor, equality and
    // text form are the base's, with its own name.
    cv::ClassSpec definition = builder_class(
        "QInsPlaceholder", {CRVCommand}, {},
        "End marker of a block: stands, as jump target, for the record that follows it. compile() removes it.");
    define(module, QInsPlaceholder, definition);
    register_native_copy(QInsPlaceholder);
}

void define_waves(py::module_& module) {
    define(module, Wave,
              builder_class("Wave", {GenTagMixin},
                            {
                                cv::method<wave_init, wave_init_params>("__init__"),
                                cv::value("Tag", &make_tag_enum),
                                cv::method<wave_repr>("__repr__", "\"<class::owning queue>\"."),
                            },
                            "Base of the waveform objects; `instruction` is the queue that owns the object."));
    define(module, Frame,
           builder_class("Frame", {Wave},
                         {
                             cv::method<frame_init, frame_init_params>("__init__"),
                             cv::settable<frame_freq, frame_set_freq>(
                                 "freq", "The frequency in hertz; assigning it makes a new definition record."),
                             cv::method<definition_record>(
                                 "format", "The definition record (QInsFrame or QInsEnvelop) that compile() emits."),
                             cv::method<frame_mul, frame_mul_params>(
                                 "__mul__",
                                 "frame * envelope (or signal): the Signal of this frame with that envelope."),
                         },
                         "An oscillator of a channel program; frame * envelope gives the Signal to play."));
    define(module, Envelope,
           builder_class("Envelope", {Wave},
                         {
                             cv::method<envelope_init, envelope_init_params>("__init__"),
                             cv::settable<envelope_content, envelope_set_content>(
                                 "content",
                                 "The samples or waveform object; assigning it makes a new definition record."),
                             cv::method<definition_record>(
                                 "format", "The definition record (QInsFrame or QInsEnvelop) that compile() emits."),
                             cv::method<envelope_mul, envelope_mul_params>(
                                 "__mul__",
                                 "envelope * frame (or signal): the Signal of that frame with this envelope."),
                         },
                         "An envelope of a channel program: sample array or waveform object."));
    define(module, Signal,
              builder_class("Signal", {Wave}, {cv::method<signal_init, signal_init_params>("__init__")},
                            "One frame played with one envelope, made by their product."));
}

}  // namespace builder
