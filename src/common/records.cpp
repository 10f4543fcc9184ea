#include "records.hpp"

#include "compat.hpp"
#include "constructors.hpp"
#include "numerics.hpp"

#include <deque>
#include <string>
#include <unordered_map>

namespace cv {

namespace {

// The fields of one record class, all of them, inherited ones first.
struct RecordLayout {
    PyObject* cls = nullptr;
    std::deque<std::string> texts;   // stable storage for the names
    std::vector<PyObject*> names;    // interned, kept for the process
    std::vector<PyObject*> defaults; // owned; NULL: required
    std::string init_name;           // "QInsFrame.__init__"
    std::string init_doc;            // text signature of the constructor
    Signature signature{"", {}, 0, false};
    PyObject* init_descriptor = nullptr;  // the generated __init__, or NULL
    // The class's own __post_init__ and the native method behind it (NULL
    // for one written in Python), as last looked up, and the version tags the
    // class had when its constructor was last found to be the generated one
    // and when its hook was looked up. A class changed since (or a base of
    // it) has another tag, and is looked at again; a class derived in Python
    // is looked at every time.
    mutable PyObject* post_init_hook = nullptr;
    mutable const Member* post_init_member = nullptr;
    mutable unsigned int native_version = 0;
    mutable unsigned int hook_version = 0;
};

// Layouts live as long as the process, as the classes they describe.
std::unordered_map<PyTypeObject*, RecordLayout*>& layouts() {
    static auto* table = new std::unordered_map<PyTypeObject*, RecordLayout*>();
    return *table;
}

// The layout of the nearest record class in the resolution order of `type`.
const RecordLayout* find_layout(PyTypeObject* type) {
    auto& table = layouts();
    auto direct = table.find(type);
    if (direct != table.end()) return direct->second;
    PyObject* mro = type->tp_mro;
    if (mro == nullptr) return nullptr;
    for (Py_ssize_t i = 1; i < PyTuple_GET_SIZE(mro); ++i) {
        auto found = table.find(reinterpret_cast<PyTypeObject*>(PyTuple_GET_ITEM(mro, i)));
        if (found != table.end()) return found->second;
    }
    return nullptr;
}

const RecordLayout& layout_of(PyObject* record) {
    const RecordLayout* layout = find_layout(Py_TYPE(record));
    if (layout == nullptr)
        type_error(std::string("a record is required, not '") + Py_TYPE(record)->tp_name + "'");
    return *layout;
}

const Str post_init_name("__post_init__");

// Fields bound on the stack; a class with more takes the heap.
constexpr std::size_t usual_fields = 16;

// The arguments of object.__new__ for a record made natively.
PyObject* empty_tuple() {
    static PyObject* empty = check(PyTuple_New(0)).release().ptr();  // kept for the process
    return empty;
}

// While the class keeps the version tag it had at the lookup, the hook kept
// is the one its resolution order gives, held alive by the class.
void run_post_init(PyObject* self, const RecordLayout& layout) {
    PyTypeObject* type = Py_TYPE(self);
    const bool own_class = type == reinterpret_cast<PyTypeObject*>(layout.cls);
    PyObject* hook = nullptr;  // borrowed
    const Member* member = nullptr;
    if (own_class && layout.hook_version != 0 && version_tag(type) == layout.hook_version) {
        hook = layout.post_init_hook;
        member = layout.post_init_member;
    } else {
        hook = type_lookup(type, post_init_name.get());  // sets no error
        const Member* found = hook != nullptr ? native_member(hook) : nullptr;
        member = found != nullptr && found->kind == Member::Kind::method ? found : nullptr;
        if (own_class) {
            layout.post_init_hook = hook;
            layout.post_init_member = member;
            layout.hook_version = version_tag(type);
        }
    }
    if (hook == nullptr) return;
    if (member != nullptr) {
        Args none(nullptr, 0, nullptr, 0, member->signature);
        member->method(self, none);
        return;
    }
    call_method(self, post_init_name);
}

// The type's own attribute store, as PyObject_SetAttr calls it for an
// interned name, without the checks of the name that the layout's names pass.
void set_fields(PyObject* self, const RecordLayout& layout, PyObject* const* values) {
    const setattrofunc store = Py_TYPE(self)->tp_setattro;
    for (std::size_t i = 0; i < layout.names.size(); ++i) {
        PyObject* value = values[i] != nullptr ? values[i] : layout.defaults[i];
        check_status(store != nullptr ? store(self, layout.names[i], value)
                                      : PyObject_SetAttr(self, layout.names[i], value));
    }
    run_post_init(self, layout);
}

void init_fields(PyObject* self, const RecordLayout& layout, Args& args) {
    PyObject* on_stack[usual_fields];
    std::vector<PyObject*> on_heap;
    PyObject** bound = on_stack;
    if (layout.names.size() > usual_fields) {
        on_heap.resize(layout.names.size());
        bound = on_heap.data();
    }
    args.bind_into(layout.signature, bound);
    set_fields(self, layout, bound);
}

// The usual call binds by the names' identity: keyword names that the
// compiler or the builder interned are the very field-name objects. Anything
// else (a name equal but not the same object, a field given twice, an
// unknown name, a required field missing) is left to the general binding,
// which also words the errors: false then.
bool bind_by_identity(const RecordLayout& layout, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames,
                      PyObject** bound) {
    const std::size_t count = layout.names.size();
    if (count > usual_fields || static_cast<std::size_t>(nargs) > count) return false;
    for (std::size_t i = 0; i < count; ++i) bound[i] = i < static_cast<std::size_t>(nargs) ? args[i] : nullptr;
    const Py_ssize_t keywords = kwnames != nullptr ? PyTuple_GET_SIZE(kwnames) : 0;
    for (Py_ssize_t k = 0; k < keywords; ++k) {
        PyObject* key = PyTuple_GET_ITEM(kwnames, k);
        std::size_t i = 0;
        while (i < count && layout.names[i] != key) ++i;
        if (i == count || bound[i] != nullptr) return false;
        bound[i] = args[nargs + k];
    }
    for (std::size_t i = 0; i < count; ++i)
        if (bound[i] == nullptr && layout.defaults[i] == nullptr) return false;
    return true;
}

py::object record_init(PyObject* self, Args& args) {
    init_fields(self, layout_of(self), args);
    return py::none();
}

// The generated constructor binds the fields of its class's layout, a list
// made at load rather than declared in a table.
PyObject* record_init_entry(PyObject* self, PyObject* const* argv, Py_ssize_t nargs, PyObject* kwnames) {
    return guard([&] {
        Args args(argv, nargs, kwnames);
        return record_init(self, args);
    });
}

py::object record_repr(PyObject* self, Args& args) {
    args.none("__repr__");
    const RecordLayout& layout = layout_of(self);
    int seen = check_status(Py_ReprEnter(self));
    if (seen > 0) return make_str("...");
    struct Leave {
        PyObject* obj;
        ~Leave() { Py_ReprLeave(obj); }
    } leave{self};

    Text text;
    py::object qualname = check(PyType_GetQualName(Py_TYPE(self)));
    text.add(qualname).add("(");
    for (std::size_t i = 0; i < layout.names.size(); ++i) {
        if (i > 0) text.add(", ");
        py::object value = check(PyObject_GetAttr(self, layout.names[i]));
        py::object shown = check(PyObject_Repr(value.ptr()));
        text.add(layout.texts[i]).add("=").add(shown);
    }
    text.add(")");
    return text.result();
}

py::object field_tuple(PyObject* record, const RecordLayout& layout) {
    py::object values = check(PyTuple_New(static_cast<Py_ssize_t>(layout.names.size())));
    for (std::size_t i = 0; i < layout.names.size(); ++i)
        PyTuple_SET_ITEM(values.ptr(), static_cast<Py_ssize_t>(i),
                         check(PyObject_GetAttr(record, layout.names[i])).release().ptr());
    return values;
}

const Signature record_eq_params("__eq__", {"other"}, 1, false);

py::object record_eq(PyObject* self, Args& args) {
    auto [other] = args.bind_n<1>(record_eq_params);
    if (Py_TYPE(other) != Py_TYPE(self)) return borrow(Py_NotImplemented);
    const RecordLayout& layout = layout_of(self);
    py::object mine = field_tuple(self, layout);
    py::object theirs = field_tuple(other, layout);
    return check(PyObject_RichCompare(mine.ptr(), theirs.ptr(), Py_EQ));
}

bool defines(const ClassSpec& cls, const char* name) {
    for (const Member& member : cls.members)
        if (std::string_view(member.name) == name) return true;
    return false;
}

// Inherited fields in the order of the resolution order read backwards (a
// base's fields before those of the classes built on it), then the class's
// own; a field named again keeps its place and takes the new default.
void collect_fields(RecordLayout& layout, PyObject* cls, const std::vector<RecordField>& own) {
    auto put = [&](const std::string& name, PyObject* default_value) {
        for (std::size_t i = 0; i < layout.texts.size(); ++i) {
            if (layout.texts[i] != name) continue;
            Py_XINCREF(default_value);
            Py_XSETREF(layout.defaults[i], default_value);
            return;
        }
        layout.texts.push_back(name);
        PyObject* interned = PyUnicode_InternFromString(name.c_str());
        if (interned == nullptr) throw py::error_already_set();
        layout.names.push_back(interned);
        Py_XINCREF(default_value);
        layout.defaults.push_back(default_value);
    };
    PyObject* mro = reinterpret_cast<PyTypeObject*>(cls)->tp_mro;
    for (Py_ssize_t i = PyTuple_GET_SIZE(mro) - 1; i >= 1; --i) {
        auto found = layouts().find(reinterpret_cast<PyTypeObject*>(PyTuple_GET_ITEM(mro, i)));
        if (found == layouts().end()) continue;
        const RecordLayout& base = *found->second;
        for (std::size_t f = 0; f < base.names.size(); ++f) put(base.texts[f], base.defaults[f]);
    }
    for (const RecordField& field : own) put(field.name, field.default_value.ptr());

    bool seen_default = false;
    for (std::size_t i = 0; i < layout.names.size(); ++i) {
        if (layout.defaults[i] != nullptr) {
            seen_default = true;
        } else if (seen_default) {
            type_error("non-default argument '" + layout.texts[i] + "' follows default argument");
        }
    }
}

void build_signature(RecordLayout& layout, const char* qualname) {
    layout.init_name = std::string(qualname) + ".__init__";
    layout.signature.func = layout.init_name.c_str();
    std::size_t required = 0;
    while (required < layout.defaults.size() && layout.defaults[required] == nullptr) ++required;
    layout.signature.required = required;
    for (const std::string& text : layout.texts) layout.signature.params.emplace_back(text.c_str());

    // "__init__($self, /, tag, frame='')", which inspect.signature reads.
    layout.init_doc = "__init__($self, /";
    for (std::size_t i = 0; i < layout.texts.size(); ++i) {
        layout.init_doc += ", " + layout.texts[i];
        if (layout.defaults[i] != nullptr)
            layout.init_doc += "=" + str_of(check(PyObject_Repr(layout.defaults[i])).ptr());
    }
    layout.init_doc += ")\n--\n\nSet the fields, then run __post_init__ where the class has one.";
}

void install_init(RecordLayout& layout, PyTypeObject* owner) {
    auto* def =
        new PyMethodDef{"__init__", reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(&record_init_entry)),
                        METH_FASTCALL | METH_KEYWORDS, layout.init_doc.c_str()};
    py::object descriptor = wrap_constructor(check(PyDescr_NewMethod(owner, def)));
    check_status(PyObject_SetAttrString(layout.cls, "__init__", descriptor.ptr()));
    layout.init_descriptor = descriptor.release().ptr();
}

// Whether `type`, the class of `layout` itself, keeps the generated
// constructor and object's __new__.
bool constructs_natively(PyTypeObject* type, const RecordLayout& layout) {
    static const Str init_name("__init__");
    if (layout.init_descriptor == nullptr) return false;
    const unsigned int version = version_tag(type);
    if (version != 0 && version == layout.native_version) return true;
    const bool native = type->tp_new == PyBaseObject_Type.tp_new &&
                        type_lookup(type, init_name.get()) == layout.init_descriptor;
    layout.native_version = native ? version_tag(type) : 0;
    return native;
}

// Calls of a record class itself: made and initialised natively while the
// class keeps its generated constructor and object's __new__; otherwise
// through type.__call__, as any class. Python subclasses do not inherit it
// (tp_vectorcall never is) and are called the ordinary way.
PyObject* call_record_class(PyObject* cls, PyObject* const* args, size_t nargsf, PyObject* kwnames) noexcept {
    auto* type = reinterpret_cast<PyTypeObject*>(cls);
    const Py_ssize_t nargs = PyVectorcall_NARGS(nargsf);
    return guard([&]() -> py::object {
        auto found = layouts().find(type);
        if (found != layouts().end() && constructs_natively(type, *found->second)) {
            py::object record = check(type->tp_new(type, empty_tuple(), nullptr));
            PyObject* bound[usual_fields];
            if (bind_by_identity(*found->second, args, nargs, kwnames, bound)) {
                set_fields(record.ptr(), *found->second, bound);
                return record;
            }
            Args bound_args(args, nargs, kwnames);
            init_fields(record.ptr(), *found->second, bound_args);
            return record;
        }
        py::object positional = check(PyTuple_New(nargs));
        for (Py_ssize_t i = 0; i < nargs; ++i) PyTuple_SET_ITEM(positional.ptr(), i, Py_NewRef(args[i]));
        py::object keywords;
        if (kwnames != nullptr && PyTuple_GET_SIZE(kwnames) > 0) {
            keywords = check(PyDict_New());
            for (Py_ssize_t k = 0; k < PyTuple_GET_SIZE(kwnames); ++k)
                check_status(PyDict_SetItem(keywords.ptr(), PyTuple_GET_ITEM(kwnames, k), args[nargs + k]));
        }
        return check(PyType_Type.tp_call(cls, positional.ptr(), keywords ? keywords.ptr() : nullptr));
    });
}

void install_match_args(const RecordLayout& layout) {
    py::object names = check(PyTuple_New(static_cast<Py_ssize_t>(layout.names.size())));
    for (std::size_t i = 0; i < layout.names.size(); ++i)
        PyTuple_SET_ITEM(names.ptr(), static_cast<Py_ssize_t>(i), Py_NewRef(layout.names[i]));
    check_status(PyObject_SetAttrString(layout.cls, "__match_args__", names.ptr()));
}

}  // namespace

