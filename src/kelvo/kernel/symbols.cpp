// Symbol tables and declarations: annotations name a type, and the type
// decides the table a declared name is filed in, whether a register is
// allocated (with its initial move) and whether the value joins the program
// where it is declared. Also the value-type questions that the statement
// lowering asks about plain assignments.
#include "kernel.hpp"

namespace kernel {

namespace {

// The names these methods use to reach each other. The wrappers at the end of the namespace pass
// them to call(), which runs the native entry directly while own_method finds it unshadowed and
// otherwise looks the attribute up on the object, so an override in a Python subclass takes
// effect. Each must match the string its method is registered under in symbol_members.
const cv::Str get_annotation_type_name{"_get_annotation_type"};
const cv::Str set_variable_symbol_name{"_set_variable_symbol"};
const cv::Str is_repeat_symbol_name{"_is_repeat_symbol"};
const cv::Str get_value_type_name{"_get_value_type"};
const cv::Str get_binop_type_name{"_get_binop_type"};
const cv::Str class_name{"__name__"};

// Type names: the type tags' own words and the host's type names.
namespace type_name {
const cv::Str Frame{"Frame"}, TrgConf{"TrgConf"}, Envelope{"Envelope"}, Waveform{"Waveform"}, Freqlist{"Freqlist"},
    Demodulation{"Demodulation"}, ArbWave{"ArbWave"}, Var{"Var"}, Int{"Int"}, Reg{"Reg"}, ndarray{"ndarray"},
    int_{"int"}, float_{"float"}, dict{"dict"}, list{"list"}, tuple{"tuple"};
}

// A register is filed under two names: one called "r" is also found as "feedbackchnl_r".
const cv::Str feedback_prefix{"feedbackchnl_"};

// The type can be any Python object, since an override of _get_annotation_type may return what it
// likes. A str is compared by its text, anything else by Python's ==, and an exception from that
// comparison is passed on.
bool equals(PyObject* type, const cv::Str& name) {
    if (PyUnicode_Check(type)) return cv::same_name(type, name);
    return cv::check_status(PyObject_RichCompareBool(type, name.get(), Py_EQ)) == 1;
}

py::object feedback_key(PyObject* name) {
    return cv::check(PyUnicode_Concat(feedback_prefix.get(), name));
}

// ---- Annotations ------------------------------------------------------------------

const cv::Signature get_annotation_type_params("Kernel._get_annotation_type", {"node"}, 1, false);

// Reduces an annotation to its last word. An attribute pkg.Frame gives "Frame", a string gives the
// part after its last dot, and a subscripted name such as list[int] gives "list". Every other form
// falls through to parse_error, as does a missing annotation.
py::object get_annotation_type(PyObject* self, cv::Args& args) {
    auto [n] = args.bind_n<1>(get_annotation_type_params);
    py::object annotation = optional_field(n, node::annotation);
    if (annotation && !annotation.is_none()) {
        PyObject* a = annotation.ptr();
        if (is_kind(a, lib().Attribute)) return field_of(a, node::attr);
        if (is_kind(a, lib().Constant)) {
            py::object text = field_of(a, node::value);
            if (PyUnicode_Check(text.ptr())) {
                // The search runs backwards, so the last dot counts: in "a.b.Frame" it is found at
                // 3 and the text from 4 on is "Frame". A result of -1 means no dot, and the whole
                // text is the type name; -2 means a Python error is set.
                const Py_ssize_t at = PyUnicode_FindChar(text.ptr(), '.', 0, PyUnicode_GET_LENGTH(text.ptr()), -1);
                if (at == -2) throw py::error_already_set();
                if (at < 0) return text;
                return cv::check(PyUnicode_Substring(text.ptr(), at + 1, PyUnicode_GET_LENGTH(text.ptr())));
            }
        }
        if (is_kind(a, lib().Subscript)) {
            py::object subscripted = field_of(a, node::value);
            // Only a plain name under the subscript is accepted. For np.ndarray[int] the
            // subscripted part is an attribute, name_id comes back empty, and the annotation is
            // refused below.
            if (py::object id = name_id(subscripted.ptr())) return id;
        }
    }
    parse_error(self, n, "Unallowed variable declaration");
}

// ---- Filing ---------------------------------------------------------------------------

// Types whose declared value joins the program where it is declared.
bool appends_value(PyObject* type) {
    // These six are the types whose rule in set_variable_symbol has append set, and the two lists
    // must be kept in step. Envelope is left out because its value joins the program only when it
    // is an IR object, so it may be declared without one.
    for (const cv::Str* name : {&type_name::Frame, &type_name::TrgConf, &type_name::Waveform, &type_name::Freqlist,
                                &type_name::Demodulation, &type_name::ArbWave})
        if (equals(type, *name)) return true;
    return false;
}

static_assert(register_count == 8, "the refusal of a ninth register names eight");

// A register takes the next free number, of the eight; its initial value
// is the operand of a movi.
void file_register(PyObject* self, PyObject* value, PyObject* n, PyObject* name) {
    // register_idx is the number of the next register. Both it and the initial value are checked
    // before the first store, so a refused declaration leaves the table, the program and the
    // counter as they were. After eight registers the index is 8, which is above register_count -
    // 1 and is refused.
    py::object index = get(self, field::register_idx);
    const std::string what = "Register \"" + cv::str_of(name) + "\"";
    if (!field_integer(index.ptr(), 0, register_count - 1))
        parse_error(self, n, what + " would be register %A" + cv::str_of(index.ptr()) +
                                 ": a kernel has eight registers, %A0 to %A7");
    if (!field_integer(value, word_low, word_high))
        parse_error(self, n,
                    what + " takes " + integer_range(word_low, word_high) + " as its value, not " + shown(value));
    store(self, field::register_symbol, name, index.ptr());
    // Both keys hold the same number. As the second key sits in register_symbol too, a later
    // declaration of that prefixed name counts as a repeat.
    store(self, field::register_symbol, feedback_key(name).ptr(), index.ptr());
    PyObject* argv[] = {index.ptr(), value};
    py::object move = cv::check(PyObject_Vectorcall(ir::IRMov, argv, 2, nullptr));
    py::object line = optional_field(n, node::lineno);
    if (line) set(move.ptr(), ir_field::line, line);
    append(self, move.ptr());
    // The number advances last, after the movi is in the program, so an exception before this
    // point leaves register_idx unchanged. A register filed as 2 leaves 3 for the next.
    py::object one = cv::make_int(1);
    set(self, field::register_idx, cv::check(PyNumber_Add(index.ptr(), one.ptr())));
}

const cv::Signature set_variable_symbol_params("Kernel._set_variable_symbol", {"_type", "ins", "node", "sym"}, 4,
                                               false);

// Files one name by trying the rule table, then Reg, then the host type names, and refuses a type
// that matches none. There is no check for duplicates here; visit_ann_assign makes it before
// calling.
py::object set_variable_symbol(PyObject* self, cv::Args& args) {
    auto [type, value, n, name] = args.bind_n<4>(set_variable_symbol_params);
    using namespace type_name;
    // The members are references to the namespace constants, not copies. The tests on &rule.type
    // below rely on this to tell which row matched without comparing text again.
    struct Rule {
        const cv::Str& type;
        const cv::Str& table;
        bool append;
    };
    // Compared in this order; the first equal name applies.
    const Rule rules[] = {
        {Frame, field::frame_symbol, true},           {TrgConf, field::register_symbol, true},
        {Envelope, field::envelope_symbol, false},    {Waveform, field::waveform_symbol, true},
        {Freqlist, field::freq_list_symbol, true},    {Demodulation, field::demodulation_symbol, true},
        {ArbWave, field::var_symbol, true},           {Var, field::var_symbol, false},
        {Int, field::register_symbol, false},
    };
    // Entries of register_symbol are not all register numbers: TrgConf and Int file the value
    // itself there, while file_register files the number. Code that reads the table must allow for
    // both.
    for (const Rule& rule : rules) {
        if (!equals(type, rule.type)) continue;
        // What joins the program must be an instruction or data object:
        // the later stages would refuse anything else, with no line to show.
        if (rule.append && !is_ir(value))
            parse_error(self, n, "Unallowed variable declaration: a " + cv::str_of(type) + " is an IR object, not " +
                                     Py_TYPE(value)->tp_name + " " + shown(value));
        if (&rule.type == &ArbWave) {
            append(self, value);  // the table entry comes after the append
            store(self, rule.table, name, value);
            return py::none();
        }
        // Here the entry comes before the append. An Envelope that is not an IR object is filed
        // without joining the program, and Var and Int values are never appended.
        store(self, rule.table, name, value);
        if (rule.append || (&rule.type == &Envelope && is_ir(value))) append(self, value);
        return py::none();
    }
    // Reg stands outside the rules because its table entry is the allocated number, and the
    // declared value goes into the movi instead.
    if (equals(type, Reg)) {
        file_register(self, value, n, name);
        return py::none();
    }
    // Host values are filed as they are, beside the Var and ArbWave entries, and add nothing to
    // the program.
    for (const cv::Str* host : {&ndarray, &int_, &float_, &dict, &list, &tuple}) {
        if (equals(type, *host)) {
            store(self, field::var_symbol, name, value);
            return py::none();
        }
    }
    parse_error(self, n, "Unknown variable type " + cv::str_of(type));
}

const cv::Signature is_repeat_symbol_params("Kernel._is_repeat_symbol", {"name"}, 1, false);

// Stops at the first table that holds the name. ArbWave and host-typed names are found through
// var_symbol; TrgConf, Int and Reg names through register_symbol.
py::object is_repeat_symbol(PyObject* self, cv::Args& args) {
    auto [name] = args.bind_n<1>(is_repeat_symbol_params);
    for (const cv::Str* table :
         {&field::var_symbol, &field::envelope_symbol, &field::frame_symbol, &field::register_symbol})
        if (contains(self, *table, name)) return cv::make_bool(true);
    return cv::make_bool(false);
}

// ---- Declarations ---------------------------------------------------------------------

const cv::Signature visit_ann_assign_params("Kernel.visit_AnnAssign", {"node"}, 1, false);

// The order matters: the target must be a plain name, then the name must be new, and only then are
// the annotation and initializer looked at. A repeated declaration is thus refused before its
// initializer is processed.
py::object visit_ann_assign(PyObject* self, cv::Args& args) {
    auto [statement] = args.bind_n<1>(visit_ann_assign_params);
    py::object target = field_of(statement, node::target);
    py::object name_ref = name_id(target.ptr());
    // A target such as a.b or a[0] has no name to file. Its source text goes into the message, or
    // nothing when line_source gives None.
    if (!name_ref) {
        py::object text = line_source(self, target.ptr());
        parse_error(self, statement,
                    "Unallowed variable declaration xxx " + (text.is_none() ? std::string() : cv::str_of(text.ptr())));
    }
    PyObject* name = name_ref.ptr();
    py::object repeated = call(self, is_repeat_symbol_name, {name});
    // An override may return any object, so the answer is taken by its truth value, and an
    // exception raised while testing it is passed on.
    if (cv::check_status(PyObject_IsTrue(repeated.ptr())) == 1)
        parse_error(self, statement, "Variable \"" + cv::str_of(name) + "\" has been defined");
    py::object type = annotation_type(self, statement);
    py::object initializer = field_of(statement, node::value);
    py::object value;
    if (initializer.is_none()) {
        // A value that joins the program cannot be the parser's flag.
        if (appends_value(type.ptr())) parse_error(self, statement, "Unallowed variable declaration");
        // With no initializer the node's simple flag becomes the value: x: "Var" files 1, and (x):
        // "Var" files 0. For a Reg the flag becomes the operand of the movi.
        value = field_of(statement, node::simple);
    } else {
        value = initial_value(self, initializer.ptr(), statement);
    }
    file_symbol(self, type.ptr(), value.ptr(), statement, name);
    return py::none();
}

const cv::Signature visit_constant_params("Kernel.visit_Constant", {"node"}, 1, false);

py::object visit_constant(PyObject*, cv::Args& args) {
    auto [n] = args.bind_n<1>(visit_constant_params);
    return field_of(n, node::value);
}

// ---- Value types of plain assignments --------------------------------------------------

const cv::Signature get_value_type_params("Kernel._get_value_type", {"node"}, 1, false);

// Answers with a type name, or with None when a call or a name does not settle the type. Callers
// must handle None as well as the refusals.
py::object get_value_type(PyObject* self, cv::Args& args) {
    auto [assignment] = args.bind_n<1>(get_value_type_params);
    py::object value = field_of(assignment, node::value);
    PyObject* v = value.ptr();
    if (is_kind(v, lib().Call)) {
        py::object callee = field_of(v, node::func);
        // Both pkg.Frame(...) and Frame(...) give "Frame". A callee that is neither attribute nor
        // name, as in f()(), gives None.
        if (is_kind(callee.ptr(), lib().Attribute)) return field_of(callee.ptr(), node::attr);
        if (py::object id = name_id(callee.ptr())) return id;
        return py::none();
    }
    if (is_kind(v, lib().BinOp)) {
        py::object targets = field_of(assignment, node::targets);
        // Only the first target is examined, so in a = b = r + 1 the name a must be in
        // register_symbol. This is required whatever the operands are, even when binop_type would
        // answer Var.
        py::object first = cv::check(PySequence_GetItem(targets.ptr(), 0));
        py::object target = name_id(first.ptr());
        if (!target || !contains(self, field::register_symbol, target.ptr()))
            parse_error(self, assignment, "Unallowed register func to immediate ");
        return binop_type(self, v);
    }
    // The register table is asked first. Names declared as TrgConf or Int are filed there too, so
    // they also answer Reg; a name in neither table gives None.
    if (py::object id = name_id(v)) {
        if (contains(self, field::register_symbol, id.ptr())) return cv::borrow(type_name::Reg.get());
        if (contains(self, field::var_symbol, id.ptr())) return cv::borrow(type_name::Var.get());
        return py::none();
    }
    if (is_kind(v, lib().Constant)) {
        py::object constant = field_of(v, node::value);
        // The name of the constant's Python class: 3 gives "int", 1.5 gives "float", None gives
        // "NoneType".
        return cv::get_attr(reinterpret_cast<PyObject*>(Py_TYPE(constant.ptr())), class_name);
    }
    parse_error(self, assignment, "Unallowed variable declaration");
}

// Recurses through binop_type for nested operations, so one register anywhere in the tree of
// binary operations is enough. Operands of other kinds, such as constants or calls, count as no
// register.
bool register_operand(PyObject* self, PyObject* operand) {
    if (py::object id = name_id(operand)) return contains(self, field::register_symbol, id.ptr());
    if (is_kind(operand, lib().BinOp)) {
        py::object type = binop_type(self, operand);
        return equals(type.ptr(), type_name::Reg);
    }
    return false;
}

const cv::Signature get_binop_type_params("Kernel._get_binop_type", {"node"}, 1, false);

// For a + (r + 1) with r a register, the left side is false, the right side recurses and finds r,
// and the result is Reg. Both sides are worked out even when the left already decides, so an error
// in the right operand still surfaces.
py::object get_binop_type(PyObject* self, cv::Args& args) {
    auto [operation] = args.bind_n<1>(get_binop_type_params);
    const bool left = register_operand(self, field_of(operation, node::left).ptr());
    const bool right = register_operand(self, field_of(operation, node::right).ptr());
    return cv::borrow((left || right) ? type_name::Reg.get() : type_name::Var.get());
}

const cv::Signature get_compare_type_params("Kernel._get_compare_type", {"node"}, 1, false);

// Returns the node's own ops list, so a < b < c gives two operators. A statement without a test,
// or with one that is not a comparison, as in "if x:", is refused.
py::object get_compare_type(PyObject* self, cv::Args& args) {
    auto [n] = args.bind_n<1>(get_compare_type_params);
    py::object test = optional_field(n, node::test);
    if (!test || !is_kind(test.ptr(), lib().Compare)) parse_error(self, n, "Unallowed variable declaration");
    return field_of(test.ptr(), node::ops);
}

}  // namespace

// C++ callers should use these wrappers rather than the functions above, which would bypass
// overrides. Each goes through call(), where call_own counts the recursion depth for deeply nested
// expressions.
py::object annotation_type(PyObject* self, PyObject* n) { return call(self, get_annotation_type_name, {n}); }
py::object value_type(PyObject* self, PyObject* n) { return call(self, get_value_type_name, {n}); }
py::object binop_type(PyObject* self, PyObject* n) { return call(self, get_binop_type_name, {n}); }

// The arguments must stay in the order of set_variable_symbol_params: type, value, node, name. The
// method's result is dropped; failure shows only as an exception.
void file_symbol(PyObject* self, PyObject* type, PyObject* value, PyObject* n, PyObject* name) {
    call(self, set_variable_symbol_name, {type, value, n, name});
}

// The visit_ names must be "visit_" plus the node's class name, since handler_name builds the
// lookup that way.
std::vector<cv::Member> symbol_members() {
    return {cv::method<visit_ann_assign, visit_ann_assign_params>("visit_AnnAssign", "File an annotated declaration."),
            cv::method<get_annotation_type, get_annotation_type_params>("_get_annotation_type",
                                                                        "The type name an annotation gives."),
            cv::method<set_variable_symbol, set_variable_symbol_params>("_set_variable_symbol",
                                                                        "File a declared name by its type name."),
            cv::method<is_repeat_symbol, is_repeat_symbol_params>("_is_repeat_symbol",
                                                                  "Whether the name is declared already."),
            cv::method<get_value_type, get_value_type_params>("_get_value_type",
                                                              "The value type of a plain assignment's value."),
            cv::method<get_binop_type, get_binop_type_params>("_get_binop_type",
                                                              "Reg when an operand is a register, else Var."),
            cv::method<get_compare_type, get_compare_type_params>("_get_compare_type",
                                                                  "The comparison operators of a statement's test."),
            cv::method<visit_constant, visit_constant_params>("visit_Constant", "The constant's value.")};
}

}  // namespace kernel
