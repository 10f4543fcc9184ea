// Building the system's Python classes from tables of C++ members.
//
// A class is made by calling its metaclass (type, abc.ABCMeta or one of the
// system's own) with its bases in the given order and a namespace of C-level
// descriptors, so Python itself provides resolution order, abstractness and
// metaclass behaviour. Members are:
//   method<&f>("name", "doc")              method, fast calling convention
//   abstract_method<&f>("name", "doc")     the same, recognised as abstract by abc
//   readonly<&g>("name", "doc")            property; assignment raises AttributeError
//   settable<&g, &s>("name", "doc")        property with a setter
//   abstract_readonly<&g>("name", "doc")   abstract read-only property
//   value("NAME", &make)                   class constant or nested class
//   constant("name", object)               a ready-made object: a constant computed
//                                          at load, a staticmethod, a classmethod, ...
//
// "doc" is the member's one-line docstring, in the system's terms (a class
// gives its own in ClassSpec::doc, a module function as the last argument of
// function<&f>(name, module, doc), a module through cv::set_doc()). A method
// or property given none takes the docstring of the member of the same name
// in the nearest base that has one (so an operation is documented once, where
// it is declared), and an __init__ given none takes its class's docstring.
// Every method and module function also reports its parameters to
// inspect.signature() and help(): its entry names the Signature it binds,
//   method<&f, f_params>("name", "doc")    def name(self, <f_params>)
// and one without takes no arguments (cv::no_arguments); cv::only_keywords
// and cv::any_arguments declare `**kwargs` and `*args, **kwargs`. Calls of
// the member come with that declaration (Args): the member binds it,
// args.bind_n<N>(f_params), and a binding of any other list is refused
// (SystemError) before anything is bound. A class reports its constructor's
// parameters through its __init__, which inspect reads; where inspect reads
// no constructor (a metaclass's own __new__, a built-in exception's), the
// class's __text_signature__ carries them.
//
// Every library class may also register a record of its native behaviour in
// a Family: for each named slot (say "_pack_cmd") the C++ member that the
// class's resolution order selects. Code that meets an object whose exact type
// is a library class calls that member directly; any other object (a user's
// subclass) goes through ordinary attribute lookup, so overrides take effect.
// An operation assigned to a library class after load takes effect too: the
// record is looked up again once the class has changed.
#pragma once

#include "args.hpp"
#include "errors.hpp"
#include "pyref.hpp"
#include "signatures.hpp"

#include <cstdint>
#include <unordered_map>
#include <vector>