py::object make_record_class(const RecordSpec& record) {
    ClassSpec definition = record.cls;
    if (!defines(definition, "__repr__"))
        definition.members.push_back(
            method<record_repr>("__repr__", "\"Name(field=repr(value), ...)\", the fields in order."));
    if (!defines(definition, "__eq__"))
        definition.members.push_back(
            method<record_eq, record_eq_params>("__eq__", "Equal when of the very same class with equal fields."));
    if (!defines(definition, "__hash__")) definition.members.push_back(constant("__hash__", py::none()));
    py::object cls = make_class(definition);

    auto* layout = new RecordLayout();
    layout->cls = cls.ptr();
    collect_fields(*layout, cls.ptr(), record.fields);
    build_signature(*layout, definition.qualname ? definition.qualname : definition.name);
    if (!defines(definition, "__init__")) install_init(*layout, definition.owner);
    install_match_args(*layout);
    if (layout->init_descriptor != nullptr && Py_TYPE(cls.ptr()) == &PyType_Type)
        reinterpret_cast<PyTypeObject*>(cls.ptr())->tp_vectorcall = &call_record_class;
    layouts()[reinterpret_cast<PyTypeObject*>(cls.ptr())] = layout;
    return cls;
}

void define(py::handle module, ClassRef& ref, const RecordSpec& record) {
    bind_class(module, ref, make_record_class(record), record.cls.name);
}

