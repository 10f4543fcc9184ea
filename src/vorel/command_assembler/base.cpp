// The module's error type, its tag source and the drive record base
// CRVCommand with its encoding pipeline and the two phase-accumulator words.
#include "command.hpp"
#include "packing.hpp"

#include "compat.hpp"
#include "errors.hpp"
#include "tags.hpp"

namespace command {

// Turns a record into its bytes by two routes. The general one calls the record's own check and
// pack methods, then its list2bytes; the native one reads plain field values straight from the
// instance dict and is taken just where the record's class still has the library's operations.
// Each native helper reports false, or an unknown answer, when it can't be sure, and its caller
// then goes the general way. Both rest on pointers that define_CRVCommand fills in, so that
// function must run before a record is packed.
cv::ClassRef AssemblyError;
cv::ClassRef GenTagMixin;
cv::ClassRef CRVCommand;

namespace {

const cv::Str list2bytes_name{"list2bytes"};
const cv::Str frequency_name{"frequency_normalization32"};
const cv::Str phase_name{"phase_normalization32"};

// The static operations as bound in the classes; identity with these tells
// a record whose class keeps the library's operation.
PyObject* drive_list2bytes = nullptr;
PyObject* probe_list2bytes = nullptr;
PyObject* frequency_normalization = nullptr;
PyObject* phase_normalization = nullptr;
PyObject* drive_bytes = nullptr;  // CRVCommand.__bytes__
const cv::Str bytes_name{"__bytes__"};

// Compares the object found on the type, here the staticmethod wrapper itself and not the function
// inside it. A subclass that overrides the operation yields a different object, so the shortcuts
// are dropped for it. While `ours` is still null, a class without the name would also match, which
// is why the pointers must be set first.
bool keeps(PyObject* self, const cv::Str& name, PyObject* ours) {
    return cv::type_lookup(Py_TYPE(self), name.get()) == ours;  // borrowed, sets no error
}

py::object generate_tag(PyObject*) { return cv::next_tag(); }

py::object command_bytes(PyObject* self, cv::Args& args) {
    args.none("__bytes__");
    return packed_bytes(self);
}

py::object command_pack(PyObject*, cv::Args& args) {
    args.none("_pack_cmd");
    // Nine zeros: the base record packs to an empty drive command, and subclasses supply a list of
    // their own through the same method.
    return int_list({0, 0, 0, 0, 0, 0, 0, 0, 0});
}

const cv::Signature drive_list2bytes_impl_params("list2bytes", {"cmd"}, 1, false, false);

py::object drive_list2bytes_impl(PyObject*, cv::Args& args) {
    auto [cmd] = args.bind_n<1>(drive_list2bytes_impl_params);
    return pack_drive(cmd);
}

const cv::Signature probe_list2bytes_impl_params("list2bytes", {"cmd"}, 1, false, false);

py::object probe_list2bytes_impl(PyObject*, cv::Args& args) {
    auto [cmd] = args.bind_n<1>(probe_list2bytes_impl_params);
    return pack_probe(cmd);
}

py::object uint32_scalar(std::uint32_t word) {
    py::object number = cv::check(PyLong_FromUnsignedLong(word));
    // The static methods hand Python callers a numpy scalar; frequency_word_of and phase_word_of
    // skip this step and return a plain int of the same word.
    return cv::check(PyObject_CallOneArg(library().uint32.ptr(), number.ptr()));
}

const cv::Signature frequency_impl_params("frequency_normalization32", {"freq"}, 1, false, false);

py::object frequency_impl(PyObject*, cv::Args& args) {
    auto [freq] = args.bind_n<1>(frequency_impl_params);
    // The second argument names the value in error messages. Called directly there is only the
    // parameter name to give, while the record path passes a label made from the record and its
    // field.
    return uint32_scalar(frequency_word(freq, "freq"));
}

const cv::Signature phase_impl_params("phase_normalization32", {"phase"}, 1, false, false);

py::object phase_impl(PyObject*, cv::Args& args) {
    auto [phase] = args.bind_n<1>(phase_impl_params);
    return uint32_scalar(phase_word(phase, "phase"));
}

template <cv::MethodImpl F, const cv::Signature& S>
PyObject* static_method(const char* name, py::module_& module, const char* doc) {
    py::object function = cv::function<F, S>(name, module.ptr(), doc);
    // The reference is released on purpose and never dropped, so the raw pointers held above stay
    // valid for identity tests and can be lent to several class definitions.
    return cv::check(PyStaticMethod_New(function.ptr())).release().ptr();  // kept for the process
}

FieldName field_label(PyObject* self, const cv::Str& field) { return FieldName(self, field.text()); }

}  // namespace

py::object no_overhead(PyObject*) { return cv::check(PyFloat_FromDouble(0.0)); }

// The check runs before packing, so a record whose _check_attr raises is never packed. Both calls
// go through the family's slots, and list2bytes_of then picks the drive or probe layout from the
// record's class.
py::object packed_bytes(PyObject* self) {
    family().call(self, Slot::check_attr);
    py::object cmd = family().call(self, Slot::pack_cmd);
    return list2bytes_of(self, cmd.ptr());
}

namespace {

// Made before any DataName (on first use), whatever the order in which the
// files' names are made.
std::vector<const DataName*>& registered_data_names() {
    // Allocated and never deleted, so the list outlives every static DataName that points into it,
    // at shutdown as well as at start.
    static auto* names = new std::vector<const DataName*>();
    return *names;
}

// Whether `type` defines no attribute named as a data field, along its
// resolution order. Known per version of the type: CPython gives a type a
// new version whenever it or a base changes.
struct DataNameEntry {
    // Only compared, never followed: the entry holds no reference to the type, and the version
    // beside it must match too before the answer is used.
    const PyTypeObject* type = nullptr;
    unsigned int version = 0;
    bool none = false;
};
constexpr std::size_t data_name_entries = 64;  // a power of two
DataNameEntry data_name_table[data_name_entries];

std::size_t data_name_slot(const PyTypeObject* type) {
    // The shift by 4 drops low address bits that alignment leaves alike, and the multiplication
    // spreads the rest. Shifting right by 58 keeps the top 6 of 64 bits, a slot from 0 to 63, so
    // this number must change together with data_name_entries.
    return static_cast<std::size_t>((reinterpret_cast<std::uintptr_t>(type) >> 4) * 0x9E3779B97F4A7C15ull >> 58);
}

// The type looked up along its resolution order, and remembered. The few
// record classes of a program meet here in turn: a few places are tried
// before one is taken over.
bool look_up_data_names(PyTypeObject* type) {
    constexpr std::size_t tries = 4;
    const std::size_t start = data_name_slot(type);
    // If all tries meet other types, this first place is the one overwritten.
    DataNameEntry* slot = &data_name_table[start];
    for (std::size_t i = 0; i < tries; ++i) {
        // The mask wraps the walk round the end of the table: from slot 62 the places tried are
        // 62, 63, 0 and 1.
        DataNameEntry& candidate = data_name_table[(start + i) & (data_name_entries - 1)];
        if (candidate.type == type && cv::same_version(type, candidate.version)) return candidate.none;
        // The same type with an outdated version is refreshed in place, so it doesn't take a
        // second slot; an empty place ends the search, as nothing was stored beyond it for this
        // start.
        if (candidate.type == type || candidate.type == nullptr) {
            slot = &candidate;
            break;
        }
    }
    bool none = true;
    // Covers the names registered so far. An answer already stored isn't recomputed when another
    // DataName is made, so the names must exist before records are first read.
    for (const DataName* name : data_names())
        if (cv::type_lookup(type, name->get()) != nullptr) {  // gives the type a version tag
            none = false;
            break;
        }
    // A version tag of 0 means the type has no valid version, so a later change could not be
    // noticed; the answer is then returned without being stored.
    if (cv::version_tag(type) != 0) *slot = DataNameEntry{type, cv::version_tag(type), none};
    return none;
}

// Tries the home slot alone before the longer walk, which keeps the usual case to one comparison
// of type and version.
bool defines_no_data_name(PyTypeObject* type) {
    const DataNameEntry& first = data_name_table[data_name_slot(type)];
    if (first.type == type && cv::same_version(type, first.version)) return first.none;
    return look_up_data_names(type);
}

// The native forms of the record's class where the record is exactly of a
// library class that has them.
const NativeForms* native_forms(PyObject* self, const cv::ClassRecord*& record) {
    record = family().exact(self);
    return record != nullptr ? static_cast<const NativeForms*>(record->data) : nullptr;
}

}  // namespace

// False means that the caller must pack through the Python-visible methods instead; it is no
// error, and the contents of `out` are then not to be relied on.
bool pack_natively(PyObject* self, const PlainConfig& config, char* out) {
    const cv::ClassRecord* record = nullptr;
    const NativeForms* forms = native_forms(self, record);
    if (forms == nullptr) return false;
    // Only the do-nothing _check_attr may be left out.
    const cv::Member* check = record->slots[Slot::check_attr];
    // The pack slot must be the very function that the native form mirrors; otherwise the native
    // bytes could differ from what _pack_cmd returns.
    const cv::Member* pack = record->slots[Slot::pack_cmd];
    if (check == nullptr || check->method != &cv::no_effect || pack == nullptr || pack->method != forms->pack)
        return false;
    DriveFields fields;
    return forms->fields(RecordData(self), config, fields) && write_drive_fields(fields, out);
}

bool overhead_natively(PyObject* self, const PlainConfig& config, double& seconds) {
    const cv::ClassRecord* record = nullptr;
    const NativeForms* forms = native_forms(self, record);
    if (forms == nullptr) return false;
    const cv::Member* overhead = record->slots[Slot::overhead];
    if (overhead == nullptr || overhead->kind != cv::Member::Kind::property) return false;
    // Records that take no time are recognised by their getter, so no field is read. For the
    // others the getter must be the one that forms->seconds reproduces.
    if (overhead->get_impl == &no_overhead) {
        seconds = 0.0;
        return true;
    }
    return forms->seconds != nullptr && overhead->get_impl == forms->overhead &&
           forms->seconds(RecordData(self), config, seconds);
}

// Returns false with `out` untouched when the class has its own __bytes__ or list2bytes; the
// caller must then ask the record for its bytes. Otherwise one record is appended: with 64 bytes
// present, a 32-byte record fills bytes 64 to 95.
bool append_drive_bytes(PyObject* self, PlainConfig& config, std::string& out) {
    if (!keeps(self, bytes_name, drive_bytes) || !keeps(self, list2bytes_name, drive_list2bytes)) return false;
    const std::size_t at = out.size();
    out.resize(at + drive_record_size);
    try {
        if (!pack_natively(self, config, out.data() + at)) {
            family().call(self, Slot::check_attr);
            py::object cmd = family().call(self, Slot::pack_cmd);
            pack_drive_into(cmd.ptr(), out.data() + at);
            // The two calls above can run Python code that changes the configuration, so the
            // snapshot is renewed before the next record uses it.
            config.refresh();
        }
    } catch (...) {
        // Cuts off the half-written record, so that `out` holds what it held before the call.
        out.resize(at);
        throw;
    }
    return true;
}

// Reads a field without running Python-level attribute code. With `known` true a null result means
// the field is absent; with `known` false it says nothing and a full lookup is needed. The result
// is borrowed from the instance dict, so take a reference before running code that could change
// the record.
PyObject* dict_field(PyObject* obj, const cv::Str& name, bool& known) {
    known = false;
    PyTypeObject* type = Py_TYPE(obj);
    // A class with its own attribute access, __getattr__ included, doesn't use the generic getter,
    // and a class attribute of this name may be a property or a default. In both cases the dict
    // alone can't settle the answer.
    if (type->tp_getattro != PyObject_GenericGetAttr || cv::type_lookup(type, name.get()) != nullptr) return nullptr;
    PyObject* dict = cv::instance_dict(obj);  // borrowed
    if (dict == nullptr) {
        if (PyErr_Occurred()) throw py::error_already_set();
        return nullptr;
    }
    PyObject* found = PyDict_GetItemWithError(dict, name.get());  // borrowed
    if (found == nullptr && PyErr_Occurred()) throw py::error_already_set();
    known = true;
    return found;
}

// Stores the object's address, so a DataName must stay where it was built for as long as records
// are read.
DataName::DataName(const char* text) : cv::Str(text) { registered_data_names().push_back(this); }

const std::vector<const DataName*>& data_names() { return registered_data_names(); }

RecordData::RecordData(PyObject* obj) : obj_(obj) {
    PyTypeObject* type = Py_TYPE(obj);
    // One test of the class covers all data names at once, so later reads go straight to the dict.
    // When it fails, dict_ stays empty and get() decides field by field.
    if (type->tp_getattro != PyObject_GenericGetAttr || !defines_no_data_name(type)) return;
    PyObject* dict = cv::instance_dict(obj);  // borrowed
    if (dict == nullptr && PyErr_Occurred()) throw py::error_already_set();
    dict_ = cv::borrow(dict);
}

py::object looked_up(PyObject* obj, const cv::Str& name) {
    PyObject* found = nullptr;
    if (cv::get_optional_attr(obj, name.get(), &found) < 0) throw py::error_already_set();
    return found ? cv::check(found) : py::object();
}

py::object RecordData::optional(const DataName& name) const {
    bool known = false;
    // A found value gets its own reference here; a known absence gives an empty object without a
    // second lookup, and only an unknown answer costs the full one.
    if (PyObject* found = get(name, known)) return cv::borrow(found);
    return known ? py::object() : looked_up(obj_, name);
}

PyObject* RecordData::get(const DataName& name, bool& known) const {
    known = static_cast<bool>(dict_);
    if (!known) return dict_field(obj_, name, known);  // the dict not made yet, or a class of its own
    PyObject* found = PyDict_GetItemWithError(dict_.ptr(), name.get());  // borrowed
    if (found == nullptr && PyErr_Occurred()) throw py::error_already_set();
    return found;
}

// An overriding list2bytes is fetched from the record and called, so its result is passed on as it
// comes.
py::object list2bytes_of(PyObject* self, PyObject* cmd) {
    if (keeps(self, list2bytes_name, drive_list2bytes)) return pack_drive(cmd);
    if (keeps(self, list2bytes_name, probe_list2bytes)) return pack_probe(cmd);
    py::object method = cv::get_attr(self, list2bytes_name);
    return cv::check(PyObject_CallOneArg(method.ptr(), cmd));
}

py::object frequency_word_of(PyObject* self, const cv::Str& field) {
    py::object freq = cv::get_attr(self, field);
    if (keeps(self, frequency_name, frequency_normalization))
        return cv::check(PyLong_FromUnsignedLong(frequency_word(freq.ptr(), field_label(self, field))));
    py::object method = cv::get_attr(self, frequency_name);
    return cv::check(PyObject_CallOneArg(method.ptr(), freq.ptr()));
}

py::object phase_word_of(PyObject* self, const cv::Str& field) {
    py::object phase = cv::get_attr(self, field);
    if (keeps(self, phase_name, phase_normalization))
        return cv::check(PyLong_FromUnsignedLong(phase_word(phase.ptr(), field_label(self, field))));
    py::object method = cv::get_attr(self, phase_name);
    return cv::check(PyObject_CallOneArg(method.ptr(), phase.ptr()));
}

// The conditions run from left to right and stop at the first that fails, so `out` counts only on
// true. A frequency also needs a plain sampling rate from the configuration; a phase, below,
// doesn't.
bool plain_frequency_word_of(const RecordData& self, const DataName& field, const PlainConfig& config,
                             std::uint32_t& out) {
    double hz = 0.0;
    return config.rate.plain && keeps(self.object(), frequency_name, frequency_normalization) &&
           plain_double(self.get(field), hz) && plain_frequency_word(hz, config.rate.value, out);
}

bool plain_phase_word_of(const RecordData& self, const DataName& field, std::uint32_t& out) {
    double phase = 0.0;
    return keeps(self.object(), phase_name, phase_normalization) && plain_double(self.get(field), phase) &&
           plain_phase_word(phase, out);
}

// Call it after define_CRVCommand, which creates the object lent here. A class given this member
// packs by the probe layout in list2bytes_of, even when it derives from CRVCommand.
cv::Member probe_list2bytes_member() { return cv::constant("list2bytes", cv::borrow(probe_list2bytes)); }

void define_AssemblyError(py::module_& module) {
    // Derives from RuntimeError, so handlers for that type catch it too.
    cv::ClassSpec definition{"AssemblyError", module_name, reinterpret_cast<PyObject*>(&PyType_Type),
                             {PyExc_RuntimeError}, {}};
    definition.doc = "A command record or the command assembler met something it cannot encode or link.";
    cv::define(module, AssemblyError, definition);
}

void define_GenTagMixin(py::module_& module) {
    cv::ClassSpec definition{"GenTagMixin",
                             module_name,
                             reinterpret_cast<PyObject*>(&PyType_Type),
                             {},
                             {cv::readonly<generate_tag>(
                                 "generate_tag", "A new tag on every read: ten lower-case hexadecimal characters.")}};
    definition.doc = "Gives its subclasses generate_tag: a new tag of ten lower-case hex digits at every read.";
    cv::define(module, GenTagMixin, definition);
}

void define_CRVCommand(py::module_& module) {
    drive_list2bytes = static_method<drive_list2bytes_impl, drive_list2bytes_impl_params>(
        "list2bytes", module, "The 32-byte DriveCommandRecord of a command list.");
    probe_list2bytes = static_method<probe_list2bytes_impl, probe_list2bytes_impl_params>(
        "list2bytes", module, "The 16-byte ProbeCommandRecord of a command list.");
    frequency_normalization = static_method<frequency_impl, frequency_impl_params>(
        "frequency_normalization32", module, "The 32-bit phase-accumulator word of a frequency, as numpy.uint32.");
    phase_normalization = static_method<phase_impl, phase_impl_params>(
        "phase_normalization32", module, "The 32-bit phase-accumulator word of a phase, as numpy.uint32.");

    define(module, CRVCommand,
           record_class("CRVCommand", {}, {{"tag", {}}},
                        {
                            cv::method<cv::no_effect>("_check_attr"),
                            cv::method<command_bytes>("__bytes__", "The record's bytes: list2bytes of what _pack_cmd() "
                                                                   "returns after _check_attr()."),
                            cv::method<command_pack>("_pack_cmd"),
                            cv::readonly<no_overhead>("overhead", "Seconds the record occupies on its channel."),
                            cv::constant("list2bytes", cv::borrow(drive_list2bytes)),
                            cv::constant("frequency_normalization32", cv::borrow(frequency_normalization)),
                            cv::constant("phase_normalization32", cv::borrow(phase_normalization)),
                        },
                        "Base of the drive command records: one 32-byte DriveCommandRecord each."));
    // Can only be read once the class exists. append_drive_bytes compares against it to see that a
    // subclass hasn't replaced __bytes__.
    drive_bytes = cv::type_lookup(CRVCommand.type(), bytes_name.get());
}

}  // namespace command
