// Built-in kernel-function calls: every call in kernel source is evaluated
// at compile time. `kv.<name>(...)` and `kelvo.<name>(...)` become calls of
// the bare name with the symbol tables as local names, after the registry's
// pre_call hook; `np.`/`numpy.` calls see the compile-time variables; plain
// calls see none of the kernel's tables.
//
// Evaluation: a call whose callee is a name (or an attribute of one) and
// whose arguments are literals and names is evaluated directly, without
// printing and compiling it; anything else is printed back to source text
// and evaluated by Python, with the compiled code kept per text, so a sweep
// that parses one source many times compiles each expression once.
#include "kernel.hpp"

#include "compat.hpp"

namespace kernel {

namespace {

const cv::Str kv_func_precall_name{"_kv_func_precall"};
const cv::Str kernel_eval_name{"_kernel_eval"};
const cv::Str kernel_function_name{"KernelFunction"};
const cv::Str has_func_name{"has_func"};
const cv::Str get_func_name{"get_func"};
const cv::Str pre_call_name{"pre_call"};
const cv::Str if_call_name{"if_call"};
const cv::Str for_call_name{"for_call"};
const cv::Str self_key{"self"}, node_key{"node"}, locals_list_key{"locals_list"};
const cv::Str builtins_key{"__builtins__"};

enum class CallForm { kernel_function, numeric, plain, refused };

bool owner_is(PyObject* owner, const char* a, const char* b) {
    return PyUnicode_Check(owner) &&
           (PyUnicode_CompareWithASCIIString(owner, a) == 0 || PyUnicode_CompareWithASCIIString(owner, b) == 0);
}

CallForm call_form(PyObject* call) {
    py::object callee = field_of(call, node::func);
    if (is_kind(callee.ptr(), lib().Attribute)) {
        py::object owner = field_of(callee.ptr(), node::value);
        py::object owner_name = name_id(owner.ptr());
        if (!owner_name) return CallForm::refused;
        if (owner_is(owner_name.ptr(), "kv", "kelvo")) return CallForm::kernel_function;
        if (owner_is(owner_name.ptr(), "np", "numpy")) return CallForm::numeric;
        return CallForm::refused;
    }
    if (is_kind(callee.ptr(), lib().Name)) return CallForm::plain;
    return CallForm::refused;
}

// ---- The rewrite of kv.<name>(...) and the registry hooks ---------------------------

// copy.copy(n), done natively for the nodes the parser makes. The copy is
// made by the type's __new__, not its constructor, which wants the required
// fields given; they come with the rest from n's dict.
py::object shallow_copy(PyObject* n) {
    if (!ast_own_node_type(Py_TYPE(n))) return cv::check(PyObject_CallOneArg(lib().copy.ptr(), n));
    PyTypeObject* type = Py_TYPE(n);
    py::object empty = cv::check(PyTuple_New(0));
    py::object copy = cv::check(type->tp_new(type, empty.ptr(), nullptr));
    py::object fields = cv::check(PyObject_GenericGetDict(n, nullptr));
    cv::check_status(cv::copy_fields(copy.ptr(), fields.ptr()));
    return copy;
}

const cv::Str* const positions[] = {&node::lineno, &node::col_offset, &node::end_lineno, &node::end_col_offset};

// The fields of a bare name whose callee holds all four positions itself
// (as every node the parser makes does): a copy of one table made once, in
// the order below, with the values put in; NULL for any other callee.
py::object bare_name_fields(PyObject* id, PyObject* callee) {
    PyObject* own = ast_own_node_type(Py_TYPE(callee)) ? cv::instance_dict(callee) : nullptr;
    if (own == nullptr) return py::object();
    PyObject* values[std::size(positions)];
    for (std::size_t i = 0; i < std::size(positions); ++i) {
        values[i] = PyDict_GetItemWithError(own, positions[i]->get());
        if (values[i] == nullptr) {
            if (PyErr_Occurred()) throw py::error_already_set();
            return py::object();
        }
    }
    static PyObject* shape = nullptr;  // the keys in order, sized for them; kept for the process
    if (shape == nullptr) {
        py::object made = cv::check(PyDict_New());
        for (const cv::Str* key : {&node::id, &node::ctx, &node::lineno, &node::col_offset, &node::end_lineno,
                                   &node::end_col_offset})
            cv::check_status(PyDict_SetItem(made.ptr(), key->get(), Py_None));
        shape = made.release().ptr();
    }
    py::object fields = cv::check(PyDict_Copy(shape));
    cv::check_status(PyDict_SetItem(fields.ptr(), node::id.get(), id));
    cv::check_status(PyDict_SetItem(fields.ptr(), node::ctx.get(), lib().load.ptr()));
    for (std::size_t i = 0; i < std::size(positions); ++i)
        cv::check_status(PyDict_SetItem(fields.ptr(), positions[i]->get(), values[i]));
    return fields;
}

// Name(id, Load()) with the positions of `callee`: the fields Name's
// constructor and the position writes would set, in the same order, put
// straight into a new node.
py::object bare_name(PyObject* id, PyObject* callee) {
    auto* type = reinterpret_cast<PyTypeObject*>(lib().Name.ptr());
    py::object name = cv::check(type->tp_alloc(type, 0));
    if (py::object fields = bare_name_fields(id, callee)) {
        cv::check_status(cv::take_fields(name.ptr(), fields.ptr()));
        return name;
    }
    py::object fields = cv::check(PyDict_New());
    cv::check_status(PyDict_SetItem(fields.ptr(), node::id.get(), id));
    cv::check_status(PyDict_SetItem(fields.ptr(), node::ctx.get(), lib().load.ptr()));
    for (const cv::Str* position : positions) {
        py::object value = optional_field(callee, *position);
        if (value) cv::check_status(PyDict_SetItem(fields.ptr(), position->get(), value.ptr()));
    }
    cv::check_status(cv::take_fields(name.ptr(), fields.ptr()));
    return name;
}

// A shallow copy of the call whose callee is the bare name of the function.
py::object rewritten(PyObject* call, py::object& function_name) {
    py::object copy = shallow_copy(call);
    py::object callee = field_of(copy.ptr(), node::func);
    function_name = field_of(callee.ptr(), node::attr);
    set(copy.ptr(), node::func, bare_name(function_name.ptr(), callee.ptr()));
    return copy;
}

void refuse_keywords(PyObject* self, PyObject* copy, PyObject* function_name) {
    py::object keywords = field_of(copy, node::keywords);
    const Py_ssize_t count = length_of(keywords.ptr());
    if (count > 0)
        parse_error(self, copy, "Function kv." + cv::str_of(function_name) + " could not have keywords");
}

// The registry as the built-in function module defines it. While the
// module's class keeps its own lookups, has_func and get_func are a look
// into its table, done here with no Python-level call; while it keeps its
// own hooks, a hook of a function that has none does nothing and is not
// called. Any other registry, lookup or hook is called as it is.
struct OwnRegistry {
    PyObject* cls = nullptr;  // KernelFunction, kept for the process
    PyObject* has_func = nullptr;
    PyObject* get_func = nullptr;
    PyObject* pre_call = nullptr;
    PyObject* if_call = nullptr;
    PyObject* for_call = nullptr;
    PyObject* hook = nullptr;
    // What the class holds as of its version tag `version`; borrowed from
    // the class, and looked up again whenever the class has changed.
    unsigned int version = 0;
    bool own_lookups = false, own_hooks = false;
    PyObject* table = nullptr;    // cls._registry
    PyObject* calling = nullptr;  // cls._calling
};

OwnRegistry& own_registry() {
    static OwnRegistry* registry = new OwnRegistry();  // never destroyed: holds Python objects
    return *registry;
}

const cv::Str registry_table_name{"_registry"};
const cv::Str calling_name{"_calling"};
const cv::Str hook_name{"_hook"};
const cv::Str func_field{"func"};

// The class's entry for `name` along its resolution order, or NULL.
PyObject* class_entry(PyObject* cls, const cv::Str& name) {
    return cv::type_lookup(reinterpret_cast<PyTypeObject*>(cls), name.get());
}

// The registry's facts, brought up to date; NULL when `registry` is not
// the module's own class.
const OwnRegistry* own(PyObject* registry) {
    OwnRegistry& own = own_registry();
    if (registry != own.cls) return nullptr;
    auto* type = reinterpret_cast<PyTypeObject*>(registry);
    if (cv::same_version(type, own.version)) return &own;
    own.own_lookups = class_entry(registry, has_func_name) == own.has_func &&
                      class_entry(registry, get_func_name) == own.get_func;
    own.own_hooks = class_entry(registry, pre_call_name) == own.pre_call &&
                    class_entry(registry, if_call_name) == own.if_call &&
                    class_entry(registry, for_call_name) == own.for_call &&
                    class_entry(registry, hook_name) == own.hook;
    own.table = class_entry(registry, registry_table_name);
    own.calling = class_entry(registry, calling_name);
    // The lookups gave the class a version tag where one is to be had;
    // without one the facts are looked up at every use.
    own.version = cv::version_tag(type);
    return &own;
}

// KernelFunction.get_func(name) when has_func(name) holds, else NULL.
py::object registered(PyObject* function_name) {
    py::object registry = global(kernel_function_name);
    const OwnRegistry* facts = own(registry.ptr());
    if (facts != nullptr && facts->own_lookups && facts->table != nullptr) {
        PyObject* table = facts->table;
        if (PyDict_CheckExact(table) && PyUnicode_CheckExact(function_name)) {
            PyObject* found = PyDict_GetItemWithError(table, function_name);
            if (found != nullptr) return cv::borrow(found);
            if (PyErr_Occurred()) throw py::error_already_set();
            return py::object();
        }
        py::object held = cv::borrow(table);  // the test may run Python code
        if (cv::check_status(PySequence_Contains(table, function_name)) == 0) return py::object();
        return cv::check(PyObject_GetItem(table, function_name));
    }
    py::object known = cv::check(PyObject_CallMethodOneArg(registry.ptr(), has_func_name.get(), function_name));
    if (cv::check_status(PyObject_IsTrue(known.ptr())) == 0) return py::object();
    return cv::check(PyObject_CallMethodOneArg(registry.ptr(), get_func_name.get(), function_name));
}

// dict[name], borrowed, or NULL when it has none.
PyObject* dict_entry(PyObject* dict, const cv::Str& name) {
    PyObject* found = PyDict_GetItemWithError(dict, name.get());
    if (found == nullptr && PyErr_Occurred()) throw py::error_already_set();
    return found;
}

// Whether function.<hook>(self, ...) would do nothing: a function of the
// registry's own class, with the class's own hooks, whose wrapped function
// has no attribute of the hook's name; for pre_call also the kernel that
// the module already holds as the calling one.
bool hook_does_nothing(PyObject* self, PyObject* function, const cv::Str& hook) {
    const OwnRegistry* facts = own(global(kernel_function_name).ptr());
    if (facts == nullptr || !facts->own_hooks || Py_TYPE(function) != reinterpret_cast<PyTypeObject*>(facts->cls))
        return false;
    if (&hook == &pre_call_name) {
        PyObject* calling = facts->calling;
        if (calling == nullptr || !PyWeakref_CheckRef(calling) || !cv::weakly_refers_to(calling, self)) return false;
    }
    PyObject* dict = cv::instance_dict(function);
    if (dict == nullptr) {
        if (PyErr_Occurred()) throw py::error_already_set();
        return false;
    }
    for (const cv::Str* shadowing : {&hook, &hook_name})
        if (dict_entry(dict, *shadowing) != nullptr) return false;
    PyObject* wrapped = dict_entry(dict, func_field);
    if (wrapped == nullptr) return false;
    py::object held = cv::borrow(wrapped);
    PyObject* found = nullptr;
    if (cv::get_optional_attr(wrapped, hook.get(), &found) < 0) throw py::error_already_set();
    Py_XDECREF(found);
    return found == nullptr;
}

const cv::Signature kv_func_precall_params("Kernel._kv_func_precall", {"node"}, 1, false);

py::object kv_func_precall(PyObject* self, cv::Args& args) {
    auto [call] = args.bind_n<1>(kv_func_precall_params);
    py::object function_name;
    py::object copy = rewritten(call, function_name);
    refuse_keywords(self, copy.ptr(), function_name.ptr());
    if (py::object function = registered(function_name.ptr())) {
        if (hook_does_nothing(self, function.ptr(), pre_call_name)) return copy;
        PyObject* argv[] = {function.ptr(), self, copy.ptr()};
        cv::check(PyObject_VectorcallMethod(pre_call_name.get(), argv, 3, nullptr));
    }
    return copy;
}

// _kv_func_on_if / _kv_func_on_for: rewrite, refuse keywords, run the hook
// with a copy of the statement and the further values.
template <const cv::Str& Hook, cv::Literal Func>
py::object kv_func_on(PyObject* self, cv::Args& args) {
    if (args.positional_count() < 2)
        cv::type_error(std::string(Func.chars) +
                       "() missing required positional arguments: 'call_node' and the statement");
    if (args.rest().size() > 0) cv::type_error(std::string(Func.chars) + "() takes no keyword arguments");
    PyObject* call = args.positional(0);
    PyObject* statement = args.positional(1);
    py::object function_name;
    py::object call_copy = rewritten(call, function_name);
    py::object statement_copy = shallow_copy(statement);
    refuse_keywords(self, call_copy.ptr(), function_name.ptr());
    py::object function = registered(function_name.ptr());
    if (function && !hook_does_nothing(self, function.ptr(), Hook)) {
        std::vector<PyObject*> argv{function.ptr(), self, statement_copy.ptr()};
        for (Py_ssize_t i = 2; i < args.positional_count(); ++i) argv.push_back(args.positional(i));
        cv::check(PyObject_VectorcallMethod(Hook.get(), argv.data(), argv.size(), nullptr));
    }
    return cv::check(PyTuple_Pack(2, call_copy.ptr(), statement_copy.ptr()));
}

// ---- Evaluation -----------------------------------------------------------------------

// Names resolve as eval resolves them with the merged local table: the
// tables (later ones first), then self/node/locals_list, then the module's
// globals, then the built-ins.
struct Scope {
    Scope(PyObject* self_, PyObject* node, PyObject* const* items, std::size_t count, py::object locals_list,
          PyObject* unrewritten_call = nullptr)
        : self(self_), given_node(node), table_items(items), table_count(count), list(std::move(locals_list)),
          unrewritten(unrewritten_call) {}

