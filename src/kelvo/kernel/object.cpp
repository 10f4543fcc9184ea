// The kernel object and its scopes: construction, clearing and parsing, the
// entry points, the simulation variant with its process-wide simulator cache,
// and the visitor dispatch.
//
// Kernel is an ast.NodeVisitor subclass made through the pass-through
// metaclass KelvoKernel, so visit_<Node> operations of this module, of the
// statement lowering and of users' subclasses are all found by name.
#include "kernel.hpp"

#include "collector.hpp"
#include "compat.hpp"

namespace kernel {

cv::ClassRef KelvoKernel;
cv::ClassRef Kernel;
cv::ClassRef ScopeKernel;
cv::ClassRef SimulationKernel;

namespace {

cv::ClassRef SimulateMixin;
cv::ClassRef VALUE_TYPE;
cv::ClassRef KernelEntry;  // what Kernel.wrap returns

const cv::Str clear_name{"clear"};
const cv::Str parse_name{"parse"};
const cv::Str simulator_name{"simulator"};
const cv::Str Simulator_name{"Simulator"};
const cv::Str reset_name{"reset"};
const cv::Str analyze_name{"analyze"};
const cv::Str from_kernel_name{"from_kernel"};
const cv::Str generic_visit_name{"generic_visit"};
const cv::Str wave_timing_simulator{"WaveTimingSimulator"};
const cv::Str dunder_name{"__name__"};
const cv::Str kernel_class_field{"_kernel_class"};
const cv::Str function_field{"_function"};
const cv::Str normal_translator_name{"NormalTranslator"};
const cv::Str update_wrapper_name{"update_wrapper"};
const cv::Str simulator_method_name{"_simulator"};
const cv::Str src_key{"src"}, args_key{"args"}, kwargs_key{"kwargs"};

py::object new_dict() { return cv::check(PyDict_New()); }
py::object new_list() { return cv::check(PyList_New(0)); }
py::object zero() { return cv::make_int(0); }

// ---- The default tables -------------------------------------------------------

// Every kernel makes these tables at construction and again at each clear:
// the keys are made once.
const cv::Str trig_align_time_key{"trig_align_time"}, ddr_play_bwidth_key{"ddr_play_bwidth"},
    envelope_type_key{"envelope_type"}, da_srate_key{"da_srate"}, ad_srate_key{"ad_srate"},
    base_clock_key{"base_clock"}, target_chnl_type_key{"target_chnl_type"}, intra_enable_key{"intra_enable"};

py::object default_compile_params() {
    py::object table = new_dict();
    auto put = [&](const cv::Str& key, py::object value) {
        cv::check_status(PyDict_SetItem(table.ptr(), key.get(), value.ptr()));
    };
    put(trig_align_time_key, zero());
    put(ddr_play_bwidth_key, cv::make_int(2));
    put(envelope_type_key, py::none());
    put(da_srate_key, cv::check(PyFloat_FromDouble(8e9)));
    put(ad_srate_key, cv::check(PyFloat_FromDouble(8e9)));
    put(base_clock_key, cv::check(PyFloat_FromDouble(4e-9)));
    put(target_chnl_type_key, cv::make_str("da"));
    put(intra_enable_key, cv::make_bool(false));
    return table;
}

// The classes come from the namespace, where the rule, checker, optimizer
// and translator modules put them.
template <std::size_t N>
py::object class_list(const cv::Str (&names)[N]) {
    py::object list = new_list();
    for (const cv::Str& name : names) {
        PyObject* cls = PyDict_GetItemWithError(globals(), name.get());
        if (cls == nullptr) {
            if (!PyErr_Occurred()) PyErr_Format(PyExc_NameError, "name '%s' is not defined", name.text());
            throw py::error_already_set();
        }
        cv::check_status(PyList_Append(list.ptr(), cls));
    }
    return list;
}

const cv::Str default_rules[] = {
    cv::Str("KernelRule"), cv::Str("TrigWitiRule"), cv::Str("SelectJumpTypeRule"), cv::Str("EnvelopeRule"),
    cv::Str("PreConfigRule"), cv::Str("WitiRule"), cv::Str("WtgAlign"), cv::Str("BranchRule"),
    cv::Str("PlayDDRRule"), cv::Str("TimingRule"), cv::Str("AddJumpRule")};
const cv::Str default_checkers[] = {
    cv::Str("OverlapChecker"), cv::Str("EnvelopeChecker"), cv::Str("FmsiChecker"), cv::Str("PlyChecker"),
    cv::Str("IRNumberChecker"), cv::Str("TwoCapiChecker"), cv::Str("EmptyWtgChecker"), cv::Str("WaveformChecker"),
    cv::Str("ProtChecker")};
const cv::Str default_optimizers[] = {cv::Str("JumpImmOptimizer"), cv::Str("PlyiAmpOptimizer"),
                                      cv::Str("PlayDDROptimizer"), cv::Str("LoopOptimizer")};
const cv::Str rules_key{"rules"}, checkers_key{"checkers"}, optimizers_key{"optimizers"}, translate_key{"translate"};

py::object default_pass_params() {
    py::object table = new_dict();
    auto put = [&](const cv::Str& key, py::object value) {
        cv::check_status(PyDict_SetItem(table.ptr(), key.get(), value.ptr()));
    };
    put(rules_key, class_list(default_rules));
    put(checkers_key, class_list(default_checkers));
    put(optimizers_key, class_list(default_optimizers));
    py::object translator = global(normal_translator_name);
    put(translate_key, translator);
    return table;
}

// ---- Source intake --------------------------------------------------------------

// Common indentation off: the blanks before the first character count, and
// every line start loses that many blanks.
py::object remove_tabs(PyObject* source) {
    if (!PyUnicode_Check(source))
        cv::type_error(std::string("kernel source must be str, not ") + Py_TYPE(source)->tp_name);
    const Py_ssize_t length = PyUnicode_GET_LENGTH(source);
    Py_ssize_t blanks = 0;
    while (blanks < length && PyUnicode_READ_CHAR(source, blanks) == ' ') ++blanks;
    if (blanks == 0) return cv::borrow(source);
    py::object rest = cv::check(PyUnicode_Substring(source, blanks, length));
    std::string indent = "\n" + std::string(static_cast<std::size_t>(blanks), ' ');
    py::object from = cv::make_str(indent);
    py::object to = cv::make_str("\n");
    return cv::check(PyUnicode_Replace(rest.ptr(), from.ptr(), to.ptr(), -1));
}

// The definition text of a host function. A decorated kernel is built anew
// for every call of a sweep, so the text is kept per code object: the code
// that runs is the code the text was read for, even if the file changes.
py::object source_of(PyObject* func) {
    static const cv::Str code_name{"__code__"};
    static PyObject* texts = nullptr;  // code object -> source text, kept for the process
    constexpr Py_ssize_t limit = 1024;
    if (texts == nullptr) texts = cv::check(PyDict_New()).release().ptr();
    py::object code = optional_field(func, code_name);
    if (code && PyCode_Check(code.ptr())) {
        PyObject* found = PyDict_GetItemWithError(texts, code.ptr());
        if (found != nullptr) return cv::borrow(found);
        if (PyErr_Occurred()) throw py::error_already_set();
    }
    py::object text = cv::check(PyObject_CallOneArg(lib().getsource.ptr(), func));
    if (code && PyCode_Check(code.ptr())) {
        if (PyDict_GET_SIZE(texts) >= limit) PyDict_Clear(texts);
        cv::check_status(PyDict_SetItem(texts, code.ptr(), text.ptr()));
    }
    return text;
}


// One parse per entry. The entry points (form_kernel, a kernel entry's
// call) construct a kernel, which parses its source, and parse it at once,
// which parses the source again into a new tree. For a kernel of a library
// class no code runs in between that could reach the first tree, so the
// entry hands it to its own parse in place of the second: the same tree of
// the same text. A kernel of a subclass (whose constructor may touch the
// tree), a kernel made any other way, or a parse that finds other fields
// than the constructor left, parses afresh.
struct EntryTree {
    bool open = false;          // an entry is constructing its kernel
    py::object kernel, src, tree;
};
EntryTree& entry_tree() {
    static EntryTree* slot = new EntryTree();  // never destroyed: holds Python objects
    return *slot;
}

// Opens the slot for the construction of one entry's kernel and empties
// it on every way out of the entry.
class EntryParse {
public:
    EntryParse() { entry_tree().open = true; }
    ~EntryParse() {
        EntryTree& slot = entry_tree();
        slot.open = false;
        slot.kernel = py::object();
        slot.src = py::object();
        slot.tree = py::object();
    }
    EntryParse(const EntryParse&) = delete;
    EntryParse& operator=(const EntryParse&) = delete;
};

void offer_tree(PyObject* self, const py::object& src, const py::object& tree) {
    EntryTree& slot = entry_tree();
    if (!slot.open || slot.kernel) return;  // not an entry, or not its kernel (a nested construction)
    if (Py_TYPE(self) != Kernel.type() && Py_TYPE(self) != SimulationKernel.type()) return;
    slot.kernel = cv::borrow(self);
    slot.src = src;
    slot.tree = tree;
}

// The constructor's tree when `self` is the entry's kernel and still holds
// the text and tree the constructor gave it; a null object otherwise.
py::object take_tree(PyObject* self) {
    EntryTree& slot = entry_tree();
    if (!slot.kernel || slot.kernel.ptr() != self) return py::object();
    py::object tree = std::move(slot.tree);
    py::object src = std::move(slot.src);
    slot.kernel = py::object();
    if (get(self, field::top_src).ptr() != src.ptr() || get(self, field::top_node).ptr() != tree.ptr())
        return py::object();
    return tree;
}

// ---- The fields of a kernel ----------------------------------------------------------

// What the constructor takes from its arguments (the kernel's identity and
// source); every other field starts with a value the kernel makes.
struct Given {
    py::object name, parent, func_args, func_kwargs, top_src, top_node;
};

// What a scope holds in a field: its parent's object, a new value of its
// own, or what its construction set.
enum class InScope { shared, renewed, constructed };

struct KernelField {
    const cv::Str& name;
    py::object Given::*given;  // taken from the constructor's arguments; else null
    py::object (*start)();     // the value a kernel starts with; null for a given field
    bool cleared;              // clear() gives it its start value again
    InScope in_scope;
};

// Every field of a kernel, in the order the constructor sets them.
const KernelField kernel_fields[] = {
    {field::name, &Given::name, nullptr, false, InScope::shared},
    {field::parent, &Given::parent, nullptr, false, InScope::constructed},
    {field::func_args, &Given::func_args, nullptr, false, InScope::shared},
    {field::func_kwargs, &Given::func_kwargs, nullptr, false, InScope::shared},
    {field::top_src, &Given::top_src, nullptr, false, InScope::shared},
    {field::top_node, &Given::top_node, nullptr, false, InScope::shared},
    {field::var_symbol, nullptr, new_dict, true, InScope::shared},
    {field::frame_symbol, nullptr, new_dict, true, InScope::shared},
    {field::frame_idx, nullptr, zero, true, InScope::shared},
    {field::envelope_symbol, nullptr, new_dict, true, InScope::shared},
    {field::waveform_symbol, nullptr, new_dict, true, InScope::constructed},
    {field::freq_list_symbol, nullptr, new_dict, true, InScope::constructed},
    {field::demodulation_symbol, nullptr, new_dict, true, InScope::constructed},
    {field::register_symbol, nullptr, new_dict, true, InScope::shared},
    {field::register_idx, nullptr, zero, true, InScope::shared},
    {field::instruction_list, nullptr, new_list, true, InScope::renewed},
    {field::instr_target_map, nullptr, new_dict, false, InScope::shared},
    {field::jail_tag, nullptr, new_dict, false, InScope::shared},
    {field::loop_exit_stack, nullptr, new_list, true, InScope::shared},
    {field::compile_loop_depth, nullptr, zero, true, InScope::shared},
    {field::compile_params, nullptr, default_compile_params, true, InScope::shared},
    {field::pass_params, nullptr, default_pass_params, false, InScope::shared},
};

// The steps of the Kernel constructor, shared by every kernel class.
void construct(PyObject* self, PyObject* func, PyObject* args, PyObject* kwargs, PyObject* src) {
    py::object name, top_src, top_node;
    if (func != nullptr && func != Py_None) {
        py::object text = (src != nullptr && src != Py_None) ? cv::borrow(src)
                                                               : source_of(func);
        top_src = remove_tabs(text.ptr());
        top_node = parsed_tree(top_src.ptr());
        name = cv::get_attr(func, dunder_name);
    } else if (src != nullptr && src != Py_None) {
        top_src = remove_tabs(src);
        top_node = parsed_tree(top_src.ptr());
        name = cv::make_str("program");
    } else {
        top_src = py::none();
        py::object keywords = new_dict();
        cv::check_status(PyDict_SetItemString(keywords.ptr(), "value", Py_None));
        py::object empty = cv::check(PyTuple_New(0));
        top_node = cv::check(PyObject_Call(lib().Constant.ptr(), empty.ptr(), keywords.ptr()));
        name = cv::make_str("");
    }
    const Given given{name, cv::borrow(self), cv::borrow(args ? args : Py_None), cv::borrow(kwargs ? kwargs : Py_None),
                      top_src, top_node};
    for (const KernelField& f : kernel_fields) set(self, f.name, f.given ? given.*f.given : f.start());
    // Only a library kernel class takes the tree, and its fields are plain
    // attributes: offering it once they are all set is offering it at once.
    if (!top_src.is_none()) offer_tree(self, top_src, top_node);
}

// ---- Kernel -----------------------------------------------------------------------

const cv::Signature kernel_init_params("Kernel.__init__", {"func", "args", "kwargs", "src"}, 0, false);

py::object kernel_init(PyObject* self, cv::Args& args) {
    auto [func, func_args, func_kwargs, src] = args.bind_n<4>(kernel_init_params);
    construct(self, func, func_args, func_kwargs, src);
    return py::none();
}

// New tables and lists, not emptied ones: a scope or a host holding the old
// ones keeps them as they were.
void clear_fields(PyObject* self) {
    for (const KernelField& f : kernel_fields)
        if (f.cleared) set(self, f.name, f.start());
}

py::object kernel_clear(PyObject* self, cv::Args& args) {
    args.none("Kernel.clear");
    clear_fields(self);
    return py::none();
}

py::object parse_kernel(PyObject* self) {
    const cv::CollectorPause pause;  // the tree and the IR list are built whole, and stay alive
    call(self, clear_name, {});
    py::object tree = take_tree(self);
    if (!tree) tree = parsed_tree(get(self, field::top_src).ptr());
    set(self, field::top_node, tree);
    visit(self, tree.ptr());
    return get(self, field::instruction_list);
}

py::object kernel_parse(PyObject* self, cv::Args& args) {
    args.none("Kernel.parse");
    return parse_kernel(self);
}

py::object kernel_call(PyObject* self, cv::Args& args) {
    py::object positional = cv::check(PyTuple_New(args.positional_count()));
    for (Py_ssize_t i = 0; i < args.positional_count(); ++i)
        PyTuple_SET_ITEM(positional.ptr(), i, Py_NewRef(args.positional(i)));
    set(self, field::func_args, positional);
    set(self, field::func_kwargs, args.rest().to_dict());
    call(self, parse_name, {});
    return get(self, field::instruction_list);
}

py::object kernel_create_scope(PyObject* self, cv::Args& args) {
    args.none("Kernel.create_scope");
    py::object method = cv::get_attr(ScopeKernel, from_kernel_name);
    return cv::check(PyObject_CallOneArg(method.ptr(), self));
}

py::object compile_params_getter(PyObject*) { return default_compile_params(); }

// A plain Kernel (what form_kernel makes) and a ScopeKernel have no timing
// simulator; the message says which kernel class has one.
py::object not_implemented(PyObject* self) {
    PyErr_Format(PyExc_NotImplementedError,
                 "a %s has no timing simulator: only a SimulationKernel has one "
                 "(the kernel decorator makes a SimulationKernel, form_kernel a plain Kernel)",
                 Py_TYPE(self)->tp_name);
    throw py::error_already_set();
}

py::object kernel_show(PyObject*, cv::Args& args) {
    args.none("Kernel.show");
    return py::none();
}

py::object kernel_repr(PyObject* self, cv::Args& args) {
    args.none("Kernel.__repr__");
    std::string text = "<";
    text += cv::str_of(cv::get_attr(reinterpret_cast<PyObject*>(Py_TYPE(self)), dunder_name).ptr());
    text += ":" + cv::str_of(get(self, field::name).ptr()) + ">";
    return cv::make_str(text);
}

// Kernel.wrap(func), a class operation: a callable that carries func's name
// and documentation and builds and parses a kernel of the class per call.
const cv::Signature kernel_wrap_params("wrap", {"func"}, 1, false, false);

py::object kernel_wrap(PyObject* cls, cv::Args& args) {
    auto [func] = args.bind_n<1>(kernel_wrap_params);
    PyObject* argv[] = {cls, func};
    return cv::check(PyObject_Vectorcall(KernelEntry, argv, 2, nullptr));
}

// The length of the kernel's instruction_list, read from its fields as
// they stand (no code of a host's kernel class runs for it).
Py_ssize_t built_count(PyObject* kernel) {
    PyObject* fields = cv::instance_dict(kernel);
    PyObject* list = fields ? PyDict_GetItemWithError(fields, field::instruction_list.get()) : nullptr;
    if (PyErr_Occurred()) throw py::error_already_set();
    return list != nullptr && PyList_Check(list) ? PyList_GET_SIZE(list) : 0;
}

// What an entry point does with the kernel `construct()` makes: parse it,
// as one bulk build, once the garbage of earlier compiles is collected.
template <typename Construct>
py::object build_and_parse(Construct construct) {
    cv::collect_earlier_compiles();
    const cv::CollectorPause pause;  // construction and parse are one bulk build
    const EntryParse once;
    py::object made = construct();
    call(made.ptr(), parse_name, {});
    cv::note_compile(built_count(made.ptr()));
    return made;
}

const cv::Signature entry_init_params("KernelEntry.__init__", {"kernel_class", "func"}, 2, false);

py::object entry_init(PyObject* self, cv::Args& args) {
    auto [kernel_class, func] = args.bind_n<2>(entry_init_params);
    set(self, kernel_class_field, kernel_class);
    set(self, function_field, func);
    static PyObject* update_wrapper = nullptr;  // functools.update_wrapper, kept for the process
    if (update_wrapper == nullptr)
        update_wrapper = cv::get_attr(cv::import("functools").ptr(), update_wrapper_name).release().ptr();
    PyObject* argv[] = {self, func};
    cv::check(PyObject_Vectorcall(update_wrapper, argv, 2, nullptr));
    return py::none();
}

py::object entry_call(PyObject* self, cv::Args& args) {
    py::object positional = cv::check(PyTuple_New(args.positional_count()));
    for (Py_ssize_t i = 0; i < args.positional_count(); ++i)
        PyTuple_SET_ITEM(positional.ptr(), i, Py_NewRef(args.positional(i)));
    py::object keywords = args.rest().to_dict();
    py::object kernel_class = get(self, kernel_class_field);
    py::object func = get(self, function_field);
    PyObject* argv[] = {func.ptr(), positional.ptr(), keywords.ptr()};
    return build_and_parse([&] { return cv::check(PyObject_Vectorcall(kernel_class.ptr(), argv, 3, nullptr)); });
}

const cv::Signature kernel_form_kernel_params("form_kernel", {"func_str", "args", "kwargs"}, 1, false, false);

py::object kernel_form_kernel(PyObject* cls, cv::Args& args) {
    auto [func_str, func_args, func_kwargs] = args.bind_n<3>(kernel_form_kernel_params);
    py::object names = cv::check(PyTuple_Pack(3, args_key.get(), kwargs_key.get(), src_key.get()));
    PyObject* argv[] = {func_args ? func_args : Py_None, func_kwargs ? func_kwargs : Py_None, func_str};
    return build_and_parse([&] { return cv::check(PyObject_Vectorcall(cls, argv, 0, names.ptr())); });
}

const cv::Signature kernel_remove_tabs_params("_remove_tabs", {"source"}, 1, false, false);

py::object kernel_remove_tabs(PyObject*, cv::Args& args) {
    auto [source] = args.bind_n<1>(kernel_remove_tabs_params);
    return remove_tabs(source);
}

// visit(node): the operation named "visit_" + the node's class name, else
// the generic visit of the children.
const cv::Signature kernel_visit_params("Kernel.visit", {"node"}, 1, false);

py::object kernel_visit(PyObject* self, cv::Args& args) {
    auto [n] = args.bind_n<1>(kernel_visit_params);
    PyObject* method_name = handler_name(n);
    if (const cv::Member* member = own_method(self, method_name)) return call_own(self, member, &n, 1);
    PyObject* found = nullptr;
    if (cv::get_optional_attr(self, method_name, &found) < 0) throw py::error_already_set();
    py::object method = found ? py::reinterpret_steal<py::object>(found) : cv::get_attr(self, generic_visit_name);
    return cv::check(PyObject_CallOneArg(method.ptr(), n));
}

// A built-in function as a class or static operation of the kernel classes.
template <cv::MethodImpl F, const cv::Signature& S>
py::object class_operation(const char* name, const char* doc) {
    auto* def =
        new PyMethodDef{name, reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(&cv::method_entry<F, S>)),
                        METH_FASTCALL | METH_KEYWORDS, doc};
    return cv::check(PyDescr_NewClassMethod(&PyBaseObject_Type, def));
}

template <cv::MethodImpl F, const cv::Signature& S>
py::object static_operation(const char* name, PyObject* module) {
    py::object function = cv::function<F, S>(name, module);
    return cv::check(PyStaticMethod_New(function.ptr()));
}

// ---- SimulateMixin and SimulationKernel ---------------------------------------------

// The one cache slot of the process: the kernel whose simulator was asked
// for last, and that simulator (both owned).
PyObject* cached_kernel = nullptr;
PyObject* cached_simulator = nullptr;

void empty_cache() {
    Py_CLEAR(cached_kernel);
    Py_CLEAR(cached_simulator);
}

py::object mixin_init(PyObject* self, cv::Args&) {
    set(self, field::simulator_class, global(wave_timing_simulator));
    return py::none();
}

py::object simulator_class_get(PyObject* self) { return get(self, field::simulator_class); }

void simulator_class_set(PyObject* self, PyObject* value) {
    set(self, field::simulator_class, value);
    empty_cache();
}

py::object cached_simulator_of(PyObject* self) {
    if (cached_kernel == self && cached_simulator != nullptr) return cv::borrow(cached_simulator);
    py::object cls = cv::get_attr(self, Simulator_name);
    py::object made = cv::check(PyObject_CallOneArg(cls.ptr(), self));
    empty_cache();
    cached_kernel = Py_NewRef(self);
    cached_simulator = Py_NewRef(made.ptr());
    return made;
}

py::object mixin_simulator(PyObject* self, cv::Args& args) {
    args.none("SimulateMixin._simulator");
    return cached_simulator_of(self);
}

py::object simulator_get(PyObject* self) { return call(self, simulator_method_name, {}); }

const cv::Signature simulation_init_params("SimulationKernel.__init__", {"func", "args", "kwargs"}, 0, false);

py::object simulation_init(PyObject* self, cv::Args& args) {
    auto [func, func_args, func_kwargs] = args.bind_n<3>(simulation_init_params);
    construct(self, func, func_args, func_kwargs, nullptr);
    py::object simulator = global(wave_timing_simulator);
    set(self, field::simulator_class, simulator);
    cv::set_attr(self, Simulator_name, simulator);
    return py::none();
}

py::object simulation_clear(PyObject* self, cv::Args& args) {
    args.none("SimulationKernel.clear");
    clear_fields(self);
    py::object simulator = cv::get_attr(self, simulator_name);
    cv::call_method(simulator.ptr(), reset_name);
    return py::none();
}

py::object simulation_parse(PyObject* self, cv::Args& args) {
    args.none("SimulationKernel.parse");
    py::object result = parse_kernel(self);
    py::object simulator = cv::get_attr(self, simulator_name);
    cv::call_method(simulator.ptr(), analyze_name);
    return result;
}

// ---- ScopeKernel --------------------------------------------------------------------

const cv::Signature scope_init_params("ScopeKernel.__init__", {"_kernel"}, 1, false);

py::object scope_init(PyObject* self, cv::Args& args) {
    auto [parent] = args.bind_n<1>(scope_init_params);
    construct(self, nullptr, nullptr, nullptr, nullptr);
    set(self, field::parent, parent);
    return py::none();
}

const cv::Signature scope_from_kernel_params("from_kernel", {"_kernel"}, 1, false, false);

py::object scope_from_kernel(PyObject* cls, cv::Args& args) {
    auto [parent] = args.bind_n<1>(scope_from_kernel_params);
    py::object scope = cv::check(PyObject_CallOneArg(cls, parent));
    for (const KernelField& f : kernel_fields) {
        if (f.in_scope == InScope::shared) set(scope.ptr(), f.name, get(parent, f.name));
        if (f.in_scope == InScope::renewed) set(scope.ptr(), f.name, f.start());
    }
    return scope;
}

// ---- VALUE_TYPE and the pass-through metaclass ----------------------------------------

const cv::Signature meta_init_params("KelvoKernel.__init__", {"name", "bases", "attrs"}, 3);

py::object meta_init(PyObject* self, cv::Args& args) {
    auto [name, bases, attrs] = args.bind_n<3>(meta_init_params);
    py::object positional = cv::check(PyTuple_Pack(3, name, bases, attrs));
    py::object keywords = args.rest().to_dict();
    cv::check_status(PyType_Type.tp_init(self, positional.ptr(), keywords.ptr()));
    return py::none();
}

// KelvoKernel.__new__(mcls, name, bases, attrs, **kwargs): type.__new__ with the
// same values, bound here so a wrong call is refused with the parameters'
// names.
const cv::Signature meta_new_params("KelvoKernel.__new__", {"mcls", "name", "bases", "attrs"}, 4, true, false);

py::object meta_new(PyObject*, cv::Args& args) {
    auto [metaclass, name, bases, attrs] = args.bind_n<4>(meta_new_params);
    if (!PyType_Check(metaclass) || !PyType_IsSubtype(reinterpret_cast<PyTypeObject*>(metaclass), &PyType_Type))
        cv::type_error("KelvoKernel.__new__(X): X is not a type object");
    py::object positional = cv::check(PyTuple_Pack(3, name, bases, attrs));
    py::object keywords = args.rest().to_dict();
    return cv::check(PyType_Type.tp_new(reinterpret_cast<PyTypeObject*>(metaclass), positional.ptr(),
                                        PyDict_GET_SIZE(keywords.ptr()) ? keywords.ptr() : nullptr));
}

cv::ClassSpec kernel_class(const char* name, std::vector<PyObject*> bases, std::vector<cv::Member> members,
                           const char* doc) {
    cv::ClassSpec class_spec{name, module_name, KelvoKernel, std::move(bases), std::move(members)};
    class_spec.doc = doc;
    return class_spec;
}

}  // namespace

