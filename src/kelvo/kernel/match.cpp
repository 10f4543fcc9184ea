// The match statement on one variable.
//
// On a compile-time variable the match is decided while compiling: the
// first value case equal to the variable's value (else the wildcard) is
// lowered in place, and nothing of the match itself is emitted.
//
// On a register it is a run-time case table:
//     case headers ("csei" value -> case marker) | default headers
//     | IRMatch ("jsw" on the register)
//     | per case: case marker | body | case-end jump (-> end marker)
//     | end marker
// A header and its case marker share one tag, which the translator resolves
// to the first instruction after the marker. The default headers fill every
// value from 0 to the next power of two above the largest case value that no
// case configures; they lead to the wildcard's body, or to the end marker
// when the match has no wildcard. Each case body is lowered in a scope of
// its own, in the same guard as a run-time if branch.
#include "lowering.hpp"

namespace kernel {

namespace {

const cv::Str compile_time_match_name{"_compile_time_match"};
const cv::Str runtime_match_name{"_runtime_match"};
const cv::Str max_by_highest_bit_name{"max_by_highest_bit"};
const cv::Str IRMatchHeader{"IRMatchHeader"};
const cv::Str IRMatch{"IRMatch"};
const cv::Str IRCaseEndJump{"IRCaseEndJump"};
const cv::Str bit_length_name{"bit_length"};

constexpr long largest_case_value = 65535;
// Default sets beyond this many bits are refused by max_by_highest_bit:
// they would hold millions of values.
constexpr long largest_bit_length = 24;

// A pattern class of the host's syntax tree, kept for the process.
PyObject* pattern_class(const char* name) {
    return cv::check(PyObject_GetAttrString(lib().ast.ptr(), name)).release().ptr();
}

bool is_wildcard(PyObject* pattern) {
    static PyObject* MatchAs = pattern_class("MatchAs");
    if (Py_TYPE(pattern) != reinterpret_cast<PyTypeObject*>(MatchAs)) return false;
    return field_of(pattern, node::name).is_none() && field_of(pattern, node::pattern).is_none();
}

bool is_value_pattern(PyObject* pattern) {
    static PyObject* MatchValue = pattern_class("MatchValue");
    return cv::is_instance(pattern, MatchValue);
}

// Guards are never evaluated: a guarded case is refused rather than taken
// or passed over on its value alone.
void refuse_guards(PyObject* self, PyObject* cases) {
    for (Py_ssize_t i = 0; i < PyList_GET_SIZE(cases); ++i) {
        py::object guard = field_of(PyList_GET_ITEM(cases, i), node::guard);
        if (!guard.is_none()) parse_error(self, guard.ptr(), "Unallowed match guard: case guards are not evaluated");
    }
}

// The value a value pattern stands for: visited when the kernel has an
// operation for its kind, otherwise evaluated with the compile-time
// variables (a negative number, a dotted name).
py::object case_value(PyObject* self, PyObject* pattern) {
    py::object value_node = field_of(pattern, node::value);
    return initial_value(self, value_node.ptr(), pattern);
}

bool equal(PyObject* self, PyObject* at, PyObject* a, PyObject* b) {
    const int result = PyObject_RichCompareBool(a, b, Py_EQ);
    if (result >= 0) return result == 1;
    py::error_already_set error;
    if (!error.matches(PyExc_Exception)) throw error;
    parse_error(self, at, "Function Parse Error, " + cv::str_of(error.value().ptr()));
}

py::object subject_name(PyObject* self, PyObject* statement) {
    py::object subject = field_of(statement, node::subject);
    py::object name = name_id(subject.ptr());
    if (!name) parse_error(self, statement, "Match subject must be a variable name");
    return name;
}

const cv::Signature visit_match_params("Kernel.visit_Match", {"node"}, 1, false);

py::object visit_match(PyObject* self, cv::Args& args) {
    auto [statement] = args.bind_n<1>(visit_match_params);
    py::object name = subject_name(self, statement);
    if (has_key(self, field::var_symbol, name.ptr())) {
        call(self, compile_time_match_name, {statement});
        return py::none();
    }
    if (has_key(self, field::register_symbol, name.ptr())) {
        if (!register_index(self, name.ptr()))
            parse_error(self, statement, "Match subject \"" + cv::str_of(name.ptr()) + "\" is not a register");
        call(self, runtime_match_name, {statement});
        return py::none();
    }
    parse_error(self, statement, "Match subject \"" + cv::str_of(name.ptr()) + "\" is not defined");
}

const cv::Signature compile_time_match_params("Kernel._compile_time_match", {"node"}, 1, false);

py::object compile_time_match(PyObject* self, cv::Args& args) {
    auto [statement] = args.bind_n<1>(compile_time_match_params);
    py::object name = subject_name(self, statement);
    py::object symbols = get(self, field::var_symbol);
    py::object subject_value = cv::check(PyObject_GetItem(symbols.ptr(), name.ptr()));
    py::object cases = statements(statement, node::cases);
    refuse_guards(self, cases.ptr());
    PyObject* fallback = nullptr;  // the last wildcard case
    for (Py_ssize_t i = 0; i < PyList_GET_SIZE(cases.ptr()); ++i) {
        PyObject* match_case = PyList_GET_ITEM(cases.ptr(), i);
        py::object pattern = field_of(match_case, node::pattern);
        if (is_wildcard(pattern.ptr())) {
            fallback = match_case;
            continue;
        }
        if (!is_value_pattern(pattern.ptr())) continue;
        py::object value = case_value(self, pattern.ptr());
        if (equal(self, pattern.ptr(), subject_value.ptr(), value.ptr())) {
            visit_all(self, field_of(match_case, node::body).ptr());
            return py::none();
        }
    }
    if (fallback != nullptr) visit_all(self, field_of(fallback, node::body).ptr());
    return py::none();
}

// ---- The run-time case table ----------------------------------------------------------

struct CaseTable {
    py::object headers = cv::check(PyList_New(0));
    py::object bodies = cv::check(PyList_New(0));
    py::object configured = cv::check(PyList_New(0));
    py::object largest = cv::make_int(0);
    py::object end_marker;
    py::object default_tag;  // where the default headers lead
};

// A value the case table can hold, refused at the pattern otherwise.
py::object table_value(PyObject* self, PyObject* pattern) {
    py::object value = case_value(self, pattern);
    if (!PyLong_Check(value.ptr()) || !field_integer(value.ptr(), 0, largest_case_value))
        parse_error(self, pattern,
                    "Run-time case values must be integers from 0 to " + std::to_string(largest_case_value) + ", not " +
                        shown(value.ptr()));
    return value;
}

// One case body in a scope of its own, behind a marker carrying `tag` (its
// own when NULL), and closed by the jump to the end of the match. Returns
// the marker's tag.
py::object lower_case(PyObject* self, CaseTable& table, PyObject* match_case, PyObject* pattern, PyObject* tag) {
    py::object scope = create_scope(self);
    py::object marker = new_marker(self);
    if (tag != nullptr) set_tag(marker.ptr(), tag);
    append(scope.ptr(), marker.ptr());
    py::object body = statements(match_case, node::body);
    visit_all_guarded(scope.ptr(), body.ptr());
    flow_back(self, scope.ptr());
    py::object lowered = get(scope.ptr(), field::instruction_list);
    if (ir_count(scope.ptr()) < 2)
        parse_error(self, pattern, "Empty case body: the case lowers to no instruction");
    cv::check_status(PyList_SetSlice(table.bodies.ptr(), PY_SSIZE_T_MAX, PY_SSIZE_T_MAX, lowered.ptr()));
    py::object end_jump = construct(IRCaseEndJump, {}, {{&ir_field::placeholder, table.end_marker.ptr()}});
    set(end_jump.ptr(), ir_field::kernel, self);
    cv::check_status(PyList_Append(table.bodies.ptr(), end_jump.ptr()));
    return tag_of(marker.ptr());
}

void add_value_case(PyObject* self, CaseTable& table, PyObject* match_case, PyObject* pattern) {
    py::object value = table_value(self, pattern);
    if (cv::check_status(PyObject_RichCompareBool(value.ptr(), table.largest.ptr(), Py_GT)) == 1) table.largest = value;
    cv::check_status(PyList_Append(table.configured.ptr(), value.ptr()));
    py::object header = construct(IRMatchHeader, {value.ptr()});
    set(header.ptr(), ir_field::kernel, self);
    cv::check_status(PyList_Append(table.headers.ptr(), header.ptr()));
    lower_case(self, table, match_case, pattern, tag_of(header.ptr()).ptr());
}

// The default values in ascending order: those of max_by_highest_bit, and
// 0 when no case configures it.
py::object default_values(PyObject* self, const CaseTable& table) {
    py::object defaults = call(self, max_by_highest_bit_name, {table.largest.ptr(), table.configured.ptr()});
    py::object values = cv::check(PySequence_List(defaults.ptr()));
    py::object zero = cv::make_int(0);
    if (cv::check_status(PySequence_Contains(table.configured.ptr(), zero.ptr())) == 0 &&
        cv::check_status(PySequence_Contains(values.ptr(), zero.ptr())) == 0)
        cv::check_status(PyList_Append(values.ptr(), zero.ptr()));
    cv::check_status(PyList_Sort(values.ptr()));
    return values;
}

const cv::Signature runtime_match_params("Kernel._runtime_match", {"node"}, 1, false);

py::object runtime_match(PyObject* self, cv::Args& args) {
    auto [statement] = args.bind_n<1>(runtime_match_params);
    py::object name = subject_name(self, statement);
    py::object symbols = get(self, field::register_symbol);
    py::object index = cv::check(PyObject_GetItem(symbols.ptr(), name.ptr()));
    py::object cases = statements(statement, node::cases);
    refuse_guards(self, cases.ptr());

    CaseTable table;
    table.end_marker = new_marker(self);
    table.default_tag = tag_of(table.end_marker.ptr());
    bool has_wildcard = false;
    for (Py_ssize_t i = 0; i < PyList_GET_SIZE(cases.ptr()); ++i) {
        PyObject* match_case = PyList_GET_ITEM(cases.ptr(), i);
        py::object pattern = field_of(match_case, node::pattern);
        if (is_wildcard(pattern.ptr())) {
            if (has_wildcard) parse_error(self, pattern.ptr(), "A run-time match takes one wildcard case");
            has_wildcard = true;
            table.default_tag = lower_case(self, table, match_case, pattern.ptr(), nullptr);
            continue;
        }
        if (is_value_pattern(pattern.ptr())) add_value_case(self, table, match_case, pattern.ptr());
    }

    py::object values = default_values(self, table);
    for (Py_ssize_t i = 0; i < PyList_GET_SIZE(values.ptr()); ++i) {
        py::object header = construct(IRMatchHeader, {PyList_GET_ITEM(values.ptr(), i)});
        set(header.ptr(), ir_field::kernel, self);
        set_tag(header.ptr(), table.default_tag.ptr());
        cv::check_status(PyList_Append(table.headers.ptr(), header.ptr()));
    }
    py::object dispatch = construct(IRMatch, {index.ptr()});
    cv::check_status(PyList_Append(table.headers.ptr(), dispatch.ptr()));
    cv::check_status(PyList_SetSlice(table.headers.ptr(), PY_SSIZE_T_MAX, PY_SSIZE_T_MAX, table.bodies.ptr()));
    cv::check_status(PyList_Append(table.headers.ptr(), table.end_marker.ptr()));
    extend(self, table.headers.ptr());
    return py::none();
}

// ---- max_by_highest_bit -----------------------------------------------------------------

[[noreturn]] void argument_type_error(const char* argument, const char* expected, PyObject* given) {
    cv::type_error(std::string("max_by_highest_bit() argument '") + argument + "' must be " + expected + ", not " +
                   Py_TYPE(given)->tp_name);
}

py::object as_integer(PyObject* n) {
    if (PyLong_Check(n)) return cv::borrow(n);
    if (!PyNumber_Check(n) || PyComplex_Check(n)) argument_type_error("n", "int", n);
    return cv::check(PyNumber_Long(n));  // a float is truncated toward zero
}

const cv::Signature max_by_highest_bit_params("Kernel.max_by_highest_bit", {"n", "configed_case_value"}, 2, false);

py::object max_by_highest_bit(PyObject*, cv::Args& args) {
    auto [n, configured] = args.bind_n<2>(max_by_highest_bit_params);
    py::object number = as_integer(n);
    if (!PyList_Check(configured)) argument_type_error("configed_case_value", "list", configured);
    py::object bits_object = cv::call_method(number.ptr(), bit_length_name);
    const long bits = PyLong_AsLong(bits_object.ptr());
    if (bits == -1 && PyErr_Occurred()) throw py::error_already_set();
    if (bits > largest_bit_length)
        cv::raise(PyExc_OverflowError, "max_by_highest_bit() argument 'n' has " + std::to_string(bits) +
                                           " bits: its default set would hold 2**" + std::to_string(bits) +
                                           " - 1 values");
    py::object result = cv::check(PySet_New(nullptr));
    const long end = 1L << bits;
    for (long value = 1; value < end; ++value) {
        py::object item = cv::make_int(value);
        cv::check_status(PySet_Add(result.ptr(), item.ptr()));
    }
    py::object snapshot = cv::check(PySequence_List(configured));
    for (Py_ssize_t i = 0; i < PyList_GET_SIZE(snapshot.ptr()); ++i) {
        if (PySet_Discard(result.ptr(), PyList_GET_ITEM(snapshot.ptr(), i)) >= 0) continue;
        // An unhashable value equals none of the integers.
        if (!PyErr_ExceptionMatches(PyExc_TypeError)) throw py::error_already_set();
        PyErr_Clear();
    }
    return result;
}

}  // namespace

std::vector<cv::Member> match_members() {
    return {
        cv::method<visit_match, visit_match_params>(
            "visit_Match", "Lower a match statement: chosen at compile time, or a run-time case table on a register."),
        cv::method<compile_time_match, compile_time_match_params>("_compile_time_match"),
        cv::method<runtime_match, runtime_match_params>("_runtime_match"),
        cv::method<max_by_highest_bit, max_by_highest_bit_params>(
            "max_by_highest_bit",
            "The values from 1 to 2**n.bit_length() - 1 that configed_case_value does not hold.")};
}

}  // namespace kernel