    PyObject* self;
    PyObject* given_node;  // the node evaluated; NULL: the rewritten copy of `unrewritten`
    // The tables, held by the caller for the whole evaluation.
    PyObject* const* table_items;
    std::size_t table_count;
    // locals_list: the caller's list, or one made of the tables when it is
    // first asked for (most evaluations never name it).
    mutable py::object list;
    // A kv call whose rewritten copy is made when it is first asked for: a
    // direct evaluation that names no `node` and fails nowhere reads it not.
    PyObject* unrewritten;
    mutable py::object made_node;

    PyObject* node() const {
        if (given_node != nullptr) return given_node;
        if (!made_node) {
            py::object function_name;
            made_node = rewritten(unrewritten, function_name);
        }
        return made_node.ptr();
    }

    PyObject* tables() const {
        if (list) return list.ptr();
        list = cv::check(PyList_New(static_cast<Py_ssize_t>(table_count)));
        for (std::size_t i = 0; i < table_count; ++i)
            PyList_SET_ITEM(list.ptr(), static_cast<Py_ssize_t>(i), Py_NewRef(table_items[i]));
        return list.ptr();
    }

    // The value of `name`, or NULL when no table, global or built-in has it.
    py::object find(PyObject* name) const {
        for (std::size_t i = table_count; i-- > 0;) {
            if (py::object found = entry(table_items[i], name)) return found;
        }
        if (cv::same_name(name, self_key)) return cv::borrow(self);
        if (cv::same_name(name, node_key)) return cv::borrow(node());
        if (cv::same_name(name, locals_list_key)) return cv::borrow(tables());
        if (py::object found = entry(globals(), name)) return found;
        PyObject* builtins = PyDict_GetItemWithError(globals(), builtins_key);
        if (builtins == nullptr) {
            if (PyErr_Occurred()) throw py::error_already_set();
            return py::object();
        }
        if (PyDict_Check(builtins)) return entry(builtins, name);
        PyObject* attribute = nullptr;
        if (cv::get_optional_attr(builtins, name, &attribute) < 0) throw py::error_already_set();
        return py::reinterpret_steal<py::object>(attribute);
    }

