// What the module takes in when it loads (the command module's interface,
// numpy, the optional waveform package, the shallow copy) and the helpers
// every file of the module uses.
#include "builder.hpp"

#include "compat.hpp"
#include "numpy_import.hpp"
#include "records.hpp"
#include "waveforms.hpp"

#include <cstdint>

namespace builder {

cv::ClassRef GenTagMixin;
cv::ClassRef CRVCommand;
cv::ClassRef QInsWait;
cv::ClassRef QInsWaitTrig;
cv::ClassRef QInsEnd;
cv::ClassRef QInsFrame;
cv::ClassRef QInsEnvelop;
cv::ClassRef QInsJumpWithJudge;
cv::ClassRef QInsJump;
cv::ClassRef QInsJumpWithReg;
cv::ClassRef QInsCapture;
cv::ClassRef QInsMov;
cv::ClassRef QInsIncPhase;
cv::ClassRef QInsPlayZero;
cv::ClassRef QInsPlayWave;
cv::ClassRef QInsResetF;

namespace {

Library* loaded = nullptr;
PyObject* this_module = nullptr;

// The tag source of the command module: its generate_tag descriptor and the
// getter behind it, called directly while a class keeps that descriptor.
PyObject* tag_descriptor = nullptr;
::getter tag_getter = nullptr;
void* tag_closure = nullptr;

void find_tag_getter() {
    PyObject* descriptor = cv::type_lookup(GenTagMixin.type(), name::generate_tag.get());  // borrowed, sets no error
    if (descriptor == nullptr || Py_TYPE(descriptor) != &PyGetSetDescr_Type) return;
    auto* getset = reinterpret_cast<PyGetSetDescrObject*>(descriptor)->d_getset;
    tag_descriptor = descriptor;
    tag_getter = getset->get;
    tag_closure = getset->closure;
}

// Record types copied natively: the library's own, which keep object's
// constructor and define no copy hooks. Anything else goes through
// copy.copy, so its own hooks take effect.
std::vector<PyTypeObject*>& native_copy_types() {
    static auto* types = new std::vector<PyTypeObject*>();
    return *types;
}

bool copies_natively(PyTypeObject* type) {
    for (PyTypeObject* known : native_copy_types())
        if (known == type) return true;
    return false;
}

struct Imported {
    const char* name;
    cv::ClassRef* ref;
};

}  // namespace

const Library& library() { return *loaded; }

PyObject* module() { return this_module; }

PyObject* Keys::get() const {
    if (tuple_ == nullptr) {
        py::object tuple = cv::check(PyTuple_New(static_cast<Py_ssize_t>(names_.size())));
        for (std::size_t i = 0; i < names_.size(); ++i) {
            PyObject* interned = PyUnicode_InternFromString(names_[i]);
            if (interned == nullptr) throw py::error_already_set();
            PyTuple_SET_ITEM(tuple.ptr(), static_cast<Py_ssize_t>(i), interned);
        }
        tuple_ = tuple.release().ptr();  // kept for the process
    }
    return tuple_;
}

py::object make_record(PyObject* cls, const Keys& keys, std::initializer_list<PyObject*> values) {
    if (values.size() != keys.size()) cv::runtime_error("make_record: keyword names and values differ in number");
    return cv::check(PyObject_Vectorcall(cls, values.begin(), 0, keys.get()));
}

py::object tagged(PyObject* cls, PyObject* tag) {
    static const Keys keys{"tag"};
    return make_record(cls, keys, {tag});
}

py::object new_tag(PyObject* self) {
    static cv::KeptVersion keeps_source;
    PyTypeObject* type = Py_TYPE(self);
    if (keeps_source.holds(type)) return cv::check(tag_getter(self, tag_closure));
    if (tag_getter != nullptr && cv::type_lookup(type, name::generate_tag.get()) == tag_descriptor) {
        keeps_source.keep(type);
        return cv::check(tag_getter(self, tag_closure));
    }
    return cv::get_attr(self, name::generate_tag);
}

py::object copy_record(PyObject* record) {
    PyTypeObject* type = Py_TYPE(record);
    if (!copies_natively(type)) return cv::check(PyObject_CallOneArg(library().copy.ptr(), record));
    return cv::copy_instance(record);
}

std::string type_text(PyObject* obj) {
    return cv::str_of(reinterpret_cast<PyObject*>(Py_TYPE(obj)));
}

py::object call(PyObject* self, const cv::Str& name, std::initializer_list<PyObject*> args) {
    constexpr std::size_t most = 4;
    if (args.size() > most) cv::runtime_error("call: too many arguments");
    PyObject* argv[most + 1] = {self};
    std::size_t n = 1;
    for (PyObject* arg : args) argv[n++] = arg;
    return cv::check(PyObject_VectorcallMethod(name.get(), argv, n | PY_VECTORCALL_ARGUMENTS_OFFSET, nullptr));
}

namespace {

// Whether objects of `type` answer obj.__class__ with their type, as object
// does: the type keeps object's attribute lookup and its __class__. The yes
// is kept for a few types at once.
bool reports_own_class(PyTypeObject* type) {
    static cv::KeptVersion seen[16];
    static const cv::Str class_name{"__class__"};
    static PyObject* own_class = cv::type_lookup(&PyBaseObject_Type, class_name.get());  // borrowed, immortal type
    cv::KeptVersion& slot = seen[(reinterpret_cast<std::uintptr_t>(type) >> 4) & 15];
    if (slot.holds(type)) return true;
    const bool own = type->tp_getattro == PyObject_GenericGetAttr && cv::type_lookup(type, class_name.get()) == own_class;
    if (own) slot.keep(type);
    return own;
}

}  // namespace

// For a class whose metaclass is type itself, isinstance is the subtype test
// and, failing that, the same test of obj.__class__: an object that reports
// its own type as its class is answered at once, without reading it.
bool is_a(PyObject* obj, PyObject* cls) {
    PyTypeObject* type = Py_TYPE(obj);
    if (type == reinterpret_cast<PyTypeObject*>(cls)) return true;
    if (PyType_CheckExact(cls)) {
        if (PyType_IsSubtype(type, reinterpret_cast<PyTypeObject*>(cls))) return true;
        if (reports_own_class(type)) return false;
    }
    return cv::check_status(PyObject_IsInstance(obj, cls)) == 1;
}

Py_ssize_t size_of(PyObject* obj) {
    Py_ssize_t size = PyObject_Length(obj);
    if (size < 0) throw py::error_already_set();
    return size;
}

void append(PyObject* list, PyObject* item) { cv::check_status(PyList_Append(list, item)); }

void extend(PyObject* list, PyObject* items) {
    Py_ssize_t end = PyList_GET_SIZE(list);
    cv::check_status(PyList_SetSlice(list, end, end, items));
}

py::object new_list() { return cv::check(PyList_New(0)); }
py::object new_dict() { return cv::check(PyDict_New()); }

// numpy is required (see numpy_import.hpp); the waveform package is
// optional: an import failure leaves HAS_WAVEFORM false and `wf` unbound,
// any other error raised while it loads stops the loading of this module.
void bind_library_names(py::module_& module) {
    this_module = module.ptr();
    py::object numpy = cv::import_numpy();
    py::object copy_module = cv::import("copy");
    py::object json = cv::import("json");
    cv::set_attr(module, "np", numpy);

    cv::bind_waveforms(module);

    py::object copy = cv::get_attr(copy_module, "copy");
    cv::set_attr(module, "copy", copy);
    loaded = new Library{numpy, cv::numpy_attr(numpy, "integer"), copy, cv::get_attr(json, "dumps"), py::object()};
}

// Every name the command module exports is offered here again, unchanged;
// its configuration, QNumber and the probe records are not among them.
void take_in_command_module(py::module_& module) {
    py::object commands = cv::import("corvane.compiler.command_assembler");
    loaded->commands = commands;
    py::object exported = cv::get_attr(commands, "__all__");
    py::object keys = cv::check(PySequence_List(exported.ptr()));
    for (Py_ssize_t i = 0; i < PyList_GET_SIZE(keys.ptr()); ++i) {
        PyObject* key = PyList_GET_ITEM(keys.ptr(), i);
        cv::check_status(PyObject_SetAttr(module.ptr(), key, cv::check(PyObject_GetAttr(commands.ptr(), key)).ptr()));
    }

    static const Imported classes[] = {
        {"GenTagMixin", &GenTagMixin},         {"CRVCommand", &CRVCommand},
        {"QInsWait", &QInsWait},               {"QInsWaitTrig", &QInsWaitTrig},
        {"QInsEnd", &QInsEnd},                 {"QInsFrame", &QInsFrame},
        {"QInsEnvelop", &QInsEnvelop},         {"QInsJumpWithJudge", &QInsJumpWithJudge},
        {"QInsJump", &QInsJump},               {"QInsJumpWithReg", &QInsJumpWithReg},
        {"QInsCapture", &QInsCapture},         {"QInsMov", &QInsMov},
        {"QInsIncPhase", &QInsIncPhase},       {"QInsPlayZero", &QInsPlayZero},
        {"QInsPlayWave", &QInsPlayWave},       {"QInsResetF", &QInsResetF},
    };
    for (const Imported& entry : classes) {
        py::object cls = cv::get_attr(commands, entry.name);
        if (!PyType_Check(cls.ptr()))
            cv::raise(PyExc_ImportError, std::string("corvane.compiler.command_assembler.") + entry.name +
                                             " is not a class");
        auto* type = reinterpret_cast<PyTypeObject*>(cls.ptr());
        if (entry.ref != &GenTagMixin && type->tp_new == PyBaseObject_Type.tp_new)
            native_copy_types().push_back(type);
        entry.ref->set(std::move(cls));
    }
    find_tag_getter();
}

cv::ClassSpec builder_class(const char* name, std::vector<PyObject*> bases, std::vector<cv::Member> members,
                            const char* doc) {
    cv::ClassSpec definition{name, module_name, reinterpret_cast<PyObject*>(&PyType_Type), std::move(bases),
                             std::move(members)};
    definition.doc = doc;
    return definition;
}

void register_native_copy(PyObject* cls) { native_copy_types().push_back(reinterpret_cast<PyTypeObject*>(cls)); }

}  // namespace builder