namespace cv {

using MethodImpl = py::object (*)(PyObject* self, Args& args);
using GetterImpl = py::object (*)(PyObject* self);
using SetterImpl = void (*)(PyObject* self, PyObject* value);
using ValueMaker = py::object (*)();

using MethodEntry = PyObject* (*)(PyObject*, PyObject* const*, Py_ssize_t, PyObject*);

// A class's version tag, or 0 when it has none. CPython gives a class a new
// tag whenever it or a base changes (an operation assigned or deleted, new
// bases) and never gives two classes one tag, so a fact found about a class
// holds while the class still carries the tag it had then.
inline unsigned int version_tag(const PyTypeObject* type) {
    return (type->tp_flags & Py_TPFLAGS_VALID_VERSION_TAG) != 0 ? type->tp_version_tag : 0;
}

// Whether a fact kept with tag `kept` (0: none) still holds for `type`.
inline bool same_version(const PyTypeObject* type, unsigned int kept) { return kept != 0 && kept == version_tag(type); }

// One type and the tag it had when something was found about it: the
// finding holds while that type keeps the tag.
class KeptVersion {
public:
    bool holds(const PyTypeObject* type) const { return type == type_ && same_version(type, version_); }
    void keep(const PyTypeObject* type) {
        type_ = type;
        version_ = version_tag(type);
    }

private:
    const PyTypeObject* type_ = nullptr;
    unsigned int version_ = 0;
};

struct Member {
    enum class Kind { method, property, value };
    const char* name;
    Kind kind;
    bool abstract = false;
    MethodImpl method = nullptr;
    MethodEntry method_entry = nullptr;
    GetterImpl get_impl = nullptr;
    ::getter getter_entry = nullptr;
    SetterImpl set_impl = nullptr;
    ::setter setter_entry = nullptr;
    ValueMaker make_value = nullptr;
    PyObject* object = nullptr;  // constant(): kept for the life of the process
    const char* doc = nullptr;   // one line; NULL: inherited (see above)
    const Signature* signature = &no_arguments;  // a method's declared parameters
};

template <MethodImpl F, const Signature& S>
PyObject* method_entry(PyObject* self, PyObject* const* argv, Py_ssize_t nargs, PyObject* kwnames) {
    return guard([&] {
        Args args(argv, nargs, kwnames, 0, &S);
        return F(self, args);
    });
}

template <GetterImpl G>
PyObject* getter_entry(PyObject* self, void*) {
    return guard([&] { return G(self); });
}

// A property without a deleter, as Python words the refusal.
[[noreturn]] void refuse_delete(PyObject* self, const char* name);

template <SetterImpl S>
int setter_entry(PyObject* self, PyObject* value, void* closure) {
    return guard_status([&] {
        if (value == nullptr) refuse_delete(self, static_cast<const char*>(closure));
        S(self, value);
    });
}

// The setter of a read-only property: refuses assignment and deletion.
int readonly_setter(PyObject* self, PyObject* value, void* closure);

template <MethodImpl F, const Signature& S = no_arguments>
Member method(const char* name, const char* doc = nullptr) {
    Member m{name, Member::Kind::method};
    m.method = F;
    m.method_entry = &method_entry<F, S>;
    m.doc = doc;
    m.signature = &S;
    return m;
}

template <MethodImpl F, const Signature& S = no_arguments>
Member abstract_method(const char* name, const char* doc = nullptr) {
    Member m = method<F, S>(name, doc);
    m.abstract = true;
    return m;
}

template <GetterImpl G>
Member readonly(const char* name, const char* doc = nullptr) {
    Member m{name, Member::Kind::property};
    m.get_impl = G;
    m.getter_entry = &getter_entry<G>;
    m.setter_entry = &readonly_setter;
    m.doc = doc;
    return m;
}

template <GetterImpl G, SetterImpl S>
Member settable(const char* name, const char* doc = nullptr) {
    Member m = readonly<G>(name, doc);
    m.set_impl = S;
    m.setter_entry = &setter_entry<S>;
    return m;
}

template <GetterImpl G>
Member abstract_readonly(const char* name, const char* doc = nullptr) {
    Member m = readonly<G>(name, doc);
    m.abstract = true;
    return m;
}

inline Member value(const char* name, ValueMaker make) {
    Member m{name, Member::Kind::value};
    m.make_value = make;
    return m;
}

// A member whose value is already made. `name` must outlive the class (a
// literal); the member keeps `object` alive for the life of the process,
// as classes are.
inline Member constant(const char* name, py::object object) {
    Member m{name, Member::Kind::value};
    m.object = object.release().ptr();
    return m;
}

// classmethod(function), keeping the bound method it made for the class it
// was last looked up on: a lookup through that class makes no new object
// (see class_method.cpp for why that matters).
py::object kept_class_method(py::object function);

// Whether the object's own attribute table holds `name`: an entry there
// hides a method of its class, which is no data descriptor.
bool instance_holds(PyObject* obj, PyObject* name);

// The C++ member behind a descriptor this library made, or NULL.
const Member* native_member(PyObject* descriptor);

// The record of one library class: for each slot of its family, the member
// its resolution order selects, or NULL where that is not one of ours.
struct ClassRecord {
    PyObject* cls = nullptr;
    std::vector<const Member*> slots;
    const void* data = nullptr;  // family-specific facts (category flags, ...)
    // The class's version tag when the slots were looked up. CPython gives a
    // class a new tag whenever it or a base changes (an operation assigned
    // or deleted), so a record with another tag is looked up again.
    unsigned int version = 0;
};

class Family {
public:
    explicit Family(std::initializer_list<const char*> slot_names);