    static py::object entry(PyObject* table, PyObject* name) {
        if (PyDict_Check(table)) {
            PyObject* found = PyDict_GetItemWithError(table, name);
            if (found != nullptr) return cv::borrow(found);
            if (PyErr_Occurred()) throw py::error_already_set();
            return py::object();
        }
        PyObject* found = PyObject_GetItem(table, name);
        if (found != nullptr) return py::reinterpret_steal<py::object>(found);
        if (!PyErr_ExceptionMatches(PyExc_KeyError)) throw py::error_already_set();
        PyErr_Clear();
        return py::object();
    }

    py::object lookup(PyObject* name) const {
        if (py::object found = find(name)) return found;
        PyErr_Format(PyExc_NameError, "name '%U' is not defined", name);
        throw py::error_already_set();
    }
};

// The ast module's list and tuple displays.
PyTypeObject* display_type(const char* name) {
    py::object type = cv::check(PyObject_GetAttrString(lib().ast.ptr(), name));
    return reinterpret_cast<PyTypeObject*>(type.release().ptr());  // kept for the process
}
PyTypeObject* list_display() {
    static PyTypeObject* type = display_type("List");
    return type;
}
PyTypeObject* tuple_display() {
    static PyTypeObject* type = display_type("Tuple");
    return type;
}

// The items of a list or tuple display whose items the direct road can
// take (at most `depth` displays deep), or NULL.
PyObject* display_items(PyObject* n, int depth);

// A literal, a name, a sign on a numeric literal, or a list or tuple
// display of those (channel lists such as [0, 1]).
bool simple_operand(PyObject* n, int depth = 2) {
    const Library& l = lib();
    PyTypeObject* type = Py_TYPE(n);
    if (type == reinterpret_cast<PyTypeObject*>(l.Constant.ptr()) ||
        type == reinterpret_cast<PyTypeObject*>(l.Name.ptr()))
        return true;
    if (type == list_display() || type == tuple_display()) return display_items(n, depth) != nullptr;
    if (type != reinterpret_cast<PyTypeObject*>(l.UnaryOp.ptr())) return false;
    py::object op = field_of(n, node::op);
    py::object operand = field_of(n, node::operand);
    const bool sign = Py_TYPE(op.ptr()) == reinterpret_cast<PyTypeObject*>(l.USub.ptr()) ||
                      Py_TYPE(op.ptr()) == reinterpret_cast<PyTypeObject*>(l.UAdd.ptr());
    return sign && Py_TYPE(operand.ptr()) == reinterpret_cast<PyTypeObject*>(l.Constant.ptr());
}

const cv::Str elts_name{"elts"};

PyObject* display_items(PyObject* n, int depth) {
    if (depth == 0) return nullptr;
    PyObject* dict = cv::instance_dict(n);
    if (dict == nullptr && PyErr_Occurred()) throw py::error_already_set();
    if (dict == nullptr) return nullptr;
    PyObject* items = PyDict_GetItemWithError(dict, elts_name.get());  // borrowed from the node
    if (items == nullptr) {
        if (PyErr_Occurred()) throw py::error_already_set();
        return nullptr;
    }
    if (!PyList_CheckExact(items)) return nullptr;
    for (Py_ssize_t i = 0; i < PyList_GET_SIZE(items); ++i)
        if (!simple_operand(PyList_GET_ITEM(items, i), depth - 1)) return nullptr;
    return items;
}

py::object operand_value(const Scope& scope, PyObject* n) {
    const Library& l = lib();
    PyTypeObject* type = Py_TYPE(n);
    if (type == reinterpret_cast<PyTypeObject*>(l.Constant.ptr())) return field_of(n, node::value);
    if (type == reinterpret_cast<PyTypeObject*>(l.Name.ptr())) return scope.lookup(field_of(n, node::id).ptr());
    if (type == list_display() || type == tuple_display()) {
        // Items left to right, into a new list or tuple, as the display's
        // evaluation makes them.
        py::object items = cv::check(PySequence_Tuple(field_of(n, elts_name).ptr()));  // a snapshot
        const Py_ssize_t count = PyTuple_GET_SIZE(items.ptr());
        py::object value = cv::check(type == list_display() ? PyList_New(count) : PyTuple_New(count));
        for (Py_ssize_t i = 0; i < count; ++i) {
            PyObject* item = operand_value(scope, PyTuple_GET_ITEM(items.ptr(), i)).release().ptr();
            if (type == list_display()) PyList_SET_ITEM(value.ptr(), i, item);
            else PyTuple_SET_ITEM(value.ptr(), i, item);
        }
        return value;
    }
    py::object op = field_of(n, node::op);
    py::object value = field_of(field_of(n, node::operand).ptr(), node::value);
    if (Py_TYPE(op.ptr()) == reinterpret_cast<PyTypeObject*>(l.USub.ptr()))
        return cv::check(PyNumber_Negative(value.ptr()));
    return cv::check(PyNumber_Positive(value.ptr()));
}

// The parts of a call that the direct road can take, or false. Taken
// whole before anything is evaluated, as a compile would take them: a call
// among the operands runs code that may change the tree.
struct DirectCall {
    py::object callee_name;     // the Name id, or the owner's id of an attribute
    py::object attribute;       // NULL for a name callee
    py::object args;            // tuple of the positional operand nodes
    py::object keyword_names;   // tuple of the keyword names; NULL when there are none
    py::object keyword_values;  // tuple of their operand nodes
    std::vector<DirectCall> calls;  // the parts of each call among the operands, in order
};

bool direct_arguments(PyObject* n, DirectCall& out, int depth = 2);

// A call, taken with its operands (at most `depth` calls deep: a call
// among the arguments of a call, such as np.hanning(64) in
// kv.ins_envelope(np.hanning(64))).
bool direct_call(PyObject* n, DirectCall& out, int depth = 2) {
    const Library& l = lib();
    if (Py_TYPE(n) != reinterpret_cast<PyTypeObject*>(l.Call.ptr())) return false;
    py::object callee = field_of(n, node::func);
    if (Py_TYPE(callee.ptr()) == reinterpret_cast<PyTypeObject*>(l.Name.ptr())) {
        out.callee_name = field_of(callee.ptr(), node::id);
    } else if (Py_TYPE(callee.ptr()) == reinterpret_cast<PyTypeObject*>(l.Attribute.ptr())) {
        py::object owner = field_of(callee.ptr(), node::value);
        if (Py_TYPE(owner.ptr()) != reinterpret_cast<PyTypeObject*>(l.Name.ptr())) return false;
        out.callee_name = field_of(owner.ptr(), node::id);
        out.attribute = field_of(callee.ptr(), node::attr);
    } else {
        return false;
    }
    if (!PyUnicode_Check(out.callee_name.ptr())) return false;
    return direct_arguments(n, out, depth);
}

// A simple operand, or a call the direct road takes (its parts join `out`).
bool direct_operand(PyObject* n, DirectCall& out, int depth) {
    if (simple_operand(n)) return true;
    if (depth < 2 || Py_TYPE(n) != reinterpret_cast<PyTypeObject*>(lib().Call.ptr())) return false;
    DirectCall inner;
    if (!direct_call(n, inner, depth - 1)) return false;
    out.calls.push_back(std::move(inner));
    return true;
}

bool direct_arguments(PyObject* n, DirectCall& out, int depth) {
    py::object args = field_of(n, node::args);
    py::object keywords = field_of(n, node::keywords);
    if (!PyList_CheckExact(args.ptr()) || !PyList_CheckExact(keywords.ptr())) return false;
    out.args = cv::check(PyList_AsTuple(args.ptr()));
    for (Py_ssize_t i = 0; i < PyTuple_GET_SIZE(out.args.ptr()); ++i)
        if (!direct_operand(PyTuple_GET_ITEM(out.args.ptr(), i), out, depth)) return false;
    const Py_ssize_t count = PyList_GET_SIZE(keywords.ptr());
    if (count == 0) return true;
    py::object held = cv::check(PyList_AsTuple(keywords.ptr()));
    out.keyword_names = cv::check(PyTuple_New(count));
    out.keyword_values = cv::check(PyTuple_New(count));
    for (Py_ssize_t i = 0; i < count; ++i) {
        PyObject* keyword = PyTuple_GET_ITEM(held.ptr(), i);
        py::object name = field_of(keyword, node::arg);
        if (!PyUnicode_Check(name.ptr())) return false;  // **mapping
        py::object value = field_of(keyword, node::value);
        if (!direct_operand(value.ptr(), out, depth)) return false;
        PyTuple_SET_ITEM(out.keyword_names.ptr(), i, name.release().ptr());
        PyTuple_SET_ITEM(out.keyword_values.ptr(), i, value.release().ptr());
    }
    return true;
}

py::object call_directly(const Scope& scope, const DirectCall& call) {
    py::object callee = scope.lookup(call.callee_name.ptr());
    if (call.attribute) callee = cv::check(PyObject_GetAttr(callee.ptr(), call.attribute.ptr()));
    const Py_ssize_t npos = PyTuple_GET_SIZE(call.args.ptr());
    const Py_ssize_t nkw = call.keyword_names ? PyTuple_GET_SIZE(call.keyword_names.ptr()) : 0;
    std::size_t next_call = 0;
    auto value_of = [&](PyObject* operand) {
        if (Py_TYPE(operand) == reinterpret_cast<PyTypeObject*>(lib().Call.ptr()))
            return call_directly(scope, call.calls.at(next_call++));
        return operand_value(scope, operand);
    };
    std::vector<py::object> values;
    values.reserve(static_cast<std::size_t>(npos + nkw));
    for (Py_ssize_t i = 0; i < npos; ++i) values.push_back(value_of(PyTuple_GET_ITEM(call.args.ptr(), i)));
    for (Py_ssize_t i = 0; i < nkw; ++i) values.push_back(value_of(PyTuple_GET_ITEM(call.keyword_values.ptr(), i)));
    std::vector<PyObject*> argv;
    argv.reserve(values.size());
    for (const py::object& value : values) argv.push_back(value.ptr());
    return cv::check(PyObject_Vectorcall(callee.ptr(), argv.data(), static_cast<std::size_t>(npos),
                                         call.keyword_names ? call.keyword_names.ptr() : nullptr));
}

// Compiled expressions by source text. Bounded: a sweep over generated
// sources cannot grow it without limit.
py::object compiled(PyObject* text) {
    static PyObject* codes = nullptr;
    constexpr Py_ssize_t limit = 4096;
    if (codes == nullptr) codes = cv::check(PyDict_New()).release().ptr();
    PyObject* found = PyDict_GetItemWithError(codes, text);
    if (found != nullptr) return cv::borrow(found);
    if (PyErr_Occurred()) throw py::error_already_set();
    const char* source = PyUnicode_AsUTF8(text);
    if (source == nullptr) throw py::error_already_set();
    py::object code = cv::check(Py_CompileString(source, "<kernel>", Py_eval_input));
    if (PyDict_GET_SIZE(codes) >= limit) PyDict_Clear(codes);
    cv::check_status(PyDict_SetItem(codes, text, code.ptr()));
    return code;
}

// The code objects of the scopes nested directly in `code`.
std::vector<py::object> nested_scopes(PyObject* code) {
    static const cv::Str co_consts("co_consts");
    py::object constants = cv::get_attr(code, co_consts);
    std::vector<py::object> scopes;
    if (!PyTuple_Check(constants.ptr())) return scopes;
    for (Py_ssize_t i = 0; i < PyTuple_GET_SIZE(constants.ptr()); ++i) {
        PyObject* constant = PyTuple_GET_ITEM(constants.ptr(), i);
        if (PyCode_Check(constant)) scopes.push_back(cv::borrow(constant));
    }
    return scopes;
}

// Whether every scope nested in `code`, at any depth, is a list, set or
// dict comprehension (no lambda, no generator expression).
bool nests_only_comprehensions(PyObject* code) {
    static const cv::Str co_name("co_name");
    for (const py::object& scope : nested_scopes(code)) {
        py::object name = cv::get_attr(scope.ptr(), co_name);
        const bool comprehension = PyUnicode_CompareWithASCIIString(name.ptr(), "<listcomp>") == 0 ||
                                   PyUnicode_CompareWithASCIIString(name.ptr(), "<setcomp>") == 0 ||
                                   PyUnicode_CompareWithASCIIString(name.ptr(), "<dictcomp>") == 0;
        if (!comprehension || !nests_only_comprehensions(scope.ptr())) return false;
    }
    return true;
}

py::object evaluate_text(const Scope& scope) {
    py::object text = cv::check(PyObject_CallOneArg(lib().unparse.ptr(), scope.node()));
    py::object code = compiled(text.ptr());
    py::object local = cv::check(PyDict_New());
    cv::check_status(PyDict_SetItem(local.ptr(), self_key, scope.self));
    cv::check_status(PyDict_SetItem(local.ptr(), node_key, scope.node()));
    cv::check_status(PyDict_SetItem(local.ptr(), locals_list_key, scope.tables()));
    for (std::size_t i = 0; i < scope.table_count; ++i)
        cv::check_status(PyDict_Update(local.ptr(), scope.table_items[i]));
    if (!cv::comprehensions_inlined && !nested_scopes(code.ptr()).empty() && nests_only_comprehensions(code.ptr())) {
        // Where comprehensions are functions of their own, they see only the
        // globals: one mapping of the names over the globals lets them see
        // the compile-time names too, as inlined ones do. A lambda or a
        // generator expression is a function on every version, and keeps
        // seeing the globals only.
        py::object merged = cv::check(PyDict_Copy(globals()));
        cv::check_status(PyDict_Update(merged.ptr(), local.ptr()));
        return cv::check(PyEval_EvalCode(code.ptr(), merged.ptr(), merged.ptr()));
    }
    return cv::check(PyEval_EvalCode(code.ptr(), globals(), local.ptr()));
}

// `direct`: the parts of the call when the caller has found them.
py::object evaluate(const Scope& scope, const DirectCall* direct = nullptr) {
    try {
        if (direct != nullptr) return call_directly(scope, *direct);
        DirectCall call;
        if (direct_call(scope.node(), call)) return call_directly(scope, call);
        return evaluate_text(scope);
    } catch (py::error_already_set& error) {
        // Interrupts and exits are not compile errors.
        if (!error.matches(PyExc_Exception)) throw;
        std::string text = "Function Parse Error, " + cv::str_of(error.value().ptr());
        parse_error(scope.self, scope.node(), text);
    }
}

const cv::Signature kernel_eval_method_params("Kernel._kernel_eval", {"node", "locals_list"}, 2, false);

py::object kernel_eval_method(PyObject* self, cv::Args& args) {
    auto [n, tables] = args.bind_n<2>(kernel_eval_method_params);
    py::object items = cv::check(PySequence_Fast(tables, "locals_list must be a sequence of tables"));
    // A snapshot of a list: the evaluation may change the list, never the
    // tables it reads.
    if (PyList_Check(items.ptr())) items = cv::check(PyList_AsTuple(items.ptr()));
    Scope scope{self, n, PySequence_Fast_ITEMS(items.ptr()),
                static_cast<std::size_t>(PySequence_Fast_GET_SIZE(items.ptr())), cv::borrow(tables)};
    return evaluate(scope);
}

// ---- visit_Call and visit_Expr ----------------------------------------------------------

bool own_operation(PyObject* self, const cv::Str& name, cv::MethodImpl impl) {
    const cv::Member* member = own_method(self, name);
    return member != nullptr && member->method == impl;
}

// The value of a kv call, evaluated with the four tables. `evaluated` is
// the node evaluated (the node whose line an IR result takes).
py::object kernel_function_value(PyObject* self, PyObject* call, py::object& evaluated) {
    auto with_tables = [&](auto&& evaluate_with) {
        py::object tables[] = {get(self, field::var_symbol), get(self, field::envelope_symbol),
                               get(self, field::frame_symbol), get(self, field::register_symbol)};
        PyObject* items[] = {tables[0].ptr(), tables[1].ptr(), tables[2].ptr(), tables[3].ptr()};
        return evaluate_with(items);
    };
    const bool own_steps = own_operation(self, kv_func_precall_name, &kv_func_precall) &&
                           own_operation(self, kernel_eval_name, &kernel_eval_method) &&
                           ast_own_node_type(Py_TYPE(call));
    if (!own_steps) {
        evaluated = kernel::call(self, kv_func_precall_name, {call});
        return with_tables([&](PyObject* const* items) {
            return kernel_eval(self, evaluated.ptr(), {items[0], items[1], items[2], items[3]});
        });
    }
    // The library's own _kv_func_precall and _kernel_eval, step by step.
    // The rewritten copy shares the call's fields but its callee: it is made
    // where a hook, the printed text, the name `node` or an error reads it.
    py::object callee = field_of(call, node::func);
    py::object function_name = field_of(callee.ptr(), node::attr);
    py::object keywords = field_of(call, node::keywords);
    if (length_of(keywords.ptr()) > 0) {
        py::object copy = rewritten(call, function_name);
        refuse_keywords(self, copy.ptr(), function_name.ptr());
    }
    py::object function = registered(function_name.ptr());
    if (function && !hook_does_nothing(self, function.ptr(), pre_call_name)) {
        evaluated = rewritten(call, function_name);
        PyObject* argv[] = {function.ptr(), self, evaluated.ptr()};
        cv::check(PyObject_VectorcallMethod(pre_call_name.get(), argv, 3, nullptr));
        return with_tables([&](PyObject* const* items) {
            return evaluate(Scope{self, evaluated.ptr(), items, 4, py::object()});
        });
    }
    return with_tables([&](PyObject* const* items) {
        const Scope scope{self, nullptr, items, 4, py::object(), call};
        DirectCall direct;
        direct.callee_name = function_name;
        const bool is_direct = PyUnicode_Check(function_name.ptr()) && direct_arguments(call, direct);
        py::object value = evaluate(scope, is_direct ? &direct : nullptr);
        // The copy's line is the call's.
        evaluated = scope.made_node ? scope.made_node : cv::borrow(call);
        return value;
    });
}

const cv::Signature visit_call_params("Kernel.visit_Call", {"node"}, 1, false);

py::object visit_call(PyObject* self, cv::Args& args) {
    auto [call] = args.bind_n<1>(visit_call_params);
    py::object value;
    py::object evaluated = cv::borrow(call);
    switch (call_form(call)) {
        case CallForm::kernel_function:
            value = kernel_function_value(self, call, evaluated);
            break;
        case CallForm::numeric:
            value = kernel_eval(self, call, {get(self, field::var_symbol).ptr()});
            break;
        case CallForm::plain:
            value = kernel_eval(self, call, {});
            break;
        case CallForm::refused:
            parse_error(self, call, "Unallowed function call");
    }
    if (is_ir(value.ptr())) mark_ir(self, value.ptr(), evaluated.ptr());
    return value;
}

bool is_docstring(PyObject* expression) {
    if (!is_kind(expression, lib().Constant)) return false;
    py::object value = field_of(expression, node::value);
    return PyUnicode_Check(value.ptr());
}

// The value of an expression statement: what its operation returns, or,
// for a kind without one (a display, a name, a unary operation), its
// compile-time value, so that no call inside it is evaluated for nothing.
py::object statement_value(PyObject* self, PyObject* expression) {
    if (has_handler(self, expression)) return visit(self, expression);
    return kernel_eval(self, expression, {get(self, field::var_symbol).ptr()});
}

// An expression statement: IR results join the list (a tuple or a list of
// them item by item), None is dropped, anything else is refused before it
// could reach the later stages.
const cv::Signature visit_expr_params("Kernel.visit_Expr", {"node"}, 1, false);

py::object visit_expr(PyObject* self, cv::Args& args) {
    auto [statement] = args.bind_n<1>(visit_expr_params);
    py::object expression = field_of(statement, node::value);
    if (is_docstring(expression.ptr())) return py::none();
    // A comparison's jump needs the if or while that targets it.
    if (is_kind(expression.ptr(), lib().Compare))
        parse_error(self, statement, "A comparison is not a statement: it must be the test of an if or a while");
    py::object value = statement_value(self, expression.ptr());
    if (value.is_none()) return py::none();
    if (PyTuple_Check(value.ptr()) || PyList_Check(value.ptr())) {
        py::object items = cv::check(PySequence_Tuple(value.ptr()));
        for (Py_ssize_t i = 0; i < PyTuple_GET_SIZE(items.ptr()); ++i) {
            PyObject* item = PyTuple_GET_ITEM(items.ptr(), i);
            if (!is_ir(item))
                parse_error(self, statement,
                            std::string("Expression value holds an item that is not an IR instruction: ") +
                                Py_TYPE(item)->tp_name);
        }
        for (Py_ssize_t i = 0; i < PyTuple_GET_SIZE(items.ptr()); ++i) append(self, PyTuple_GET_ITEM(items.ptr(), i));
        return py::none();
    }
    if (!is_ir(value.ptr()))
        parse_error(self, statement,
                    std::string("Expression value is not an IR instruction: ") + Py_TYPE(value.ptr())->tp_name);
    append(self, value.ptr());
    return py::none();
}

}  // namespace

void remember_registry(PyObject* cls) {
    OwnRegistry& own = own_registry();
    own.cls = Py_NewRef(cls);
    PyObject** entries[] = {&own.has_func, &own.get_func, &own.pre_call, &own.if_call, &own.for_call, &own.hook};
    const cv::Str* names[] = {&has_func_name, &get_func_name, &pre_call_name, &if_call_name, &for_call_name,
                              &hook_name};
    for (std::size_t i = 0; i < std::size(entries); ++i) {
        PyObject* entry = class_entry(cls, *names[i]);
        if (entry == nullptr) cv::throw_attribute_error(cls, names[i]->get());
        *entries[i] = Py_NewRef(entry);
    }
}

py::object kernel_eval(PyObject* self, PyObject* n, std::initializer_list<PyObject*> tables) {
    const cv::Member* own = own_method(self, kernel_eval_name);
    if (own != nullptr && own->method == &kernel_eval_method)
        return evaluate(Scope{self, n, tables.begin(), tables.size(), py::object()});
    py::object list = cv::check(PyList_New(static_cast<Py_ssize_t>(tables.size())));
    Py_ssize_t i = 0;
    for (PyObject* table : tables) PyList_SET_ITEM(list.ptr(), i++, Py_NewRef(table));
    return call(self, kernel_eval_name, {n, list.ptr()});
}

py::object initial_value(PyObject* self, PyObject* expr, PyObject* declaring) {
    // A comparison is evaluated, not visited: its visit lowers a jump that
    // nothing would target.
    if (has_handler(self, expr) && !is_kind(expr, lib().Compare)) return visit(self, expr);
    py::object id = name_id(expr);
    if (id && contains(self, field::register_symbol, id.ptr()))
        parse_error(self, declaring, "Unallowed variable declaration");
    return kernel_eval(self, expr, {get(self, field::var_symbol).ptr()});
}

std::vector<cv::Member> call_members() {
    return {cv::method<visit_call, visit_call_params>("visit_Call",
                                                      "Evaluate a call at compile time and return its value."),
            cv::method<kv_func_precall, kv_func_precall_params>(
                "_kv_func_precall", "Rewrite a kv. call to its bare name and run its pre_call hook."),
            cv::method<kv_func_on<if_call_name, "Kernel._kv_func_on_if">, cv::any_arguments>(
                "_kv_func_on_if", "Rewrite the test call of an if and run its if_call hook."),
            cv::method<kv_func_on<for_call_name, "Kernel._kv_func_on_for">, cv::any_arguments>(
                "_kv_func_on_for", "Rewrite the iterable call of a for and run its for_call hook."),
            cv::method<kernel_eval_method, kernel_eval_method_params>(
                "_kernel_eval", "Evaluate an expression with the tables as local names."),
            cv::method<visit_expr, visit_expr_params>("visit_Expr",
                                                      "Add an expression statement's IR to instruction_list.")};
}

}  // namespace kernel
