// BaseAbi: construction, operand resolution and the protocol of every
// instruction object (iteration, bytes, length, raw).
//
// These members serve instruction objects, made by Abi.parse or by hand and
// by Abi.compile for classes defined in Python. Each reaches the others
// through the object, so whatever a derived class overrides takes effect.
#include "assembler.hpp"
#include "encoders.hpp"
#include "hooks.hpp"
#include "labels.hpp"
#include "operands.hpp"
#include "packing.hpp"
#include "text.hpp"

namespace vorel::assembler {

namespace {

// The names bound by reference are the shared objects in attr. The others (reg_symbol,
// event_symbol, _init and _raw) are made here, so a rename of one of those has to be matched
// wherever else that attribute is read.
const cv::Str reg_symbol_name{"reg_symbol"};
const cv::Str event_symbol_name{"event_symbol"};
const cv::Str& abi_param_name = attr::abi_param;
const cv::Str& line_num_name = attr::line_num;
const cv::Str init_name{"_init"};
const cv::Str& raw_name = attr::raw;
const cv::Str raw_hook_name{"_raw"};
const cv::Str& abi_count_name = attr::abi_count;
const cv::Str& mnemonic_name = attr::mnemonic;
const cv::Str& get_event_id_name = attr::get_event_id;

// The call `hook(*operands, **named)` with the arguments `args` holds: a new
// reference, or NULL with the Python error set.
PyObject* call_with(PyObject* hook, cv::Args& args) {
    // Follows the vectorcall layout: positional values first, then keyword values in the order of
    // the names tuple, with the count covering the positional ones only. For hook(a, b,
    // line_num=3), argv is [a, b, 3], the count is 2 and the names are ("line_num",). argv takes
    // no references of its own, so args and named must outlive the call.
    const cv::Keywords named = args.rest();
    std::vector<PyObject*> argv;
    for (Py_ssize_t i = 0; i < args.positional_count(); ++i) argv.push_back(args.positional(i));
    for (Py_ssize_t k = 0; k < named.size(); ++k) argv.push_back(named.value(k));
    return PyObject_Vectorcall(hook, argv.data(), static_cast<std::size_t>(args.positional_count()), named.names());
}

// For calls whose error may go straight to the caller. call_python_hook uses call_with itself for
// bind, because it has to inspect the pending error first.
py::object forward(PyObject* hook, cv::Args& args) { return cv::check(call_with(hook, args)); }

// A hook written in Python: a binding failure (checked against its signature
// before the call) becomes the operand-count error naming its operands.
void call_python_hook(PyObject* self, PyObject* hook, cv::Args& args) {
    // Looked up on the first call and released on purpose: the static pointer owns its reference
    // for the life of the process and is not dropped during interpreter shutdown.
    static PyObject* signature_of = cv::get_attr(cv::import("inspect").ptr(), cv::Str("signature")).release().ptr();
    PyObject* signature = PyObject_CallOneArg(signature_of, hook);
    if (signature == nullptr) {
        // Callables without a signature are called as they are.
        if (!PyErr_ExceptionMatches(PyExc_ValueError) && !PyErr_ExceptionMatches(PyExc_TypeError))
            throw py::error_already_set();
        // The pending error must go before the hook runs, since Python code must not be called
        // with an exception set.
        PyErr_Clear();
        forward(hook, args);
        return;
    }
    py::object owned_signature = py::reinterpret_steal<py::object>(signature);
    // Signature.bind matches arguments without running the hook. A TypeError from it is therefore
    // a mismatch of arguments, while one raised inside the hook's body comes from the later
    // forward call and reaches the caller unchanged.
    py::object bind = cv::check(PyObject_GetAttrString(signature, "bind"));
    PyObject* bound = call_with(bind.ptr(), args);
    if (bound == nullptr) {
        if (!PyErr_ExceptionMatches(PyExc_TypeError)) throw py::error_already_set();
        PyErr_Clear();
        std::vector<std::string> names;
        py::object parameters = cv::check(PyObject_GetAttrString(signature, "parameters"));
        py::object values = cv::check(PyObject_CallMethod(parameters.ptr(), "values", nullptr));
        py::object iterator = cv::check(PyObject_GetIter(values.ptr()));
        while (PyObject* parameter = PyIter_Next(iterator.ptr())) {
            py::object owned = py::reinterpret_steal<py::object>(parameter);
            // The suffix test works whether or not the enum's text carries a class prefix.
            // "POSITIONAL_OR_KEYWORD" passes because it lacks "VAR_". The hook was read from the
            // instance, so a method's signature has no self: _init(self, target, src, *rest,
            // **named) gives the names target and src.
            const std::string kind = cv::str_of(cv::check(PyObject_GetAttrString(parameter, "kind")).ptr());
            if (kind.ends_with("VAR_POSITIONAL") || kind.ends_with("VAR_KEYWORD")) continue;
            names.push_back(utf8_of(cv::check(PyObject_GetAttrString(parameter, "name")).ptr()));
        }
        // PyIter_Next returns NULL both at the end and on failure; only the error indicator tells
        // them apart.
        if (PyErr_Occurred()) throw py::error_already_set();
        const std::string mnemonic = utf8_of(cv::check(PyObject_Str(cv::get_attr(self, mnemonic_name).ptr())).ptr());
        // Must leave by exception: bound is NULL on this path and the Py_DECREF below needs a real
        // object.
        fail(ObjectSite(self), piece::operand_count(mnemonic, names));
    }
    // Only the success of the binding mattered. The hook is called with the original arguments,
    // not with the BoundArguments object.
    Py_DECREF(bound);
    forward(hook, args);
}

// BaseAbi(*operands, line_num=-1, **named).
py::object base_init(PyObject* self, cv::Args& args) {
    // All four attributes are set before the hook runs, so an _init written in Python can already
    // read self.abi_param, self.line_num and both symbol tables.
    cv::set_attr(self, reg_symbol_name, register_table());
    cv::set_attr(self, event_symbol_name, event_table());
    // PyList_New leaves its slots NULL and PyList_SET_ITEM steals a reference, hence the Py_NewRef
    // for each operand. The list holds the operands as given, before any resolution.
    py::object operands = cv::check(PyList_New(args.positional_count()));
    for (Py_ssize_t i = 0; i < args.positional_count(); ++i)
        PyList_SET_ITEM(operands.ptr(), i, Py_NewRef(args.positional(i)));
    cv::set_attr(self, abi_param_name, operands);
    // Without the keyword, line_num becomes -1. For objects built from a program line,
    // make_instruction sets the attribute again once the constructor has returned, so that value
    // wins over one the hook assigned.
    PyObject* line_num = args.rest().find(line_num_name);
    cv::set_attr(self, line_num_name, line_num ? cv::borrow(line_num) : cv::make_int(-1));

    py::object hook = cv::get_attr(self, init_name);
    // The lookup goes through the instance, so the most derived _init is found. A built-in
    // function object marks a native hook; a method written in Python fails this test and gets the
    // signature check.
    if (PyCFunction_Check(hook.ptr())) {
        forward(hook.ptr(), args);  // the library's hooks report their own binding failures
    } else {
        call_python_hook(self, hook.ptr(), args);
    }
    return py::none();
}

// Reads self.raw, which calls self._raw(), so overriding either one changes iteration. Nothing is
// cached here: each new iteration asks for the field list again. The iterator keeps that list
// alive after the temporary reference is gone.
py::object base_iter(PyObject* self, cv::Args& args) {
    args.none("__iter__");
    return cv::check(PyObject_GetIter(cv::get_attr(self, raw_name).ptr()));
}

// Reads the attribute from the object, so a subclass changes its length by setting abi_count.
// Python also uses __len__ for truth tests: an instance with abi_count 0, such as a plain BaseAbi,
// is false.
py::object base_len(PyObject* self, cv::Args& args) {
    args.none("__len__");
    return cv::get_attr(self, abi_count_name);
}

// The operand as text; any other object is an operand no table holds.
std::string operand_text(PyObject* operand) {
    // A non-string operand goes through str(), so the integer 5 is resolved exactly like the token
    // "5".
    py::object text = PyUnicode_Check(operand) ? cv::borrow(operand) : cv::check(PyObject_Str(operand));
    return utf8_of(text.ptr());
}

// Shared body of the four table look-ups, which differ only in the resolving function and the
// signature. The function is a template argument, so each getter is a distinct instantiation.
template <Num (*Resolve)(const Site&, std::string_view)>
py::object resolver(PyObject* self, cv::Args& args, const cv::Signature& signature) {
    auto [operand] = args.bind_n<1>(signature);
    const NumScope scope;
    // The string made by operand_text lives until the end of this full expression, so the
    // string_view passed to Resolve stays valid. The Num is turned into a Python object while the
    // scope is still open.
    return Resolve(ObjectSite(self), operand_text(operand)).to_python();
}

// Used both to bind the argument and as a template argument in base_members, so it has to be a
// namespace-scope object. The same holds for the other signatures below.
const cv::Signature get_reg_id_params("get_reg_id", {"reg_tag"}, 1, false);

py::object get_reg_id(PyObject* self, cv::Args& args) {
    return resolver<resolve_register>(self, args, get_reg_id_params);
}

const cv::Signature get_cache_addr_params("get_cache_addr", {"addr_tag"}, 1, false);

py::object get_cache_addr(PyObject* self, cv::Args& args) {
    return resolver<resolve_cache>(self, args, get_cache_addr_params);
}

const cv::Signature get_abi_addr_params("get_abi_addr", {"addr_tag"}, 1, false);

py::object get_abi_addr(PyObject* self, cv::Args& args) {
    return resolver<resolve_target>(self, args, get_abi_addr_params);
}

const cv::Signature get_event_id_params("get_event_id", {"event_syx"}, 1, false);

py::object get_event_id(PyObject* self, cv::Args& args) {
    return resolver<resolve_event>(self, args, get_event_id_params);
}

// An event expression goes to the object's own get_event_id.
const cv::Signature get_real_value_params("get_real_value", {"value_tag"}, 1, false);

// The text only decides the route. "!x" is passed on whole, mark included, as the original object,
// so a subclass's get_event_id sees what the caller gave; "12" goes to resolve_number.
py::object get_real_value(PyObject* self, cv::Args& args) {
    auto [operand] = args.bind_n<1>(get_real_value_params);
    const std::string text = operand_text(operand);
    if (text.starts_with('!')) return cv::check(PyObject_CallMethodOneArg(self, get_event_id_name.get(), operand));
    // Opened only on the numeric path, after the branch that may run Python code.
    const NumScope scope;
    return resolve_number(ObjectSite(self), text).to_python();
}

py::object raw(PyObject* self) { return cv::call_method(self, raw_hook_name); }

}  // namespace

// Works on its own copy, so the description is replaced for BaseAbi alone; the bytes members that
// classes.cpp gives to derived classes keep the one bytes_member supplies.
cv::Member documented(cv::Member member, const char* doc) {
    member.doc = doc;
    return member;
}

// Used by members_of for the root row only. The hook, encoder and image chosen here must stay
// those of that row, which a static_assert in classes.cpp pins down on the table's side.
std::vector<cv::Member> base_members() {
    // Derived classes leave out abi_count and bytes_fmt when their row equals its base's, and then
    // inherit these values. The 0 and "iBBBB" must therefore agree with the root row's words and
    // format. One "iBBBB" group is 4 + 4 * 1 = 8 bytes, a single instruction word.
    return {
        cv::constant("mnemonic", cv::make_str("none")),
        cv::constant("abi_count", cv::make_int(0)),
        cv::constant("bytes_fmt", cv::make_str("iBBBB")),
        cv::method<base_init, cv::any_arguments>(
            "__init__",
            "(*operands, line_num=-1, **named)\n--\n\n"
            "An instruction of the class's mnemonic with the operand tokens of one "
            "program line; line_num is the line's index."),
        init_member(Hook::base),
        cv::method<base_iter>("__iter__", "Iterate over the field list (raw)."),
        documented(bytes_member(Image::little_endian),
                   "The instruction words: the field list packed with bytes_fmt, 8 little-endian bytes a word."),
        cv::method<base_len>("__len__", "The number of instruction words (abi_count)."),
        cv::method<get_reg_id, get_reg_id_params>("get_reg_id",
                                                  "The register number of a register operand such as \"%A3\"."),
        cv::method<get_real_value, get_real_value_params>(
            "get_real_value", "The integer value of a value operand (an event expression \"!...\" as get_event_id)."),
        cv::method<get_cache_addr, get_cache_addr_params>("get_cache_addr",
                                                          "The data-cache address of an address operand."),
        cv::method<get_abi_addr, get_abi_addr_params>("get_abi_addr",
                                                      "The word address of a jump target: a label or \"$N\"."),
        cv::method<get_event_id, get_event_id_params>("get_event_id", "The event number of an event operand."),
        cv::readonly<raw>("raw", "The field list the encoder makes of the resolved operands."),
        raw_member(Encoder::base),
    };
}

}  // namespace vorel::assembler
