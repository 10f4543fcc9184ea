// Helpers shared by the statement lowering: IR objects and markers, the
// visiting kernel's list and tables, statement bodies with their break
// guard, and the tests of if and while statements.
#include "lowering.hpp"

namespace kernel {

namespace {

// Attribute read from a caught break signal in visit_all_guarded, so that the error can point at
// the break itself.
const cv::Str break_node{"node"};

// A comparison that raises leaves through check_status as an exception, so false means "not
// greater" and never "failed".
bool greater(PyObject* a, PyObject* b) { return cv::check_status(PyObject_RichCompareBool(a, b, Py_GT)) == 1; }

// A host failure of compile-time evaluation becomes a compile error at `n`,
// worded as the front end words its evaluation failures.
template <class Body>
py::object evaluated(PyObject* self, PyObject* n, Body&& body) {
    // The body must do its Python work inside this call: only what it raises here is reworded. The
    // result is returned untouched on success.
    try {
        return body();
    } catch (py::error_already_set& error) {
        // KeyboardInterrupt and SystemExit do not derive from Exception, so they pass on unchanged
        // instead of turning into a compile error.
        if (!error.matches(PyExc_Exception)) throw;
        parse_error(self, n, "Function Parse Error, " + cv::str_of(error.value().ptr()));
    }
}

// The element of `subscript` (name[k], name a compile-time variable).
py::object element_value(PyObject* self, PyObject* subscript, PyObject* name) {
    py::object index = field_of(subscript, node::slice);
    // Only a literal index such as a[2] is looked up directly. The host parses a[-1] as a unary
    // operation on 1, so that index, like a[i + 1], sends the whole subscript to kernel_eval.
    if (!is_kind(index.ptr(), lib().Constant))
        return kernel_eval(self, subscript, {get(self, field::var_symbol).ptr()});
    py::object key = field_of(index.ptr(), node::value);
    // Both lookups run in the guard, so an index past the end or a missing key is reported at the
    // subscript as a compile error.
    return evaluated(self, subscript, [&] {
        py::object symbols = get(self, field::var_symbol);
        py::object sequence = cv::check(PyObject_GetItem(symbols.ptr(), name));
        return cv::check(PyObject_GetItem(sequence.ptr(), key.ptr()));
    });
}

py::object operand_value(PyObject* self, PyObject* operand) {
    if (is_kind(operand, lib().Constant)) return field_of(operand, node::value);
    return kernel_eval(self, operand, {get(self, field::var_symbol).ptr()});
}

// name[k] <op> c, with the operator as written.
bool compile_time_holds(PyObject* self, PyObject* statement, PyObject* test, PyObject* subscript) {
    py::object owner = field_of(subscript, node::value);
    py::object name_held = name_id(owner.ptr());
    PyObject* name = name_held.ptr();
    if (name == nullptr || !has_key(self, field::var_symbol, name))
        parse_error(self, statement,
                    "Unallowed compile-time condition: the subscripted name must be a compile-time variable");
    py::object element = element_value(self, subscript, name);
    py::object comparators = field_of(test, node::comparators);
    py::object ops = field_of(test, node::ops);
    py::object right = cv::check(PySequence_GetItem(comparators.ptr(), 0));
    py::object op = cv::check(PySequence_GetItem(ops.ptr(), 0));
    py::object value = operand_value(self, right.ptr());
    const Relation relation = relation_of(op.ptr());
    if (relation == Relation::unknown)
        parse_error(self, statement, "Unknown comparison operator " + cv::str_of(op.ptr()));
    // The truth is taken in the guard too: an array's is refused by the host.
    py::object holds = evaluated(self, test, [&] {
        // The result is held as an object first because a comparison may return something other
        // than a bool. A NumPy array of several elements, for instance, raises when its truth is
        // asked for.
        py::object result = relate(relation, element.ptr(), value.ptr());
        return py::object(cv::make_bool(cv::check_status(PyObject_IsTrue(result.ptr())) == 1));
    });
    return holds.ptr() == Py_True;
}

}  // namespace

// ---- IR objects --------------------------------------------------------------------

py::object construct(const cv::Str& cls, std::initializer_list<PyObject*> positional,
                     std::initializer_list<std::pair<const cv::Str*, PyObject*>> keywords) {
    py::object maker = global(cls);
    // The vectorcall layout puts positional values first and keyword values after them, with the
    // keyword names in a separate tuple. With no positional value and one keyword, argv holds one
    // entry, the count passed is 0 and the tuple has one name. The entries are borrowed, so the
    // caller must keep them alive during the call.
    std::vector<PyObject*> argv(positional);
    py::object names;
    if (keywords.size() > 0) {
        names = cv::check(PyTuple_New(static_cast<Py_ssize_t>(keywords.size())));
        Py_ssize_t i = 0;
        for (const auto& [name, value] : keywords) {
            // PyTuple_SET_ITEM steals a reference, hence the new one; the name object itself stays
            // owned by its cv::Str.
            PyTuple_SET_ITEM(names.ptr(), i++, Py_NewRef(name->get()));
            argv.push_back(value);
        }
    }
    return cv::check(PyObject_Vectorcall(maker.ptr(), argv.data(), positional.size(), names ? names.ptr() : nullptr));
}

py::object new_marker(PyObject* owner) {
    py::object marker = construct(names::IRPlaceholder, {});
    if (owner != nullptr) set(marker.ptr(), ir_field::kernel, owner);
    return marker;
}

// ---- The visiting kernel's list and tables -----------------------------------------

Py_ssize_t ir_count(PyObject* self) {
    py::object list = get(self, field::instruction_list);
    const Py_ssize_t size = PyObject_Length(list.ptr());
    if (size < 0) throw py::error_already_set();
    return size;
}

py::object last_ir(PyObject* self) {
    py::object list = get(self, field::instruction_list);
    // Index -1 is counted from the end by the sequence protocol. On an empty list this throws
    // IndexError, so callers need to know that something was appended.
    return cv::check(PySequence_GetItem(list.ptr(), -1));
}

void extend(PyObject* self, PyObject* items) {
    py::object list = get(self, field::instruction_list);
    if (PyList_CheckExact(list.ptr())) {
        // Both bounds are clamped to the list's length, so the slice is empty and sits at the end:
        // the items are added and nothing is replaced.
        cv::check_status(PyList_SetSlice(list.ptr(), PY_SSIZE_T_MAX, PY_SSIZE_T_MAX, items));
        return;
    }
    // An instruction list that is not exactly a list takes its items one at a time through append.
    py::object iterator = cv::check(PyObject_GetIter(items));
    while (PyObject* item = PyIter_Next(iterator.ptr())) {
        // PyIter_Next hands over a new reference; the owner releases it even when append throws.
        py::object owned = py::reinterpret_steal<py::object>(item);
        append(self, item);
    }
    // A null item means either exhaustion or failure, and only the error indicator tells them
    // apart.
    if (PyErr_Occurred()) throw py::error_already_set();
}

bool has_key(PyObject* self, const cv::Str& table, PyObject* key) {
    py::object symbols = get(self, table);
    return cv::check_status(PySequence_Contains(symbols.ptr(), key)) == 1;
}

py::object feedback_key(PyObject* name) {
    static const cv::Str prefix{"feedbackchnl_"};
    // The name "x" gives "feedbackchnl_x". The concatenation raises TypeError for a name that is
    // not a string, which is why register_index checks the type before it builds the key.
    return cv::check(PyUnicode_Concat(prefix.get(), name));
}

py::object register_index(PyObject* self, PyObject* name) {
    // A null result carries no Python error: it is a plain "no", which classify_test and
    // visit_match use as a test.
    if (!PyUnicode_Check(name) || !has_key(self, field::register_symbol, name)) return py::object();
    py::object key = feedback_key(name);
    if (!has_key(self, field::register_symbol, key.ptr())) return py::object();
    py::object symbols = get(self, field::register_symbol);
    return cv::check(PyObject_GetItem(symbols.ptr(), name));
}

py::object feedback_channel(PyObject* self, PyObject* name) {
    py::object symbols = get(self, field::register_symbol);
    py::object key = feedback_key(name);
    // A missing entry throws here instead of giving null, so the name should first have passed
    // register_index.
    return cv::check(PyObject_GetItem(symbols.ptr(), key.ptr()));
}

void flow_back(PyObject* parent, PyObject* scope) {
    // Each counter is raised on its own and never lowered. With 5 in the scope and 3 in the
    // parent, the parent becomes 5; with 3 and 5 it stays 5. Otherwise the parent's next
    // declaration could reuse an index taken in the scope.
    for (const cv::Str* counter : {&field::register_idx, &field::frame_idx}) {
        py::object inner = get(scope, *counter);
        py::object outer = get(parent, *counter);
        if (greater(inner.ptr(), outer.ptr())) set(parent, *counter, inner);
    }
}

// ---- Statements ----------------------------------------------------------------------

py::object statements(PyObject* n, const cv::Str& name) {
    py::object list = field_of(n, name);
    return cv::check(PySequence_List(list.ptr()));
}

void visit_all(PyObject* visitor, PyObject* list) {
    // The copy keeps the borrowed statements alive and the loop bounds fixed, even if a visit
    // changes the original list. A break signal is not caught here: it ends the whole walk.
    py::object snapshot = cv::check(PySequence_List(list));
    for (Py_ssize_t i = 0; i < PyList_GET_SIZE(snapshot.ptr()); ++i) visit(visitor, PyList_GET_ITEM(snapshot.ptr(), i));
}

bool is_break_signal(const py::error_already_set& error) {
    py::object signal = global(names::BreakCompileLoop);
    return error.matches(signal.ptr());
}

void visit_all_guarded(PyObject* visitor, PyObject* list) {
    py::object snapshot = cv::check(PySequence_List(list));
    for (Py_ssize_t i = 0; i < PyList_GET_SIZE(snapshot.ptr()); ++i) {
        PyObject* statement = PyList_GET_ITEM(snapshot.ptr(), i);
        // The try encloses one statement, not the loop, so the statements after a caught break are
        // still lowered.
        try {
            visit(visitor, statement);
        } catch (py::error_already_set& error) {
            // Every other error, compile errors included, must pass through, or a failed statement
            // would be dropped silently.
            if (!is_break_signal(error)) throw;
            py::object exits = get(visitor, field::loop_exit_stack);
            const Py_ssize_t open = PyObject_Length(exits.ptr());
            if (open < 0) throw py::error_already_set();
            if (open > 0) continue;  // the break has emitted its exit jump
            // The signal may come from deep inside the statement, so its own node gives the better
            // position; the enclosing statement serves when it has none.
            py::object at = optional_field(error.value().ptr(), break_node);
            parse_error(visitor, at && !at.is_none() ? at.ptr() : statement,
                        "'break' in a run-time branch leaves no run-time loop: the branch is decided when the "
                        "program runs, so the break cannot end a compile-time loop");
        }
    }
}

bool is_kv_call(PyObject* call) {
    // The checks go from the call to its callee to the callee's owner, since each field exists
    // only on the node kind just confirmed. A plain f() stops at the callee.
    if (!is_kind(call, lib().Call)) return false;
    py::object callee = field_of(call, node::func);
    if (!is_kind(callee.ptr(), lib().Attribute)) return false;
    py::object owner = field_of(callee.ptr(), node::value);
    py::object name_held = name_id(owner.ptr());
    PyObject* name = name_held.ptr();
    return name != nullptr && PyUnicode_Check(name) &&
           (PyUnicode_CompareWithASCIIString(name, "kv") == 0 || PyUnicode_CompareWithASCIIString(name, "kelvo") == 0);
}

TestForm classify_test(PyObject* self, PyObject* statement, const char* keyword, bool& holds) {
    py::object test = field_of(statement, node::test);
    const bool comparison = is_kind(test.ptr(), lib().Compare);
    // Comparisons and binary operations both have a left operand, so a[0] + 1 gets past this check
    // and is refused below for not being a comparison. A bare name has none and is refused here.
    py::object left = optional_field(test.ptr(), node::left);
    if (!left) parse_error(self, statement, "Unknown judgement type");
    if (is_kind(left.ptr(), lib().Subscript)) {
        if (!comparison) parse_error(self, statement, "Unknown judgement type");
        // This is the only path that writes `holds`; after a run_time answer the caller must not
        // read it.
        holds = compile_time_holds(self, statement, test.ptr(), left.ptr());
        return TestForm::compile_time;
    }
    py::object name_held = name_id(left.ptr());
    PyObject* name = name_held.ptr();
    if (name == nullptr || !PyUnicode_Check(name))
        parse_error(self, statement, comparison ? "Symbol comparisons are not allowed" : "Unknown judgement type");
    // With x declared as a register, x > 3 is a run-time test. Past this point no test is
    // accepted: the remaining lookups only choose which error describes the name best.
    if (register_index(self, name)) {
        if (!comparison) parse_error(self, statement, "Unknown judgement type");
        return TestForm::run_time;
    }
    const std::string text = cv::str_of(name);
    const std::string condition = std::string("the ") + keyword + " condition ";
    if (has_key(self, field::register_symbol, name))
        parse_error(self, statement, condition + text + " is not a register: a run-time condition compares a register");
    if (has_key(self, field::var_symbol, name))
        parse_error(self, statement,
                    condition + "on the compile-time variable " + text +
                        " chooses no branch: compare one of its elements (" + text + "[k] == c) or a register");
    parse_error(self, statement, condition + text + " is not defined");
}

py::object compare_jump(PyObject* self, PyObject* test, PyObject* statement, bool invert) {
    const Py_ssize_t before = ir_count(self);
    if (invert) {
        // The vectorcall count of 2 covers self and test; Py_True lies behind them as the value of
        // the single keyword.
        py::object keywords = cv::check(PyTuple_Pack(1, names::invert.get()));
        PyObject* argv[] = {self, test, Py_True};
        cv::check(PyObject_VectorcallMethod(names::visit_Compare.get(), argv, 2, keywords.ptr()));
    } else {
        PyObject* argv[] = {self, test};
        cv::check(PyObject_VectorcallMethod(names::visit_Compare.get(), argv, 2, nullptr));
    }
    // The count must grow by exactly one, say from 7 to 8. Without this check last_ir could return
    // an older, unrelated instruction, or just the last of several.
    if (ir_count(self) != before + 1) parse_error(self, statement, "The condition made no conditional jump");
    return last_ir(self);
}

}  // namespace kernel
