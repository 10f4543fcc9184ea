// The for statement. Over a compile-time variable the loop is unrolled: the
// iterable is evaluated once and the body lowered once per element, with the
// loop variable bound to it; a break ends the unrolling. Over a register the
// iterable must be a kv.<name>(...) call, whose for_call hook lowers the loop.
#include "lowering.hpp"

namespace kernel {

namespace {

// Reached by name on the kernel object at each use, so these spellings must match the names
// registered in for_members().
const cv::Str is_compile_loop_var_name{"_is_compile_loop_var"};
const cv::Str is_compile_loop_func_name{"_is_compile_loop_func"};
const cv::Str kv_func_on_for_name{"_kv_func_on_for"};

// Calls self.<predicate>(statement) and takes the truth of whatever object comes back, so an
// overriding method need not return a bool.
bool asks(PyObject* self, const cv::Str& predicate, PyObject* statement) {
    py::object answer = call(self, predicate, {statement});
    return cv::check_status(PyObject_IsTrue(answer.ptr())) == 1;
}

// Reads the attribute afresh and stores the sum, so nested loops add up: two nested loops take a
// depth of 0 to 1, 2, 1 and back to 0. Each +1 must be paired with a -1 on every way out of
// unroll.
void add_to_depth(PyObject* self, long step) {
    py::object depth = get(self, field::compile_loop_depth);
    py::object delta = cv::make_int(step);
    set(self, field::compile_loop_depth, cv::check(PyNumber_Add(depth.ptr(), delta.ptr())));
}

// An iterator over the loop's values, refused at the statement when the
// value cannot be iterated.
py::object iterator_over(PyObject* self, PyObject* statement, PyObject* iterable, PyObject* values) {
    PyObject* iterator = PyObject_GetIter(values);
    if (iterator != nullptr) return py::reinterpret_steal<py::object>(iterator);
    // Only a TypeError is turned into a parse error at the statement; another exception raised by
    // the value's own __iter__ passes on unchanged.
    if (!PyErr_ExceptionMatches(PyExc_TypeError)) throw py::error_already_set();
    PyErr_Clear();
    py::object name_held = name_id(iterable);
    PyObject* name = name_held.ptr();
    // The message names a plain variable by its id; another expression, such as a call, has no id
    // and is turned back into source text.
    py::object text =
        name != nullptr ? cv::borrow(name) : cv::check(PyObject_CallOneArg(lib().unparse.ptr(), iterable));
    parse_error(self, statement,
                "veriable " + cv::str_of(text.ptr()) + "=" + cv::str_of(values) + " Unallowed for loop");
}

// The else clause of a compile-time loop is refused, after the unrolling.
void check_else(PyObject* self, PyObject* statement) {
    // Without an else clause this is an empty list, which counts as false.
    py::object orelse = field_of(statement, node::orelse);
    if (cv::check_status(PyObject_IsTrue(orelse.ptr())) == 1)
        parse_error(self, statement, "Unallowed else condition in Compile-time loops");
}

// Relies on visit_for having checked that one of the two predicates holds: either the iterable is
// a call, or it is a name with an entry in var_symbol. The loop variable keeps its last element
// afterwards; with no elements it keeps the value it had.
void unroll(PyObject* self, PyObject* statement, PyObject* loop_variable) {
    py::object iterable = field_of(statement, node::iter);
    py::object values;
    if (asks(self, is_compile_loop_func_name, statement)) {
        values = visit(self, iterable.ptr());
    } else {
        py::object symbols = get(self, field::var_symbol);
        values = cv::check(PyObject_GetItem(symbols.ptr(), field_of(iterable.ptr(), node::id).ptr()));
    }
    // Made before the depth is raised, so a refusal here leaves nothing to undo.
    py::object iterator = iterator_over(self, statement, iterable.ptr(), values.ptr());
    py::object body = statements(statement, node::body);
    add_to_depth(self, 1);
    try {
        // NULL means either the end of the values or an error, which the check after the loop
        // tells apart. For the values 3 and 5 the body is lowered twice, first with the variable
        // bound to 3, then to 5.
        while (PyObject* element = PyIter_Next(iterator.ptr())) {
            py::object owned = py::reinterpret_steal<py::object>(element);
            // Fetched again for each element, so the binding goes into the table the kernel holds
            // now, even if the body replaced it.
            py::object symbols = get(self, field::var_symbol);
            cv::check_status(PyObject_SetItem(symbols.ptr(), loop_variable, element));
            visit_all(self, body.ptr());
        }
        if (PyErr_Occurred()) throw py::error_already_set();
    } catch (py::error_already_set& error) {
        // The depth is restored before the error is examined, so a break and a real error both
        // leave it as it was. A break is caught by the innermost unrolling, and an enclosing one
        // goes on with its next element.
        add_to_depth(self, -1);
        if (!is_break_signal(error)) throw;
        return check_else(self, statement);
    } catch (...) {
        // C++ exceptions that carry no Python error must restore the depth too.
        add_to_depth(self, -1);
        throw;
    }
    add_to_depth(self, -1);
    check_else(self, statement);
}

const cv::Signature visit_for_params("Kernel.visit_For", {"node"}, 1, false);

// The table that holds the loop variable decides the form of the loop. var_symbol is asked first,
// so a name found in both tables is unrolled.
py::object visit_for(PyObject* self, cv::Args& args) {
    auto [statement] = args.bind_n<1>(visit_for_params);
    py::object target = field_of(statement, node::target);
    py::object name_held = name_id(target.ptr());
    PyObject* name = name_held.ptr();
    // A tuple, attribute or subscript target has no id and is refused here.
    if (name == nullptr || !PyUnicode_Check(name))
        parse_error(self, statement, "Unallowed for loop: the loop variable must be one name");
    py::object loop_variable = name_held;
    if (has_key(self, field::var_symbol, name)) {
        // The iterable must be a name in var_symbol or a call; a literal list, as in `for i in [1,
        // 2]`, satisfies neither predicate.
        if (!asks(self, is_compile_loop_var_name, statement) && !asks(self, is_compile_loop_func_name, statement))
            parse_error(self, statement, "Unallowed if condition");
        unroll(self, statement, loop_variable.ptr());
        return py::none();
    }
    if (has_key(self, field::register_symbol, name)) {
        py::object iterable = field_of(statement, node::iter);
        if (!is_kv_call(iterable.ptr()))
            parse_error(self, statement,
                        "Unallowed for loop: a loop over the register " + cv::str_of(name) +
                            " needs a kv.<name>(...) call as its iterable");
        // The call is visited first because the hook receives its result along with the call node
        // and the whole statement.
        py::object value = visit(self, iterable.ptr());
        call(self, kv_func_on_for_name, {iterable.ptr(), statement, value.ptr()});
        return py::none();
    }
    parse_error(self, statement, "the iter variable " + cv::str_of(name) + " is not defined");
}

const cv::Signature is_compile_loop_var_params("Kernel._is_compile_loop_var", {"node"}, 1, false);

// Looks at the iterable alone; that the loop variable is a compile-time one is checked by
// visit_for.
py::object is_compile_loop_var(PyObject* self, cv::Args& args) {
    auto [statement] = args.bind_n<1>(is_compile_loop_var_params);
    py::object iterable = field_of(statement, node::iter);
    py::object name_held = name_id(iterable.ptr());
    PyObject* name = name_held.ptr();
    return cv::make_bool(name != nullptr && has_key(self, field::var_symbol, name));
}

const cv::Signature is_compile_loop_func_params("Kernel._is_compile_loop_func", {"node"}, 1, false);

// True for a call of any function, provided that the loop variable is in var_symbol; the callee is
// not examined.
py::object is_compile_loop_func(PyObject* self, cv::Args& args) {
    auto [statement] = args.bind_n<1>(is_compile_loop_func_params);
    py::object iterable = field_of(statement, node::iter);
    if (!is_kind(iterable.ptr(), lib().Call)) return cv::make_bool(false);
    py::object target = field_of(statement, node::target);
    py::object name_held = name_id(target.ptr());
    PyObject* name = name_held.ptr();
    return cv::make_bool(name != nullptr && has_key(self, field::var_symbol, name));
}

}  // namespace

std::vector<cv::Member> for_members() {
    return {
        cv::method<visit_for, visit_for_params>(
            "visit_For",
            "Lower a for statement: unroll it over a compile-time variable, or hand a register loop to its built-in."),
        cv::method<is_compile_loop_var, is_compile_loop_var_params>("_is_compile_loop_var"),
        cv::method<is_compile_loop_func, is_compile_loop_func_params>("_is_compile_loop_func")};
}

}  // namespace kernel
