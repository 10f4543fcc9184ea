// The while statement and break.
//
// `while True:` lowers its body twice, each copy into a scope of its own:
//     first copy | loop marker | second copy | jump back (-> loop marker)
//     | exit marker
// so the first copy runs once and the second repeats until a break.
//
// `while r == c:` on a register tests the negated condition at its head:
//     head marker | jump (-> exit marker) | body | separator marker
//     | jump back (-> head marker) | exit marker
//
// `while name[k] == c:` on a compile-time variable lowers its body (or its
// else clause) once, as the compile-time if does.
//
// break jumps to the exit marker of the innermost run-time loop being
// lowered (loop_exit_stack, shared by a kernel and its scopes) and then
// raises the loop-break signal, which ends a compile-time unrolling and is
// discarded by the guards of run-time bodies and branches.
#include "lowering.hpp"

namespace kernel {

namespace {

const cv::Str while_jump_name{"_while_jump"};
const cv::Str node_attr{"node"};
const cv::Str append_name{"append"};
const cv::Str pop_name{"pop"};

void push_exit(PyObject* self, PyObject* marker) {
    py::object exits = get(self, field::loop_exit_stack);
    cv::check(PyObject_CallMethodOneArg(exits.ptr(), append_name.get(), marker));
}

void pop_exit(PyObject* self) {
    py::object exits = get(self, field::loop_exit_stack);
    cv::check(PyObject_CallMethodNoArgs(exits.ptr(), pop_name.get()));
}

void endless_loop(PyObject* self, PyObject* statement) {
    py::object loop_scope = create_scope(self);
    py::object pre_loop_scope = create_scope(self);
    py::object loop_marker = new_marker(nullptr);
    py::object exit_marker = new_marker(self);
    push_exit(self, exit_marker.ptr());
    py::object back = construct(names::IRJumpImmNormal, {loop_marker.ptr()}, {{&ir_field::kernel, self}});

    py::object body = statements(statement, node::body);
    for (Py_ssize_t i = 0; i < PyList_GET_SIZE(body.ptr()); ++i) {
        py::object one = list_of(PyList_GET_ITEM(body.ptr(), i));
        visit_all_guarded(pre_loop_scope.ptr(), one.ptr());
        visit_all_guarded(loop_scope.ptr(), one.ptr());
    }
    pop_exit(self);
    flow_back(self, pre_loop_scope.ptr());
    flow_back(self, loop_scope.ptr());

    py::object items = cv::check(PySequence_List(get(pre_loop_scope.ptr(), field::instruction_list).ptr()));
    cv::check_status(PyList_Append(items.ptr(), loop_marker.ptr()));
    py::object second = get(loop_scope.ptr(), field::instruction_list);
    cv::check_status(PyList_SetSlice(items.ptr(), PY_SSIZE_T_MAX, PY_SSIZE_T_MAX, second.ptr()));
    cv::check_status(PyList_Append(items.ptr(), back.ptr()));
    cv::check_status(PyList_Append(items.ptr(), exit_marker.ptr()));
    extend(self, items.ptr());
}

void register_loop(PyObject* self, PyObject* statement) {
    py::object orelse = field_of(statement, node::orelse);
    if (cv::check_status(PyObject_IsTrue(orelse.ptr())) == 1)
        parse_error(self, statement, "Unallowed else condition in run-time loops");
    py::object test = field_of(statement, node::test);
    py::object body = statements(statement, node::body);

    py::object head_marker = new_marker(self);
    append(self, head_marker.ptr());
    py::object while_head = compare_jump(self, test.ptr(), statement, true);
    py::object exit_marker = new_marker(self);
    set(while_head.ptr(), ir_field::placeholder, exit_marker);

    push_exit(self, exit_marker.ptr());
    visit_all_guarded(self, body.ptr());
    pop_exit(self);

    py::object separator = new_marker(self);
    append(self, separator.ptr());
    py::object back = construct(names::IRJumpInside, {head_marker.ptr()});
    set(back.ptr(), ir_field::kernel, self);
    append(self, back.ptr());
    append(self, exit_marker.ptr());
}

const cv::Signature visit_while_params("Kernel.visit_While", {"node"}, 1, false);

py::object visit_while(PyObject* self, cv::Args& args) {
    auto [statement] = args.bind_n<1>(visit_while_params);
    py::object test = field_of(statement, node::test);
    PyObject* t = test.ptr();
    if (is_kind(t, lib().Constant) && field_of(t, node::value).ptr() == Py_True) {
        endless_loop(self, statement);
        return py::none();
    }
    if (py::object name = name_id(t)) {
        const std::string text = cv::str_of(name.ptr());
        if (!has_key(self, field::register_symbol, name.ptr()))
            parse_error(self, statement, "the while condition " + text + " is not defined");
        parse_error(self, statement,
                    "the while condition " + text + " is not a comparison: compare the register with a constant");
    }
    if (is_kind(t, lib().Compare)) {
        call(self, while_jump_name, {statement});
        return py::none();
    }
    if (is_kind(t, lib().Call)) parse_error(self, statement, "set.Call is not allowed while");
    parse_error(self, statement, "not allowed while");
}

const cv::Signature while_jump_params("Kernel._while_jump", {"node_if"}, 1, false);

py::object while_jump(PyObject* self, cv::Args& args) {
    auto [statement] = args.bind_n<1>(while_jump_params);
    bool holds = false;
    if (classify_test(self, statement, "while", holds) == TestForm::compile_time) {
        // Lowered once, with no guard: a break passes on.
        py::object chosen = statements(statement, holds ? node::body : node::orelse);
        visit_all(self, chosen.ptr());
        return py::none();
    }
    register_loop(self, statement);
    return py::none();
}

const cv::Signature visit_break_params("Kernel.visit_Break", {"node"}, 1, false);

py::object visit_break(PyObject* self, cv::Args& args) {
    auto [statement] = args.bind_n<1>(visit_break_params);
    py::object exits = get(self, field::loop_exit_stack);
    const Py_ssize_t open = PyObject_Length(exits.ptr());
    if (open < 0) throw py::error_already_set();
    if (open > 0) {
        py::object exit_marker = cv::check(PySequence_GetItem(exits.ptr(), open - 1));
        py::object jump = construct(names::IRJumpInside, {}, {{&ir_field::placeholder, exit_marker.ptr()}});
        set(jump.ptr(), ir_field::kernel, self);
        if (py::object line = optional_field(statement, node::lineno)) set(jump.ptr(), ir_field::line, line);
        append(self, jump.ptr());
    }
    py::object depth = get(self, field::compile_loop_depth);
    py::object zero = cv::make_int(0);
    const bool unrolling = cv::check_status(PyObject_RichCompareBool(depth.ptr(), zero.ptr(), Py_GT)) == 1;
    if (!unrolling && open == 0) parse_error(self, statement, "'break' outside loop");
    // The signal carries its statement, where a guard reports a break that
    // would leave nothing.
    py::object signal = cv::check(PyObject_CallNoArgs(global(names::BreakCompileLoop).ptr()));
    cv::set_attr(signal.ptr(), node_attr, statement);
    PyErr_SetObject(reinterpret_cast<PyObject*>(Py_TYPE(signal.ptr())), signal.ptr());
    throw py::error_already_set();
}

}  // namespace

std::vector<cv::Member> while_members() {
    return {
        cv::method<visit_while, visit_while_params>(
            "visit_While", "Lower a while statement: an endless loop, a loop on a register or a compile-time choice."),
        cv::method<while_jump, while_jump_params>("_while_jump"),
        cv::method<visit_break, visit_break_params>(
            "visit_Break",
            "Jump to the exit of the innermost run-time loop, then end the loop being lowered or unrolled.")};
}

}  // namespace kernel