bool is_record_class(PyObject* cls) {
    return PyType_Check(cls) && find_layout(reinterpret_cast<PyTypeObject*>(cls)) != nullptr;
}

bool makes_natively(PyObject* cls) {
    if (!PyType_Check(cls)) return false;
    auto* type = reinterpret_cast<PyTypeObject*>(cls);
    auto found = layouts().find(type);
    return found != layouts().end() && constructs_natively(type, *found->second);
}

const std::vector<PyObject*>& record_fields(PyObject* record) { return layout_of(record).names; }

py::object new_record(PyObject* cls, std::initializer_list<PyObject*> values) {
    static const Str init_name("__init__");
    if (!PyType_Check(cls)) type_error("new_record: a record class is required");
    auto* type = reinterpret_cast<PyTypeObject*>(cls);
    const RecordLayout* layout = find_layout(type);
    if (layout == nullptr) type_error(std::string("'") + type->tp_name + "' is not a record class");
    if (values.size() > layout->names.size()) type_error(layout->init_name + "(): too many field values");

    if (layout->init_descriptor != nullptr && type_lookup(type, init_name.get()) == layout->init_descriptor &&
        type->tp_new == PyBaseObject_Type.tp_new) {
        PyObject* on_stack[usual_fields];
        std::vector<PyObject*> on_heap;
        PyObject** all = on_stack;
        if (layout->names.size() > usual_fields) {
            on_heap.resize(layout->names.size());
            all = on_heap.data();
        }
        std::size_t i = 0;
        for (PyObject* value : values) all[i++] = value;
        for (; i < layout->names.size(); ++i) all[i] = nullptr;
        for (std::size_t f = 0; f < layout->names.size(); ++f)
            if (all[f] == nullptr && layout->defaults[f] == nullptr)
                type_error(layout->init_name + "() missing required field '" + layout->texts[f] + "'");
        py::object record = check(type->tp_new(type, empty_tuple(), nullptr));
        set_fields(record.ptr(), *layout, all);
        return record;
    }
    // A constructor of the class's own: call the class with keywords.
    py::object kwargs = check(PyDict_New());
    std::size_t i = 0;
    for (PyObject* value : values) {
        if (value != nullptr) check_status(PyDict_SetItem(kwargs.ptr(), layout->names[i], value));
        ++i;
    }
    py::object empty = check(PyTuple_New(0));
    return check(PyObject_Call(cls, empty.ptr(), kwargs.ptr()));
}

py::object copy_record(PyObject* record) {
    PyTypeObject* type = Py_TYPE(record);
    auto found = layouts().find(type);
    if (found == layouts().end() || type->tp_new != PyBaseObject_Type.tp_new) {
        // Kept for the life of the process, as the copy module is.
        static PyObject* copy = get_attr(import("copy"), "copy").release().ptr();
        return check(PyObject_CallOneArg(copy, record));
    }
    return copy_instance(record);
}

py::object copy_instance(PyObject* obj) {
    PyTypeObject* type = Py_TYPE(obj);
    // object.__new__ allocates the instance and readies storage for its
    // attributes, which the copied fields replace at once: for a class that
    // keeps it, allocating is all that is needed.
    py::object twin = type->tp_new == PyBaseObject_Type.tp_new ? check(type->tp_alloc(type, 0))
                                                                 : check(type->tp_new(type, empty_tuple(), nullptr));
    py::object state = check(PyObject_GenericGetDict(obj, nullptr));
    check_status(copy_fields(twin.ptr(), state.ptr()));
    return twin;
}

}  // namespace cv