std::vector<cv::Member> object_members() {
    return {
        cv::method<kernel_init, kernel_init_params>("__init__"),
        cv::method<kernel_parse>("parse",
                                 "Clear the kernel, parse its source again and visit it; returns instruction_list."),
        cv::method<kernel_clear>("clear",
                                 "Reset the symbol tables, counters, instruction_list and compile parameters."),
        cv::method<kernel_call, cv::any_arguments>(
            "__call__", "Store new argument values, parse again and return instruction_list."),
        cv::method<kernel_create_scope>("create_scope", "A new ScopeKernel sharing this kernel's tables."),
        cv::readonly<compile_params_getter>("default_compile_params", "A new table of the default compile parameters."),
        cv::readonly<not_implemented>("Simulator", "The timing simulator class."),
        cv::readonly<not_implemented>("simulator", "The timing simulator of this kernel."),
        cv::method<kernel_show>("show", "Show the kernel (does nothing)."),
        cv::method<kernel_repr>("__repr__", "<class name:kernel name>."),
        cv::constant(
            "wrap",
            class_operation<kernel_wrap, kernel_wrap_params>(
                "wrap",
                "wrap(func)\n--\n\nA callable that builds and parses a kernel of this class from func at every call.")),
        cv::constant("form_kernel", class_operation<kernel_form_kernel, kernel_form_kernel_params>(
                                        "form_kernel",
                                        "form_kernel(func_str, args=None, kwargs=None)\n--\n\nBuild a kernel of this "
                                        "class from source text and parse it.")),
        cv::method<kernel_visit, kernel_visit_params>("visit",
                                                      "Call visit_<node class name>, or visit the node's children."),
        cv::constant("max_frame", cv::make_int(16)),
        cv::constant("DefaultError", cv::borrow(KernelParseError)),
        cv::constant("VALUE_TYPE", cv::borrow(VALUE_TYPE)),
    };
}