    void add(PyObject* cls, const void* data);

    // Record of type(obj) when that is exactly a library class.
    const ClassRecord* exact(PyObject* obj) const {
        // Every text and timing request passes here, so the records are
        // found through a small open-addressed index (no division, no node
        // chasing) rather than through the map that owns them.
        const PyTypeObject* type = Py_TYPE(obj);
        const std::size_t mask = index_.size() - 1;
        for (std::size_t i = index_slot(type) & mask;; i = (i + 1) & mask) {
            if (index_[i].type == type) {
                const ClassRecord* record = index_[i].record;
                if (same_version(type, record->version)) return record;
                return refresh(type);  // an operation of the class was replaced
            }
            if (index_[i].type == nullptr) return nullptr;
        }
    }

    // The record of the library class `cls` (not of its subclasses), or NULL.
    const ClassRecord* record_of(PyObject* cls) const;

    // self.<slot>() and self.<slot> (a property), natively where possible.
    py::object call(PyObject* self, std::size_t slot) const;
    py::object get(PyObject* self, std::size_t slot) const;

    const Str& slot_name(std::size_t slot) const { return names_[slot]; }

private:
    struct IndexEntry {
        const PyTypeObject* type = nullptr;
        const ClassRecord* record = nullptr;
    };
    static std::size_t index_slot(const PyTypeObject* type) {
        return static_cast<std::size_t>((reinterpret_cast<std::uintptr_t>(type) >> 4) * 0x9E3779B97F4A7C15ull >> 32);
    }
    void rebuild_index();
    // Look the slots of `type` up again along its resolution order.
    const ClassRecord* refresh(const PyTypeObject* type) const;
    void look_up_slots(ClassRecord& record) const;

    std::vector<Str> names_;
    // Owns the records; nodes never move. Mutable: a record is brought up to
    // date when its class has changed since it was made.
    mutable std::unordered_map<PyTypeObject*, ClassRecord> records_;
    std::vector<IndexEntry> index_ = std::vector<IndexEntry>(8);  // at most half full, size a power of two
};

struct ClassSpec {
    const char* name;
    const char* module;
    PyObject* metaclass;        // borrowed; type, abc.ABCMeta, ...
    std::vector<PyObject*> bases;  // borrowed, in order
    std::vector<Member> members;   // in order of definition
    // Type whose instances the descriptors accept: the root class of the
    // family (object for the root itself).
    PyTypeObject* owner = &PyBaseObject_Type;
    Family* family = nullptr;  // register the class's native record here
    const void* data = nullptr;
    const char* qualname = nullptr;  // defaults to name
    const char* doc = nullptr;       // the class's one-line docstring
};

py::object make_class(const ClassSpec& definition);

// A library class, kept for the life of the process once created.
class ClassRef {
public:
    void set(py::object cls) { cls_ = cls.release().ptr(); }
    PyObject* get() const { return cls_; }
    operator PyObject*() const { return cls_; }
    PyTypeObject* type() const { return reinterpret_cast<PyTypeObject*>(cls_); }

private:
    PyObject* cls_ = nullptr;
};

// Make the class, bind it in `module` under its name and keep it in `ref`.
void define(py::handle module, ClassRef& ref, const ClassSpec& definition);
// The binding step alone, for a class made another way (records.hpp).
void bind_class(py::handle module, ClassRef& ref, py::object cls, const char* name);

// Members whose value never changes: `readonly<constant_int<3>>("wait_time")`,
// `method<constant_text<"nop">>("_pack_cmd")`, `method<no_effect>("_check_attr")`.
template <long long N>
py::object constant_int(PyObject*) {
    return check(PyLong_FromLongLong(N));
}

template <std::size_t N>
struct Literal {
    constexpr Literal(const char (&text)[N]) {
        for (std::size_t i = 0; i < N; ++i) chars[i] = text[i];
    }
    char chars[N];
};

template <Literal L>
py::object constant_text(PyObject*, Args& args) {
    args.none("_pack_cmd");
    static PyObject* const text = make_str(L.chars).release().ptr();  // made once, kept for the process
    return borrow(text);
}

inline py::object no_effect(PyObject*, Args& args) {
    args.none("_check_attr");
    return py::none();
}

// A module-level function with its one-line docstring and the Signature it
// binds, as a method's; `self` is passed to the implementation (usually the
// module).
template <MethodImpl F, const Signature& S = no_arguments>
py::object function(const char* name, PyObject* self, const char* doc = nullptr) {
    const char* internal = internal_doc(name, parameters_of(S), "$module", doc);
    auto* def = new PyMethodDef{name, reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(&method_entry<F, S>)),
                                METH_FASTCALL | METH_KEYWORDS, internal};
    PyObject* module_name = PyModule_Check(self) ? PyModule_GetNameObject(self) : nullptr;
    if (module_name == nullptr) PyErr_Clear();
    py::object name_ref = py::reinterpret_steal<py::object>(module_name);
    return check(PyCFunction_NewEx(def, self, module_name));
}

