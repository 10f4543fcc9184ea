// Data-only IR objects: they emit no instruction of their own but carry a
// kernel's data tables through the pass sequence to the translator, which
// takes them out of the instruction list (an envelope, a DDR waveform, the
// waveform, demodulation and frequency-list tables). All are set-up objects
// (PreIR), so the ordering rules move them ahead of the timed instructions.
#include "words.hpp"

namespace ir {

cv::ClassRef IRArbWaveform;
cv::ClassRef IREnvelope;
cv::ClassRef IRDemodule;
cv::ClassRef IRWaveform;
cv::ClassRef IRFreqlist;

namespace {

using namespace words;

PyObject* ir_module = nullptr;  // for global_config as the module holds it at each use

const cv::Str name_name{"name"}, wave_type_name{"wave_type"}, dtype_name{"dtype"}, shape_name{"shape"},
    size_name{"size"}, nbytes_name{"nbytes"}, global_config_name{"global_config"}, get_envelope_name{"_get_envelope"};

using cv::constant_int;

// ---- The kernel's tables: IRWaveform, IRDemodule, IRFreqlist -----------------

// One table in one field. These take no further keyword, so they never have
// a kernel.
struct TableKind {
    cv::ClassRef& cls;
    const char* init_name;
    const char* field;
    bool list_only;
};

const TableKind waveform_table{IRWaveform, "IRWaveform.__init__", "wave", false};
const TableKind demodule_table{IRDemodule, "IRDemodule.__init__", "wave", false};
const TableKind freqlist_table{IRFreqlist, "IRFreqlist.__init__", "freq_list", true};

template <const TableKind& K>
const cv::Signature table_init_params(K.init_name, {K.field}, 1, false);

template <const TableKind& K>
py::object table_init(PyObject* self, cv::Args& args) {
    static const cv::Str field(K.field);
    auto [table] = args.bind_n<1>(table_init_params<K>);
    if (K.list_only && !PyList_Check(table))
        cv::type_error(class_name(self) + ": " + K.field + " must be a list, not " + Py_TYPE(table)->tp_name);
    init_bases(self, K.cls, cv::Keywords());
    cv::set_field(self, field, table);
    return py::none();
}

// The shape of the table, as Python writes a tuple of sizes: "(4096,)".
py::object waveform_pack_cmd(PyObject* self, cv::Args& args) {
    args.none("_pack_cmd");
    py::object shape = cv::get_field(cv::get_field(self, name::wave).ptr(), shape_name);
    return cv::check(PyObject_Str(shape.ptr()));
}

// ---- IRArbWaveform: a named waveform for the DDR store ---------------------------

const cv::Signature arb_waveform_init_params("IRArbWaveform.__init__", {"name", "waveform"}, 2);

py::object arb_waveform_init(PyObject* self, cv::Args& args) {
    auto [name, waveform] = args.bind_n<2>(arb_waveform_init_params);
    if (!PyUnicode_Check(name))
        cv::type_error(std::string("IRArbWaveform: name must be a str, not ") + Py_TYPE(name)->tp_name);
    init_bases(self, IRArbWaveform, args.rest());
    cv::set_field(self, name_name, name);
    cv::set_field(self, name::waveform, waveform);
    cv::set_field(self, wave_type_name, cv::get_field(waveform, dtype_name));
    cv::set_field(self, name::offset, cv::make_int(0));   // written by the DDR translator
    cv::set_field(self, name::step, cv::make_int(32768));  // DDR page size in bytes
    return py::none();
}

// ---- IREnvelope: the samples of one envelope ------------------------------------

const cv::Signature envelope_init_params("IREnvelope.__init__", {"envelope_i", "envelope_q=None", "amp=1"}, 1);

py::object envelope_init(PyObject* self, cv::Args& args) {
    auto [envelope_i, envelope_q, amp] = args.bind_n<3>(envelope_init_params);
    (void)amp;  // accepted for the callers' sake; the plays carry the amplitude
    init_bases(self, IREnvelope, args.rest());
    cv::check(PyObject_CallMethodObjArgs(self, get_envelope_name.get(), envelope_i,
                                         envelope_q ? envelope_q : Py_None, nullptr));
    // Placed by the ordering rules; until then two samples from 0.
    py::object start = cv::make_int(0), stop = cv::make_int(2), step = cv::make_int(1);
    cv::set_field(self, name::envelope_slice, cv::check(PySlice_New(start.ptr(), stop.ptr(), step.ptr())));
    return py::none();
}

// The in-phase part alone is kept as given; with a quadrature part the two
// are joined into a new array, in-phase first.
const cv::Signature envelope_get_envelope_params("IREnvelope._get_envelope", {"envelope_i", "envelope_q=None"}, 1,
                                                 false);

py::object envelope_get_envelope(PyObject* self, cv::Args& args) {
    auto [envelope_i, envelope_q] = args.bind_n<2>(envelope_get_envelope_params);
    if (envelope_q == nullptr || envelope_q == Py_None) {
        cv::set_field(self, name::envelope, envelope_i);
        cv::set_field(self, name::envelope_type, cv::make_str("ndarray"));
        return py::none();
    }
    py::object parts = cv::check(PyTuple_Pack(2, envelope_i, envelope_q));
    py::object joined = cv::call_method(library().numpy, "concatenate", {parts});
    cv::set_field(self, name::envelope, joined);
    cv::set_field(self, name::envelope_type, cv::make_str("complex"));
    return py::none();
}

// The number of samples, both parts counted: an envelope without samples
// is empty.
py::object envelope_len(PyObject* self, cv::Args& args) {
    args.none("IREnvelope.__len__");
    py::object samples = cv::get_field(self, name::envelope);
    return cv::check(PyNumber_Index(cv::get_field(samples.ptr(), size_name).ptr()));
}

py::object envelope_repr(PyObject* self, cv::Args& args) {
    args.none("IREnvelope.__repr__");
    py::object samples = cv::get_field(self, name::envelope);
    cv::Text repr;
    repr.add("<").add(Py_TYPE(self)->tp_name).add(": ").add(cv::get_field(self, field::tag)).add(">: ");
    repr.add(cv::get_field(samples.ptr(), nbytes_name));
    return repr.result();
}

// The byte image's conversion, read from global_config at each use.
struct Conversion {
    py::object quant;  // envelope_quant: full scale
    py::object dtype;  // envelope_dtype, as a numpy dtype
};

Conversion current_conversion() {
    static const cv::Str quant_key{"envelope_quant"}, dtype_key{"envelope_dtype"};
    py::object config = cv::get_field(ir_module, global_config_name);
    py::object quant = cv::check(PyObject_GetItem(config.ptr(), quant_key.get()));
    py::object dtype = cv::check(PyObject_GetItem(config.ptr(), dtype_key.get()));
    return {std::move(quant), cv::call_method(library().numpy, "dtype", {dtype})};
}

char kind_of(const py::handle& dtype) { return cv::str_of(cv::get_attr(dtype, "kind").ptr()).at(0); }
bool is_integer_kind(char kind) { return kind == 'i' || kind == 'u'; }
bool is_real_kind(char kind) { return is_integer_kind(kind) || kind == 'f' || kind == 'b'; }

// samples * envelope_quant as a new array. Float samples are scaled as
// `samples *= envelope_quant` scales them, on a copy: in their own precision,
// so half-precision products round to their own grid before the cast.
// Integer samples are scaled in float64, where the product cannot wrap around.
py::object scale(PyObject* self, const py::object& samples, const Conversion& conversion) {
    const py::object& np = library().numpy;
    const char kind = kind_of(cv::get_attr(samples, "dtype"));
    if (kind == 'f') {
        py::object copy = cv::call_method(samples, "copy");
        return cv::check(PyNumber_InPlaceMultiply(copy.ptr(), conversion.quant.ptr()));
    }
    if (is_real_kind(kind))
        return cv::call_method(np, "multiply", {samples, conversion.quant}, {{"dtype", cv::get_attr(np, "float64")}});
    if (is_integer_kind(kind_of(conversion.dtype)))
        cv::value_error(class_name(self) + ": envelope samples of dtype " +
                        cv::str_of(cv::get_attr(samples, "dtype").ptr()) + " have no " +
                        cv::str_of(conversion.dtype.ptr()) + " form");
    return cv::call_method(np, "multiply", {samples, conversion.quant});
}

// A cast to an integer type is defined only where the integer part of the
// value fits it; refuse the first sample that does not (NaN and infinities
// never do), so no sample is silently wrapped or left undefined.
void require_fit(PyObject* self, const py::object& scaled, const Conversion& conversion) {
    const py::object& np = library().numpy;
    const std::string target = cv::str_of(conversion.dtype.ptr());
    if (!is_real_kind(kind_of(cv::get_attr(scaled, "dtype"))))
        cv::value_error(class_name(self) + ": envelope samples scaled by envelope_quant " +
                        cv::str_of(conversion.quant.ptr()) + " are of dtype " +
                        cv::str_of(cv::get_attr(scaled, "dtype").ptr()) + ", which has no " + target + " form");
    py::object info = cv::call_method(np, "iinfo", {conversion.dtype});
    // The type's min and max + 1 are 0 or powers of two: exact as doubles.
    py::object low = cv::check(PyNumber_Float(cv::get_attr(info, "min").ptr()));
    py::object high_less_one = cv::check(PyNumber_Float(cv::get_attr(info, "max").ptr()));
    py::object high = cv::make_float(PyFloat_AS_DOUBLE(high_less_one.ptr()) + 1.0);
    py::object whole = cv::call_method(np, "trunc", {scaled});
    py::object fits = cv::call_method(
        np, "logical_and",
        {cv::call_method(np, "greater_equal", {whole, low}), cv::call_method(np, "less", {whole, high})});
    if (cv::is_true(cv::call_method(fits, "all").ptr())) return;
    const long long index = PyLong_AsLongLong(cv::call_method(np, "argmin", {fits}).ptr());
    if (index == -1 && PyErr_Occurred()) throw py::error_already_set();
    py::object value = cv::call_method(cv::call_method(scaled, "ravel"), "item", {cv::make_int(index)});
    cv::value_error(class_name(self) + ": envelope sample " + std::to_string(index) + " scaled by envelope_quant " +
                    cv::str_of(conversion.quant.ptr()) + " is " + cv::str_of(value.ptr()) + ", which does not fit " +
                    target);
}

// The samples as fixed-point bytes: scaled by envelope_quant, cast to
// envelope_dtype (integer parts kept, no rounding), in array order. A copy
// is scaled, so the stored samples never change and every call gives the
// same bytes.
py::object envelope_bytes(PyObject* self, cv::Args& args) {
    args.none("IREnvelope.__bytes__");
    py::object samples = cv::get_field(self, name::envelope);
    if (cv::check_status(PyObject_IsInstance(samples.ptr(), cv::get_attr(library().numpy, "ndarray").ptr())) == 0)
        cv::raise(AssemblyError,
                  "The type of " + class_name(self) + ".envelop must be one of np.ndarray or wf.Waveform");
    const Conversion conversion = current_conversion();
    py::object scaled = scale(self, samples, conversion);
    if (is_integer_kind(kind_of(conversion.dtype))) require_fit(self, scaled, conversion);
    return cv::call_method(cv::call_method(scaled, "astype", {conversion.dtype}), "tobytes");
}

}  // namespace

void define_IRArbWaveform(py::module_& module) {
    define(module, IRArbWaveform,
           ir_class("IRArbWaveform", {PreIR}, {cv::method<arb_waveform_init, arb_waveform_init_params>("__init__")}),
           {});
}

void define_IREnvelope(py::module_& module) {
    ir_module = py::object(module).release().ptr();
    define(module, IREnvelope,
           ir_class("IREnvelope", {PreIR},
                    {cv::method<envelope_init, envelope_init_params>("__init__"),
                     cv::method<envelope_get_envelope, envelope_get_envelope_params>(
                         "_get_envelope", "The envelope's samples from envelope_i and envelope_q."),
                     cv::method<envelope_len>("__len__", "The number of samples, both parts counted."),
                     cv::method<envelope_repr>("__repr__",
                                               "\"<Class: tag>: \" followed by the size of the samples in bytes."),
                     cv::method<envelope_bytes>(
                         "__bytes__", "The samples scaled by envelope_quant and cast to envelope_dtype, as bytes.")}),
           {});
}

void define_IRDemodule(py::module_& module) {
    define(module, IRDemodule,
           ir_class("IRDemodule", {PreIR},
                    {cv::method<table_init<demodule_table>, table_init_params<demodule_table>>("__init__"),
                     cv::readonly<constant_int<1>>("overhead"), cv::readonly<constant_int<1>>("wait_time")}),
           {});
}

void define_IRWaveform(py::module_& module) {
    define(module, IRWaveform,
           ir_class("IRWaveform", {PreIR},
                    {cv::method<table_init<waveform_table>, table_init_params<waveform_table>>("__init__"),
                     cv::method<waveform_pack_cmd>("_pack_cmd"), cv::readonly<constant_int<1>>("overhead"),
                     cv::readonly<constant_int<1>>("wait_time")}),
           {});
}

void define_IRFreqlist(py::module_& module) {
    define(module, IRFreqlist,
           ir_class("IRFreqlist", {PreIR},
                    {cv::method<table_init<freqlist_table>, table_init_params<freqlist_table>>("__init__"),
                     cv::readonly<constant_int<1>>("overhead"), cv::readonly<constant_int<1>>("wait_time")}),
           {});
}

}  // namespace ir