void define_classes(py::module_& module, std::vector<cv::Member> kernel_members) {
    kernel_members.push_back(cv::constant(
        "_remove_tabs", static_operation<kernel_remove_tabs, kernel_remove_tabs_params>("_remove_tabs", module.ptr())));

    cv::ClassSpec meta{
        "KelvoKernel",
        module_name,
        reinterpret_cast<PyObject*>(&PyType_Type),
        {reinterpret_cast<PyObject*>(&PyType_Type)},
        {cv::constant("__new__",
                      cv::check(PyStaticMethod_New(
                          cv::function<meta_new, meta_new_params>(
                              "__new__", module.ptr(), "Make a kernel class: type.__new__ with the same values.")
                              .ptr()))),
         cv::method<meta_init, meta_init_params>("__init__",
                                                 "__init__($self, /, *args, **kwargs)\n--\n\nHand the class name, "
                                                 "bases and members on to type unchanged.")}};
    meta.owner = &PyType_Type;
    meta.doc = "The metaclass of every kernel class; it hands class creation on unchanged.";
    cv::define(module, KelvoKernel, meta);

    cv::ClassSpec entry{"KernelEntry",
                        module_name,
                        reinterpret_cast<PyObject*>(&PyType_Type),
                        {},
                        {cv::method<entry_init, entry_init_params>("__init__"),
                         cv::method<entry_call, cv::any_arguments>(
                             "__call__", "Build a kernel of the class with these values, parse it and return it.")}};
    entry.qualname = "Kernel.wrap.<entry>";
    KernelEntry.set(cv::make_class(entry));

    cv::define(module, Kernel, kernel_class("Kernel", {lib().node_visitor.ptr()}, std::move(kernel_members),
                                            "A kernel program: its source, symbol tables, IR list and parameters."));

    cv::ClassSpec mixin{
        "SimulateMixin",
        module_name,
        reinterpret_cast<PyObject*>(&PyType_Type),
        {},
        {cv::method<mixin_init, cv::any_arguments>("__init__", "Set the simulator class; every argument is ignored."),
         cv::settable<simulator_class_get, simulator_class_set>("Simulator", "The timing simulator class."),
         cv::readonly<simulator_get>("simulator", "The timing simulator of this kernel."),
         cv::method<mixin_simulator>("_simulator", "The cached simulator of this kernel.")}};
    mixin.doc = "The timing simulator of a kernel, made on demand and cached for the last kernel that asked.";
    cv::define(module, SimulateMixin, mixin);

    cv::define(
        module, SimulationKernel,
        kernel_class("SimulationKernel", {SimulateMixin, Kernel},
                     {cv::method<simulation_init, simulation_init_params>("__init__"),
                      cv::method<simulation_clear>("clear", "Clear the kernel, then reset its simulator."),
                      cv::method<simulation_parse>(
                          "parse", "Clear the kernel, parse its source again and visit it; returns instruction_list.")},
                     "The kernel the decorator `kernel` makes: a Kernel whose timing simulator analyses every parse."));

    cv::define(module, ScopeKernel,
               kernel_class("ScopeKernel", {Kernel},
                            {cv::method<scope_init, scope_init_params>("__init__"),
                             cv::constant("from_kernel", class_operation<scope_from_kernel, scope_from_kernel_params>(
                                                             "from_kernel",
                                                             "from_kernel(_kernel)\n--\n\nA scope of _kernel: shared "
                                                             "symbol tables, its own instruction_list."))},
                            "A sub-kernel that collects the IR of one nested body while sharing its parent's tables."));
}

void define_VALUE_TYPE(py::module_& module) {
    cv::ClassSpec class_spec{"VALUE_TYPE", module_name, reinterpret_cast<PyObject*>(&PyType_Type), {},
                       {cv::constant("REG", cv::make_str("Reg")), cv::constant("INTEGER", cv::make_str("int"))}};
    class_spec.doc = "The value-type names of register expressions and integer literals.";
    cv::define(module, VALUE_TYPE, class_spec);
}

}  // namespace kernel
