#include "classes.hpp"

#include "compat.hpp"
#include "constructors.hpp"

#include <algorithm>
#include <cstring>
#include <new>
#include <optional>
#include <string>
#include <string_view>

namespace cv {

namespace {

// Descriptors made by this library, mapped to their C++ member. They live as
// long as the process (class dicts keep them), so raw keys are safe.
std::unordered_map<PyObject*, const Member*>& native_members() {
    static auto* table = new std::unordered_map<PyObject*, const Member*>();
    return *table;
}

// ---- The abstract wrapper -------------------------------------------------
// Wraps a method or property descriptor and adds __isabstractmethod__ = True,
// which abc.ABCMeta looks for. Access through the class yields the wrapper
// itself (so the flag stays visible to abc); access through an instance and
// calls are forwarded to the wrapped descriptor.

struct AbstractWrapper {
    PyObject_HEAD
    PyObject* wrapped;
};

PyObject* wrapped_of(PyObject* self) { return reinterpret_cast<AbstractWrapper*>(self)->wrapped; }

void wrapper_dealloc(PyObject* self) {
    PyTypeObject* type = Py_TYPE(self);
    Py_CLEAR(reinterpret_cast<AbstractWrapper*>(self)->wrapped);
    type->tp_free(self);
    Py_DECREF(type);
}

PyObject* wrapper_get(PyObject* self, PyObject* obj, PyObject* type) {
    if (obj == nullptr || obj == Py_None) return Py_NewRef(self);
    PyObject* wrapped = wrapped_of(self);
    descrgetfunc get = Py_TYPE(wrapped)->tp_descr_get;
    return get ? get(wrapped, obj, type) : Py_NewRef(wrapped);
}

int wrapper_set(PyObject* self, PyObject* obj, PyObject* value) {
    PyObject* wrapped = wrapped_of(self);
    descrsetfunc set = Py_TYPE(wrapped)->tp_descr_set;
    if (set == nullptr) {
        PyErr_SetString(PyExc_AttributeError, "read-only attribute");
        return -1;
    }
    return set(wrapped, obj, value);
}

PyObject* wrapper_call(PyObject* self, PyObject* args, PyObject* kwargs) {
    return PyObject_Call(wrapped_of(self), args, kwargs);
}

PyObject* wrapper_getattro(PyObject* self, PyObject* name) {
    PyObject* found = PyObject_GenericGetAttr(self, name);
    if (found != nullptr || !PyErr_ExceptionMatches(PyExc_AttributeError)) return found;
    PyErr_Clear();
    return PyObject_GetAttr(wrapped_of(self), name);
}

PyObject* wrapper_isabstract(PyObject*, void*) { Py_RETURN_TRUE; }

// The wrapped descriptor's docstring (the wrapper type's own would hide it).
PyObject* wrapper_doc(PyObject* self, void*) { return PyObject_GetAttrString(wrapped_of(self), "__doc__"); }

PyGetSetDef wrapper_getset[] = {
    {"__isabstractmethod__", wrapper_isabstract, nullptr, nullptr, nullptr},
    {"__doc__", wrapper_doc, nullptr, nullptr, nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

// Two kinds: a method stays a non-data descriptor (an instance attribute may
// shadow it, as with a plain function); a property is a data descriptor.
PyTypeObject* wrapper_type(bool data_descriptor) {
    static PyTypeObject* method_kind = nullptr;
    static PyTypeObject* property_kind = nullptr;
    PyTypeObject*& kind = data_descriptor ? property_kind : method_kind;
    if (kind != nullptr) return kind;

    static PyType_Slot method_slots[] = {
        {Py_tp_dealloc, reinterpret_cast<void*>(wrapper_dealloc)},
        {Py_tp_descr_get, reinterpret_cast<void*>(wrapper_get)},
        {Py_tp_call, reinterpret_cast<void*>(wrapper_call)},
        {Py_tp_getattro, reinterpret_cast<void*>(wrapper_getattro)},
        {Py_tp_getset, wrapper_getset},
        {0, nullptr},
    };
    static PyType_Slot property_slots[] = {
        {Py_tp_dealloc, reinterpret_cast<void*>(wrapper_dealloc)},
        {Py_tp_descr_get, reinterpret_cast<void*>(wrapper_get)},
        {Py_tp_descr_set, reinterpret_cast<void*>(wrapper_set)},
        {Py_tp_getattro, reinterpret_cast<void*>(wrapper_getattro)},
        {Py_tp_getset, wrapper_getset},
        {0, nullptr},
    };
    static PyType_Spec method_spec = {"corvane.abstractmethod", sizeof(AbstractWrapper), 0,
                                      Py_TPFLAGS_DEFAULT, method_slots};
    static PyType_Spec property_spec = {"corvane.abstractproperty", sizeof(AbstractWrapper), 0,
                                        Py_TPFLAGS_DEFAULT, property_slots};
    kind = reinterpret_cast<PyTypeObject*>(check(PyType_FromSpec(data_descriptor ? &property_spec : &method_spec))
                                               .release()
                                               .ptr());
    return kind;
}

py::object wrap_abstract(py::object descriptor, bool data_descriptor) {
    PyTypeObject* type = wrapper_type(data_descriptor);
    PyObject* self = type->tp_alloc(type, 0);
    if (self == nullptr) throw py::error_already_set();
    reinterpret_cast<AbstractWrapper*>(self)->wrapped = descriptor.release().ptr();
    return py::reinterpret_steal<py::object>(self);
}

// ---- Descriptors ----------------------------------------------------------

py::object make_method(const Member& member, PyTypeObject* owner) {
    // The definitions must outlive the descriptors, i.e. the process.
    auto* def =
        new PyMethodDef{member.name, reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(member.method_entry)),
                        METH_FASTCALL | METH_KEYWORDS,
                        internal_doc(member.name, parameters_of(*member.signature), "$self", member.doc)};
    return check(PyDescr_NewMethod(owner, def));
}

py::object make_property(const Member& member, PyTypeObject* owner) {
    auto* def = new PyGetSetDef{member.name, member.getter_entry, member.setter_entry, member.doc,
                                const_cast<char*>(member.name)};
    return check(PyDescr_NewGetSet(owner, def));
}

py::object make_member(const Member& member, PyTypeObject* owner) {
    switch (member.kind) {
        case Member::Kind::value:
            return member.object ? borrow(member.object) : member.make_value();
        case Member::Kind::method: {
            py::object descr = make_method(member, owner);
            native_members()[descr.ptr()] = &member;
            if (!member.abstract && std::string_view(member.name) != "__init__") return descr;
            py::object wrapper =
                member.abstract ? wrap_abstract(std::move(descr), false) : wrap_constructor(std::move(descr));
            native_members()[wrapper.ptr()] = &member;
            return wrapper;
        }
        case Member::Kind::property: {
            py::object descr = make_property(member, owner);
            native_members()[descr.ptr()] = &member;
            if (!member.abstract) return descr;
            py::object wrapper = wrap_abstract(std::move(descr), true);
            native_members()[wrapper.ptr()] = &member;
            return wrapper;
        }
    }
    runtime_error("unknown member kind");
}

// What `type` itself defines for `name` (an entry it inherits does not
// count), or NULL.
py::object own_entry(PyTypeObject* type, PyObject* name) {
    PyObject* ns = type_namespace(type);  // NULL only before the type is ready
    if (ns == nullptr) return py::object();
    py::object kept = py::reinterpret_steal<py::object>(ns);
    PyObject* found = PyDict_GetItemWithError(ns, name);
    if (found == nullptr && PyErr_Occurred()) throw py::error_already_set();
    return found ? borrow(found) : py::object();
}

// The docstring a member without its own takes: that of the attribute of the
// same name along the bases, where it is one of this library's members.
const char* inherited_doc(const char* name, const std::vector<PyObject*>& bases) {
    for (PyObject* base : bases) {
        PyObject* found = PyObject_GetAttrString(base, name);
        if (found == nullptr) {
            PyErr_Clear();
            continue;
        }
        py::object attribute = py::reinterpret_steal<py::object>(found);
        const Member* member = native_member(found);
        if (member == nullptr) continue;
        if (member->doc != nullptr) return member->doc;
    }
    return nullptr;
}

// The docstring of each member: its own, else what inherited_doc finds;
// an __init__ without one says what its class is.
const char* doc_of(const Member& member, const ClassSpec& definition) {
    if (member.doc != nullptr || member.kind == Member::Kind::value) return member.doc;
    if (std::string_view(member.name) == "__init__") return definition.doc;
    return inherited_doc(member.name, definition.bases);
}

// The parameters of the constructor Python runs for `cls` where inspect
// cannot read them from it: an own __new__ of ours (inspect skips built-in
// functions) or BaseException's constructor. Empty otherwise.
std::string constructor_signature(PyObject* cls, const ClassSpec& definition) {
    bool own_new = false;
    for (const Member& member : definition.members) own_new = own_new || std::string_view(member.name) == "__new__";
    if (own_new) {
        py::object constructor = check(PyObject_GetAttrString(cls, "__new__"));
        PyObject* text = PyObject_GetAttrString(constructor.ptr(), "__text_signature__");
        if (text == nullptr) PyErr_Clear();
        py::object owned = py::reinterpret_steal<py::object>(text);
        if (text == nullptr || !PyUnicode_Check(text)) return {};
        // __new__ also takes the class being made, which Python passes itself.
        return without_first_parameter(without_receiver(str_of(text)));
    }
    // A built-in exception's constructor (a slot wrapper, which inspect
    // does not read) takes positionals only.
    py::object constructor = check(PyObject_GetAttrString(cls, "__init__"));
    const int exception = check_status(PyObject_IsSubclass(cls, PyExc_BaseException));
    if (exception == 1 && Py_IS_TYPE(constructor.ptr(), &PyWrapperDescr_Type)) return "(*args)";
    return {};
}

// cls.__text_signature__, which inspect.signature() reads where the class
// has no constructor it can read (see above): CPython takes it from the
// class's C-level doc. __doc__ stays the plain line (a heap type reads it
// from its namespace).
void set_class_signature(PyObject* cls, const ClassSpec& definition) {
    if (!PyType_Check(cls)) return;
    const std::string signature = constructor_signature(cls, definition);
    if (signature.empty()) return;
    const std::string text =
        std::string(definition.name) + signature + "\n--\n\n" + (definition.doc ? definition.doc : "");
    auto* type = reinterpret_cast<PyTypeObject*>(cls);
    char* doc = type_doc_alloc(text.size() + 1);
    if (doc == nullptr) throw std::bad_alloc();
    std::memcpy(doc, text.c_str(), text.size() + 1);
    type_doc_free(type->tp_doc);
    type->tp_doc = doc;
}

// The parameters a class's own native __init__ binds, with those of the
// native constructors after it along the resolution order, which it reaches
// through init_next with the keywords it leaves: `IRCapture(freq_list, ...,
// *, kernel=None, **kwargs)`. The walk stops after a constructor that takes
// no extra keywords, and at one that reads its arguments itself or is not
// of ours (its parameters stay in **kwargs).
std::optional<ParameterList> chain_parameters(PyTypeObject* type, PyObject* own_init) {
    static const Str init_name("__init__");
    auto declared = [](PyObject* descriptor) -> std::optional<ParameterList> {
        const Member* member = native_member(descriptor);
        if (member == nullptr || member->kind != Member::Kind::method) return std::nullopt;
        return parameters_of(*member->signature);
    };
    // The class's own may read its positionals itself (IRTrigger(*names));
    // one further along cannot be given any.
    std::optional<ParameterList> chain = declared(own_init);
    if (!chain) return std::nullopt;
    PyObject* mro = type->tp_mro;
    for (Py_ssize_t i = 1; i < PyTuple_GET_SIZE(mro) && chain->extra_keywords; ++i) {
        auto* base = reinterpret_cast<PyTypeObject*>(PyTuple_GET_ITEM(mro, i));
        if (base == &PyBaseObject_Type) break;
        py::object init = own_entry(base, init_name.get());
        if (!init) continue;
        std::optional<ParameterList> next = declared(init.ptr());
        if (!next || next->extra_positionals) break;
        extend_along_chain(*chain, *next);
    }
    return chain;
}

// The text signature of the class's own __init__ made along its chain. The
// definition is ours, so its doc may be replaced before anyone reads it.
void show_constructor_chain(PyObject* cls) {
    static const Str init_name("__init__");
    if (!PyType_Check(cls)) return;
    auto* type = reinterpret_cast<PyTypeObject*>(cls);
    py::object own = own_entry(type, init_name.get());
    if (!own) return;
    const std::optional<ParameterList> chain = chain_parameters(type, own.ptr());
    if (!chain) return;
    PyObject* descriptor = unwrap_constructor(own.ptr());
    if (!Py_IS_TYPE(descriptor, &PyMethodDescr_Type)) return;
    PyMethodDef* def = reinterpret_cast<PyMethodDescrObject*>(descriptor)->d_method;
    def->ml_doc = internal_doc("__init__", chain, "$self", native_member(own.ptr())->doc);
}

// ---- Native slots ----------------------------------------------------------
// A class whose __init__ (its own or a base's) is one of ours is
// constructed by calling that member directly from the type's init slot,
// in place of the generic slot that looks __init__ up and calls it through
// its descriptor with the arguments converted twice on the way; str() of
// its instances reaches a native __str__ the same way. CPython gives the
// class the generic slot back as soon as that method of it or of a base is
// assigned or deleted, and a subclass gets the generic slot when it is
// made, so these slots serve only the class they were set on; they still
// check, per version of the type, that the method found is the native one.

// The native method a type resolves for one special name, per version.
class NativeSlot {
public:
    explicit NativeSlot(const char* name) : name_(name) {}
    const Str& name() const { return name_; }

    // The native member behind type.<name>, or NULL.
    const Member* of(PyTypeObject* type) {
        Entry& entry = entries_[(reinterpret_cast<std::uintptr_t>(type) >> 4) * 0x9E3779B97F4A7C15ull >> 58];
        if (entry.type == type && same_version(type, entry.version)) return entry.member;
        PyObject* found = type_lookup(type, name_.get());  // gives the type a version tag
        const Member* member = found != nullptr ? native_member(found) : nullptr;
        if (member != nullptr && member->kind != Member::Kind::method) member = nullptr;
        if (version_tag(type) != 0) entry = Entry{type, version_tag(type), member};
        return member;
    }

private:
    struct Entry {
        const PyTypeObject* type = nullptr;
        unsigned int version = 0;
        const Member* member = nullptr;
    };
    Str name_;
    Entry entries_[64];
};

NativeSlot& init_slot() {
    static auto* slot = new NativeSlot("__init__");
    return *slot;
}

NativeSlot& str_slot() {
    static auto* slot = new NativeSlot("__str__");
    return *slot;
}

// type(self).<name> bound to self, as the generic slots look special
// methods up: on the type, not the instance.
py::object special_method(PyObject* self, const Str& name) {
    PyObject* found = type_lookup(Py_TYPE(self), name.get());
    if (found == nullptr) raise(PyExc_AttributeError, name.text());
    descrgetfunc get = Py_TYPE(found)->tp_descr_get;
    return get ? check(get(found, self, reinterpret_cast<PyObject*>(Py_TYPE(self)))) : borrow(found);
}

// What the generic slot does: type(self).__init__ bound and called; it must
// give None.
int generic_init(PyObject* self, PyObject* args, PyObject* kwds) {
    py::object bound = special_method(self, init_slot().name());
    py::object result = check(PyObject_Call(bound.ptr(), args, kwds));
    if (result.ptr() != Py_None) {
        PyErr_Format(PyExc_TypeError, "__init__() should return None, not '%.200s'", Py_TYPE(result.ptr())->tp_name);
        return -1;
    }
    return 0;
}

// The keyword arguments of a call made with a dict, in the vectorcall
// layout: their values into `values`, which has room for all of them, and
// their names as the tuple returned, as CPython converts them.
py::object keyword_names(PyObject* kwds, PyObject** values) {
    py::object names = check(PyTuple_New(PyDict_GET_SIZE(kwds)));
    PyObject* key = nullptr;
    PyObject* value = nullptr;
    Py_ssize_t pos = 0;
    Py_ssize_t i = 0;
    while (PyDict_Next(kwds, &pos, &key, &value)) {
        if (!PyUnicode_Check(key)) type_error("keywords must be strings");
        PyTuple_SET_ITEM(names.ptr(), i, Py_NewRef(key));
        values[i++] = value;
    }
    return names;
}

int native_init(PyObject* self, PyObject* args, PyObject* kwds) {
    return guard_status([&] {
        const Member* member = init_slot().of(Py_TYPE(self));
        if (member == nullptr) {
            if (generic_init(self, args, kwds) < 0) throw py::error_already_set();
            return;
        }
        PyObject* const* positionals = &PyTuple_GET_ITEM(args, 0);
        const Py_ssize_t npos = PyTuple_GET_SIZE(args);
        if (kwds == nullptr || PyDict_GET_SIZE(kwds) == 0) {
            Args bound(positionals, npos, nullptr, 0, member->signature);
            member->method(self, bound);
            return;
        }
        // Most calls fit the small buffer, so no allocation on the way.
        const auto total = static_cast<std::size_t>(npos + PyDict_GET_SIZE(kwds));
        PyObject* small[16];
        std::vector<PyObject*> large(total > 16 ? total : 0);
        PyObject** argv = total > 16 ? large.data() : small;
        std::copy(positionals, positionals + npos, argv);
        py::object names = keyword_names(kwds, argv + npos);
        Args bound(argv, npos, names.ptr(), 0, member->signature);
        member->method(self, bound);
    });
}

// str(obj): PyObject_Str checks that the result is a str.
PyObject* native_str(PyObject* self) {
    return guard([&] {
        const Member* member = str_slot().of(Py_TYPE(self));
        if (member == nullptr) return check(PyObject_CallNoArgs(special_method(self, str_slot().name()).ptr()));
        Args none(nullptr, 0, nullptr, 0, member->signature);
        return member->method(self, none);
    });
}

// ---- Own construction -------------------------------------------------------

const Str& init_name() {
    static const Str* name = new Str("__init__");
    return *name;
}

// The __init__ each class made by make_class defined itself as it was made:
// its native member, or NULL where it defined none. Classes live as long as
// the process, so raw keys are safe.
std::unordered_map<const PyTypeObject*, const Member*>& made_inits() {
    static auto* table = new std::unordered_map<const PyTypeObject*, const Member*>();
    return *table;
}

void remember_own_init(PyObject* cls) {
    if (!PyType_Check(cls)) return;
    auto* type = reinterpret_cast<PyTypeObject*>(cls);
    py::object own = own_entry(type, init_name().get());
    const Member* member = own ? native_member(own.ptr()) : nullptr;
    if (own && member == nullptr) return;  // not one of ours: never constructed natively
    made_inits()[type] = member;
}

// Whether `base` has the __init__ it was made with; a class not made here
// (abc.ABC) may have none of its own.
bool keeps_made_init(PyTypeObject* base) {
    py::object own = own_entry(base, init_name().get());
    auto made = made_inits().find(base);
    if (made == made_inits().end()) return !own;
    if (!own) return made->second == nullptr;
    return made->second != nullptr && native_member(own.ptr()) == made->second;
}

bool construction_is_own(PyTypeObject* type) {
    if (made_inits().count(type) == 0 || type->tp_new != PyBaseObject_Type.tp_new) return false;
    PyObject* mro = type->tp_mro;
    for (Py_ssize_t i = 0; i < PyTuple_GET_SIZE(mro); ++i) {
        auto* base = reinterpret_cast<PyTypeObject*>(PyTuple_GET_ITEM(mro, i));
        if (base == &PyBaseObject_Type) break;
        if (!keeps_made_init(base)) return false;
    }
    return true;
}

// Give `cls` the native init and str slots where the __init__ and __str__
// it resolves (its own or a base's) are ours.
void construct_natively(PyObject* cls) {
    if (!PyType_Check(cls)) return;
    auto* type = reinterpret_cast<PyTypeObject*>(cls);
    if (init_slot().of(type) != nullptr) type->tp_init = native_init;
    if (str_slot().of(type) != nullptr) type->tp_str = native_str;
}

}  // namespace

void refuse_delete(PyObject* self, const char* name) {
    attribute_error(std::string("property '") + name + "' of '" + Py_TYPE(self)->tp_name +
                    "' object has no deleter");
}

int readonly_setter(PyObject* self, PyObject* value, void* closure) {
    const char* name = static_cast<const char*>(closure);
    PyErr_Format(PyExc_AttributeError, "property '%s' of '%s' object has no %s", name, Py_TYPE(self)->tp_name,
                 value == nullptr ? "deleter" : "setter");
    return -1;
}

const Member* native_member(PyObject* descriptor) {
    auto it = native_members().find(descriptor);
    return it == native_members().end() ? nullptr : it->second;
}

Family::Family(std::initializer_list<const char*> slot_names) {
    for (const char* name : slot_names) names_.emplace_back(name);
}

void Family::look_up_slots(ClassRecord& record) const {
    auto* type = reinterpret_cast<PyTypeObject*>(record.cls);
    record.slots.clear();
    // The lookup along the resolution order goes through the type cache,
    // which gives the class a version tag if it has none (it never sets an
    // error); without one the record is looked up again at every use.
    for (const Str& name : names_) {
        PyObject* found = type_lookup(type, name.get());
        record.slots.push_back(found ? native_member(found) : nullptr);
    }
    record.version = version_tag(type);
}

const ClassRecord* Family::refresh(const PyTypeObject* type) const {
    ClassRecord& record = records_.at(const_cast<PyTypeObject*>(type));
    look_up_slots(record);
    return &record;
}

void Family::add(PyObject* cls, const void* data) {
    ClassRecord record;
    record.cls = cls;
    record.data = data;
    look_up_slots(record);
    records_[reinterpret_cast<PyTypeObject*>(cls)] = std::move(record);
    rebuild_index();
}

const ClassRecord* Family::record_of(PyObject* cls) const {
    auto found = records_.find(reinterpret_cast<PyTypeObject*>(cls));
    return found == records_.end() ? nullptr : &found->second;
}

void Family::rebuild_index() {
    std::size_t size = index_.size();
    while (size < 2 * records_.size()) size *= 2;
    index_.assign(size, IndexEntry{});
    const std::size_t mask = size - 1;
    for (const auto& [type, record] : records_) {
        std::size_t i = index_slot(type) & mask;
        while (index_[i].type != nullptr) i = (i + 1) & mask;
        index_[i] = IndexEntry{type, &record};
    }
}

py::object Family::call(PyObject* self, std::size_t slot) const {
    if (const ClassRecord* record = exact(self)) {
        const Member* member = record->slots[slot];
        if (member != nullptr && member->kind == Member::Kind::method) {
            Args none(nullptr, 0, nullptr, 0, member->signature);
            return member->method(self, none);
        }
    }
    return call_method(self, names_[slot]);
}

py::object Family::get(PyObject* self, std::size_t slot) const {
    if (const ClassRecord* record = exact(self)) {
        const Member* member = record->slots[slot];
        if (member != nullptr && member->kind == Member::Kind::property) return member->get_impl(self);
    }
    return get_attr(self, names_[slot]);
}

bool own_construction(PyTypeObject* type) {
    struct Entry {
        const PyTypeObject* type = nullptr;
        unsigned int version = 0;
        bool own = false;
    };
    // Classes that are made one after the other meet here in turn, so a
    // class keeps its entry: a few places are tried before one is taken over.
    constexpr std::size_t size = 256, tries = 4;
    static Entry entries[size];
    const std::size_t start = (reinterpret_cast<std::uintptr_t>(type) >> 4) * 0x9E3779B97F4A7C15ull >> 56;
    Entry* entry = &entries[start];
    for (std::size_t i = 0; i < tries; ++i) {
        Entry& candidate = entries[(start + i) % size];
        if (candidate.type == type || candidate.type == nullptr) {
            entry = &candidate;
            break;
        }
    }
    // Calling the class runs its metaclass's __call__, which the type's tag does not follow.
    if (Py_TYPE(type)->tp_call != PyType_Type.tp_call) return false;
    if (entry->type == type && same_version(type, entry->version)) return entry->own;
    // The lookup gives the type a version tag, which changes whenever it or
    // a base is given another __init__ or __new__ (or new bases).
    type_lookup(type, init_name().get());
    const bool own = construction_is_own(type);
    if (version_tag(type) != 0) *entry = Entry{type, version_tag(type), own};
    return own;
}

OwnInit own_init(PyTypeObject* type) {
    py::object own = own_entry(type, init_name().get());
    if (!own) return {};
    return {true, native_member(own.ptr())};
}

bool instance_holds(PyObject* obj, PyObject* name) {
    PyObject* dict = instance_dict(obj);
    if (dict == nullptr && PyErr_Occurred()) throw py::error_already_set();
    if (dict == nullptr) return false;
    PyObject* entry = PyDict_GetItemWithError(dict, name);
    if (entry == nullptr && PyErr_Occurred()) throw py::error_already_set();
    return entry != nullptr;
}

py::object new_instance(PyTypeObject* type) {
    static PyObject* const no_arguments_tuple = check(PyTuple_New(0)).release().ptr();  // kept for the process
    return check(type->tp_new(type, no_arguments_tuple, nullptr));
}

py::object make_class(const ClassSpec& definition) {
    py::object ns = check(PyDict_New());
    check_status(PyDict_SetItemString(ns.ptr(), "__module__", make_str(definition.module).ptr()));
    check_status(PyDict_SetItemString(ns.ptr(), "__qualname__",
                                      make_str(definition.qualname ? definition.qualname : definition.name).ptr()));
    if (definition.doc != nullptr)
        check_status(PyDict_SetItemString(ns.ptr(), "__doc__", make_str(definition.doc).ptr()));
    for (const Member& member : definition.members) {
        // Descriptors refer to their member for the life of the process.
        Member* kept = new Member(member);
        kept->doc = doc_of(member, definition);
        check_status(PyDict_SetItemString(ns.ptr(), kept->name, make_member(*kept, definition.owner).ptr()));
    }

    py::object bases = check(PyTuple_New(static_cast<Py_ssize_t>(definition.bases.size())));
    for (std::size_t i = 0; i < definition.bases.size(); ++i)
        PyTuple_SET_ITEM(bases.ptr(), static_cast<Py_ssize_t>(i), Py_NewRef(definition.bases[i]));

    PyObject* argv[] = {make_str(definition.name).release().ptr(), bases.ptr(), ns.ptr()};
    py::object name_ref = py::reinterpret_steal<py::object>(argv[0]);
    py::object cls = check(PyObject_Vectorcall(definition.metaclass, argv, 3, nullptr));
    set_class_signature(cls.ptr(), definition);
    show_constructor_chain(cls.ptr());
    construct_natively(cls.ptr());
    remember_own_init(cls.ptr());
    if (definition.family != nullptr) definition.family->add(cls.ptr(), definition.data);
    return cls;
}

void define(py::handle module, ClassRef& ref, const ClassSpec& definition) {
    bind_class(module, ref, make_class(definition), definition.name);
}

void bind_class(py::handle module, ClassRef& ref, py::object cls, const char* name) {
    set_attr(module, name, cls);
    ref.set(std::move(cls));
}

namespace {

// What init_next found after `cls` in the resolution order of `type`: one
// of our constructors, or the end of the chain. Entries are valid while the
// type's version tag is: CPython gives a type a new tag whenever it or one
// of its bases changes (an assigned __init__, new __bases__), so a stale
// entry is never used. Constructors written in Python are not cached.
struct NextInit {
    const PyTypeObject* type = nullptr;
    const PyObject* cls = nullptr;
    unsigned int version = 0;
    const Member* member = nullptr;  // NULL: the chain ends here
};

NextInit next_init_cache[256];

NextInit& next_init_entry(const PyTypeObject* type, const PyObject* cls) {
    const auto key = reinterpret_cast<std::uintptr_t>(type) ^ (reinterpret_cast<std::uintptr_t>(cls) >> 3);
    return next_init_cache[(key * 0x9E3779B97F4A7C15ull) >> 56];
}

void remember(NextInit& entry, const PyTypeObject* type, const PyObject* cls, const Member* member) {
    if (version_tag(type) != 0) entry = NextInit{type, cls, version_tag(type), member};
}

void run_native(PyObject* self, const Member* member, const Keywords& keywords) {
    Args args(keywords, member->signature);
    member->method(self, args);
}

}  // namespace

void init_next(PyObject* self, PyObject* cls, const Keywords& keywords) {
    static const Str init_name("__init__");
    PyTypeObject* type = Py_TYPE(self);
    NextInit& cached = next_init_entry(type, cls);
    if (cached.type == type && cached.cls == cls && same_version(type, cached.version)) {
        if (cached.member != nullptr) run_native(self, cached.member, keywords);
        return;
    }

    PyObject* mro = type->tp_mro;
    Py_ssize_t i = 0;
    while (i < PyTuple_GET_SIZE(mro) && PyTuple_GET_ITEM(mro, i) != cls) ++i;
    if (i == PyTuple_GET_SIZE(mro)) type_error(std::string("super(type, obj): obj is not an instance of ") +
                                                reinterpret_cast<PyTypeObject*>(cls)->tp_name);

    for (Py_ssize_t j = i + 1; j < PyTuple_GET_SIZE(mro); ++j) {
        PyObject* base = PyTuple_GET_ITEM(mro, j);
        if (base == reinterpret_cast<PyObject*>(&PyBaseObject_Type)) {  // end of the chain
            remember(cached, type, cls, nullptr);
            return;
        }
        py::object init_ref = own_entry(reinterpret_cast<PyTypeObject*>(base), init_name.get());
        PyObject* init = init_ref.ptr();
        if (init == nullptr) continue;
        if (const Member* member = native_member(init); member != nullptr && member->kind == Member::Kind::method) {
            remember(cached, type, cls, member);
            run_native(self, member, keywords);
            return;
        }
        // A constructor written in Python: bind it and pass the keywords on.
        descrgetfunc get = Py_TYPE(init)->tp_descr_get;
        py::object bound = get ? check(get(init, self, reinterpret_cast<PyObject*>(type))) : borrow(init);
        keywords.call(bound.ptr(), {});
        return;
    }
}

namespace {

// abc.ABCMeta.__instancecheck__ and the C function it wraps, or NULLs where
// abc is the pure-Python fallback.
struct AbcHooks {
    PyObject* stock_hook = nullptr;
    PyObject* instance_check = nullptr;
};

const AbcHooks& abc_hooks() {
    static const AbcHooks hooks = [] {
        AbcHooks found;
        PyObject* abc = PyImport_ImportModule("abc");
        PyObject* meta = abc ? PyObject_GetAttrString(abc, "ABCMeta") : nullptr;
        PyObject* c_abc = PyImport_ImportModule("_abc");
        PyObject* check = c_abc ? PyObject_GetAttrString(c_abc, "_abc_instancecheck") : nullptr;
        PyObject* hook_name = PyUnicode_InternFromString("__instancecheck__");
        // The hook a class made by ABCMeta itself resolves (ABCMeta defines it).
        PyObject* hook = meta && hook_name && PyType_Check(meta)
                             ? type_lookup(reinterpret_cast<PyTypeObject*>(meta), hook_name)
                             : nullptr;
        Py_XDECREF(hook_name);
        PyErr_Clear();  // without these the general path serves
        if (hook != nullptr && check != nullptr) {
            found.stock_hook = Py_NewRef(hook);
            found.instance_check = Py_NewRef(check);
        }
        Py_XDECREF(check);
        Py_XDECREF(c_abc);
        Py_XDECREF(meta);
        Py_XDECREF(abc);
        return found;
    }();
    return hooks;
}

}  // namespace

bool is_instance(PyObject* obj, PyObject* cls) {
    if (PyType_Check(cls) && PyType_IsSubtype(Py_TYPE(obj), reinterpret_cast<PyTypeObject*>(cls))) return true;
    static const Str hook_name("__instancecheck__");
    const AbcHooks& hooks = abc_hooks();
    // The hook isinstance() would call is found on the metaclass exactly as
    // here; only when it is the standard one is it skipped.
    if (hooks.stock_hook != nullptr && PyType_Check(cls) &&
        type_lookup(Py_TYPE(cls), hook_name.get()) == hooks.stock_hook) {
        PyObject* argv[] = {cls, obj};
        py::object answer = check(PyObject_Vectorcall(hooks.instance_check, argv, 2, nullptr));
        return check_status(PyObject_IsTrue(answer.ptr())) == 1;
    }
    return check_status(PyObject_IsInstance(obj, cls)) == 1;
}

}  // namespace cv