// obj.<name> and obj.<name> = value for a field of an object: the type's own
// attribute operations, called directly. A Str is interned, which is all
// that PyObject_GetAttr and PyObject_SetAttr do on the way for a str name;
// constructors and texts reach fields this way many times per object.
inline py::object get_field(PyObject* obj, const Str& name) {
    getattrofunc get = Py_TYPE(obj)->tp_getattro;
    return check(get != nullptr ? get(obj, name.get()) : PyObject_GetAttr(obj, name.get()));
}

inline void set_field(PyObject* obj, const Str& name, PyObject* value) {
    setattrofunc set = Py_TYPE(obj)->tp_setattro;
    check_status(set != nullptr ? set(obj, name.get(), value) : PyObject_SetAttr(obj, name.get(), value));
}

inline void set_field(PyObject* obj, const Str& name, const py::handle& value) { set_field(obj, name, value.ptr()); }

// super(cls, self).__init__(**keywords): the next __init__ after `cls` in
// type(self).__mro__. One of ours is called directly in C++.
void init_next(PyObject* self, PyObject* cls, const Keywords& keywords);

// Whether making an instance of `type` runs the library's construction and
// nothing else: `type` was made by make_class, it keeps object's __new__, and
// every class along its resolution order still has the __init__ it was made
// with (the native member, or none of its own). A user's subclass, or a
// library class given another __init__ or __new__ after load, answers false;
// its construction must run the cooperative chain as it stands. Known per
// version of the type, so this costs a look into a small table.
bool own_construction(PyTypeObject* type);

// What `type` itself defines as __init__ (an inherited one does not count):
// `defined` false where it defines none; else `member` is the native member
// behind it, or NULL where it is not one of ours.
struct OwnInit {
    bool defined = false;
    const Member* member = nullptr;
};
OwnInit own_init(PyTypeObject* type);

// type.__new__(type): a new instance of `type` with no field set yet, which
// its caller then initialises (where own_construction holds, natively).
py::object new_instance(PyTypeObject* type);

// isinstance(obj, cls) for a class made by make_class (none of them defines
// __subclasshook__), with the same answer but without Python frames: a real
// subclass answers at once, and for an abc.ABCMeta class whose metaclass
// keeps the standard __instancecheck__, abc's own C check is called
// directly (that hook is a Python function that only calls it). Anything
// else goes through PyObject_IsInstance.
bool is_instance(PyObject* obj, PyObject* cls);

}  // namespace cv
