// Assignments to declared names. The right side decides the lowering:
//   - a built-in call, paired by the function's name with a fixed action
//     (the pairing table below);
//   - a register expression, lowered by binop_Algorithm (arithmetic.cpp);
//   - an integer literal, moved into the register the target's
//     feedback-channel entry names.
// An augmented assignment `r += 1` is lowered as `r = r + 1`. Also the
// compile-time expression visitors of arithmetic and subscripts.
#include "lowering.hpp"

namespace kernel {

namespace {

// These are Python attribute and global names, so each has to match its Python counterpart letter
// for letter.
const cv::Str binop_algorithm_name{"binop_Algorithm"};
const cv::Str set_idx_name{"set_idx"};
const cv::Str value_type_class{"VALUE_TYPE"};
const cv::Str REG{"REG"}, INTEGER{"INTEGER"};
const cv::Str dunder_name{"__name__"};
const cv::Str Envelope{"Envelope"};
const cv::Str IRJmov{"IRJmov"}, IRNlw{"IRNlw"}, IRMov2Debug{"IRMov2Debug"}, IRNsw{"IRNsw"},
    IRMovReassign{"IRMovReassign"};

// Both messages serve two places: this one covers an undeclared target and an integer target
// missing from the register table, the next one a call that matches no row and arithmetic that
// lowers to None.
constexpr const char* no_variable_type = "Defining a variable requires a variable type";
constexpr const char* unallowed_exp = "Unallowed exp declaration";

// The pairing table, in the order its rows are compared.
enum class Row { capture, capture_count, receive, ins_envelope, load, load_protocol, get_count, send, none };
const cv::Str capture{"capture"}, capture_count{"capture_count"}, receive{"receive"}, ins_envelope{"ins_envelope"},
    load{"load"}, load_protocol{"load_protocol"}, get_count{"get_count"}, send{"send"};
// Entry i must stand for enumerator i of Row, because row_of casts the index: index 2 is receive
// in both. The enumerator none has no entry here and has to stay last.
const cv::Str* const row_functions[] = {&capture, &capture_count, &receive, &ins_envelope,
                                        &load,    &load_protocol, &get_count, &send};

bool equals(PyObject* a, PyObject* b) { return cv::check_status(PyObject_RichCompareBool(a, b, Py_EQ)) == 1; }

// The row whose function (as the namespace holds it now) has the name `type`.
Row row_of(PyObject* type) {
    for (std::size_t i = 0; i < std::size(row_functions); ++i) {
        // The function is looked up again on each comparison, so rebinding the global changes the
        // name compared. The first match wins: if two rows' functions carry the same __name__, the
        // earlier row is taken.
        py::object function = global(*row_functions[i]);
        py::object name = cv::get_attr(function.ptr(), dunder_name);
        if (equals(type, name.ptr())) return static_cast<Row>(i);
    }
    return Row::none;
}

// The target's register index; a row that moves a value into a register
// refuses a target that is no register.
py::object target_register(PyObject* self, PyObject* assignment, PyObject* target, PyObject* type) {
    // An empty object means the target is no register. The error below has to leave by exception,
    // since no value is returned after it.
    if (py::object index = register_index(self, target)) return index;
    parse_error(self, assignment,
                "The result of " + cv::str_of(type) + " must be assigned to a register; " + cv::str_of(target) +
                    " is not one");
}

void append_with_kernel(PyObject* self, const cv::Str& cls, PyObject* index) {
    py::object ins = construct(cls, {index});
    set(ins.ptr(), ir_field::kernel, self);
    append(self, ins.ptr());
}

// The feedback channel of `r = kv.receive(channel, ...)`: the literal, or
// the compile-time value of the expression written there.
py::object receive_channel(PyObject* self, PyObject* assignment, PyObject* call) {
    py::object arguments = field_of(call, node::args);
    const Py_ssize_t count = PyObject_Length(arguments.ptr());
    // A negative length means Python has already set an exception, which is passed on as it is.
    if (count < 0) throw py::error_already_set();
    if (count == 0) parse_error(self, assignment, "kv.receive needs the feedback channel as its first argument");
    py::object first = cv::check(PySequence_GetItem(arguments.ptr(), 0));
    if (is_kind(first.ptr(), lib().Constant)) return field_of(first.ptr(), node::value);
    // A non-literal channel follows the rules of a variable's initial value, so a bare register
    // name is refused here, with the error placed at the assignment.
    return initial_value(self, first.ptr(), assignment);
}

void lower_call(PyObject* self, PyObject* assignment, PyObject* target, PyObject* type) {
    py::object call = field_of(assignment, node::value);
    // The call is visited before the row is known, so its own errors come first and its effects
    // happen for every row. Only capture, receive and ins_envelope use the result; the others
    // append an instruction of their own instead.
    py::object result = visit(self, call.ptr());
    // A type of None matches no function, so the comparisons are skipped and the call ends in the
    // error of the none row.
    const Row row = type == Py_None ? Row::none : row_of(type);
    switch (row) {
        case Row::capture: {
            // The target is checked before anything is appended, so a refused one adds no
            // instruction here. The result must precede the IRJmov that moves it into the
            // register.
            py::object index = target_register(self, assignment, target, type);
            append(self, result.ptr());
            append_with_kernel(self, IRJmov, index.ptr());
            return;
        }
        case Row::capture_count:
        case Row::load_protocol:
            append_with_kernel(self, IRJmov, target_register(self, assignment, target, type).ptr());
            return;
        case Row::receive: {
            py::object index = target_register(self, assignment, target, type);
            // The index and the channel are both worked out before the instruction or the symbol
            // table is changed, as either step can raise.
            py::object channel = receive_channel(self, assignment, call.ptr());
            cv::check(PyObject_CallMethodOneArg(result.ptr(), set_idx_name.get(), index.ptr()));
            py::object symbols = get(self, field::register_symbol);
            // This replaces the entry that lower_integer reads later. After a receive on channel 3
            // into r, `r = 7` moves 7 into register 3.
            cv::check_status(PyObject_SetItem(symbols.ptr(), feedback_key(target).ptr(), channel.ptr()));
            append(self, result.ptr());
            return;
        }
        case Row::ins_envelope: {
            // An envelope target is no register, so target_register is not asked. The result is
            // filed as a symbol under the Envelope class's name, and this row appends no
            // instruction.
            py::object envelope_type = cv::get_attr(global(Envelope).ptr(), dunder_name);
            file_symbol(self, envelope_type.ptr(), result.ptr(), assignment, target);
            return;
        }
        case Row::load:
            append_with_kernel(self, IRNlw, target_register(self, assignment, target, type).ptr());
            return;
        case Row::get_count:
            append_with_kernel(self, IRMov2Debug, target_register(self, assignment, target, type).ptr());
            return;
        case Row::send:
            append_with_kernel(self, IRNsw, target_register(self, assignment, target, type).ptr());
            return;
        case Row::none:
            parse_error(self, assignment, unallowed_exp);
    }
}

// `r = 7`: the value goes to the register that r's feedback-channel entry
// names (r's own unless a receive assignment replaced it).
void lower_integer(PyObject* self, PyObject* assignment, PyObject* target) {
    // visit_assign also lets through names held only in the variable or envelope tables; those
    // stop here.
    if (!has_key(self, field::register_symbol, target)) parse_error(self, assignment, no_variable_type);
    py::object key = feedback_key(target);
    // Being in the register table is not enough: the target must also have a feedback-channel
    // entry, which is stored in the same table under a key of its own.
    if (!has_key(self, field::register_symbol, key.ptr()))
        parse_error(self, assignment,
                    "An integer can only be assigned to a register; " + cv::str_of(target) + " is not one");
    py::object channel = feedback_channel(self, target);
    py::object value = field_of(field_of(assignment, node::value).ptr(), node::value);
    if (!field_integer(value.ptr(), word_low, word_high))
        parse_error(self, assignment,
                    "A register takes " + integer_range(word_low, word_high) + ", not " + shown(value.ptr()));
    // The destination comes first, then the value: with an entry of 2, `r = 7` builds
    // IRMovReassign(2, 7).
    py::object move = construct(IRMovReassign, {channel.ptr(), value.ptr()});
    append(self, move.ptr());
}

py::object value_type_name(PyObject* self, const cv::Str& which) {
    // The table is read through the kernel object, so a subclass that defines its own VALUE_TYPE
    // is respected.
    py::object table = cv::get_attr(self, value_type_class);
    return cv::get_attr(table.ptr(), which);
}

const cv::Signature visit_assign_params("Kernel.visit_Assign", {"node"}, 1, false);

py::object visit_assign(PyObject* self, cv::Args& args) {
    auto [assignment] = args.bind_n<1>(visit_assign_params);
    py::object targets = field_of(assignment, node::targets);
    const Py_ssize_t count = PyObject_Length(targets.ptr());
    if (count < 0) throw py::error_already_set();
    // `a = b = 1` has two targets and is refused here. `a, b = x` has one, a tuple, which passes
    // this test and fails the name test below.
    if (count != 1) parse_error(self, assignment, "assign must have only one target");
    py::object first = cv::check(PySequence_GetItem(targets.ptr(), 0));
    py::object name_held = name_id(first.ptr());
    PyObject* name = name_held.ptr();
    // The null and string tests must come before the table lookups, which need a real name. Being
    // declared in one of the three tables is enough.
    if (name == nullptr || !PyUnicode_Check(name) ||
        !(has_key(self, field::var_symbol, name) || has_key(self, field::envelope_symbol, name) ||
          has_key(self, field::register_symbol, name)))
        parse_error(self, assignment, no_variable_type);
    py::object target = name_held;

    py::object type = value_type(self, assignment);
    py::object value = field_of(assignment, node::value);
    // Calls are picked by node kind before the type is compared, because for a call the type is
    // matched against function names and not against VALUE_TYPE entries.
    if (is_kind(value.ptr(), lib().Call)) {
        lower_call(self, assignment, target.ptr(), type.ptr());
    } else if (equals(type.ptr(), value_type_name(self, REG).ptr())) {
        // The whole assignment is passed, not just its right side. The method hands back the
        // instruction without appending it, and None means the expression has no lowering.
        py::object ins = call(self, binop_algorithm_name, {assignment});
        if (ins.is_none()) parse_error(self, assignment, unallowed_exp);
        append(self, ins.ptr());
    } else if (equals(type.ptr(), value_type_name(self, INTEGER).ptr())) {
        lower_integer(self, assignment, target.ptr());
    } else {
        parse_error(self, assignment, "A function is required for assignment");
    }
    return py::none();
}

// `t op= v` as `t = t op v`, at the augmented assignment's place.
const cv::Signature visit_aug_assign_params("Kernel.visit_AugAssign", {"node"}, 1, false);

py::object visit_aug_assign(PyObject* self, cv::Args& args) {
    auto [augmented] = args.bind_n<1>(visit_aug_assign_params);
    static const cv::Str Assign{"Assign"}, copy_location{"copy_location"};
    static const cv::Str left_key{"left"}, op_key{"op"}, right_key{"right"}, targets_key{"targets"}, value_key{"value"};
    py::object target = field_of(augmented, node::target);
    py::object op = field_of(augmented, node::op);
    py::object right = field_of(augmented, node::value);

    py::object names = cv::check(PyTuple_Pack(3, left_key.get(), op_key.get(), right_key.get()));
    // With no positional arguments, the values pair with the keyword names by place, so both
    // orders must agree. For `r += 1` this gives left r, op Add and right 1. The target node is
    // shared with the assignment below, not copied, so changing it in one place changes both.
    PyObject* operation_args[] = {target.ptr(), op.ptr(), right.ptr()};
    py::object operation = cv::check(PyObject_Vectorcall(lib().BinOp.ptr(), operation_args, 0, names.ptr()));

    // A list of exactly one target is what visit_assign accepts.
    py::object target_list = list_of(target.ptr());
    py::object assign_names = cv::check(PyTuple_Pack(2, targets_key.get(), value_key.get()));
    PyObject* assign_args[] = {target_list.ptr(), operation.ptr()};
    py::object assign_class = cv::get_attr(lib().ast.ptr(), Assign);
    py::object assignment = cv::check(PyObject_Vectorcall(assign_class.ptr(), assign_args, 0, assign_names.ptr()));

    py::object copier = cv::get_attr(lib().ast.ptr(), copy_location);
    PyObject* copy_args[] = {assignment.ptr(), augmented};
    // The new assignment has no position until this call, so it must come before the visit: errors
    // are reported on that node. The inner operation gets no position of its own.
    cv::check(PyObject_Vectorcall(copier.ptr(), copy_args, 2, nullptr));
    visit(self, assignment.ptr());
    return py::none();
}

// Arithmetic and subscripts met as expressions: compile-time values.
template <cv::Literal Func>
const cv::Signature visit_compile_time_params(Func.chars, {"node"}, 1, false);

template <cv::Literal Func>
py::object visit_compile_time(PyObject* self, cv::Args& args) {
    auto [expression] = args.bind_n<1>(visit_compile_time_params<Func>);
    // Only the compile-time variables are passed as a table, so registers and envelopes are not
    // visible through theirs. With n held as 8, `n * 2` gives 16.
    return kernel_eval(self, expression, {get(self, field::var_symbol).ptr()});
}

}  // namespace

// Each entry pairs a handler with the signature that checks its arguments. The last two share one
// template and differ only in the function name their signatures carry.
std::vector<cv::Member> assign_members() {
    return {
        cv::method<visit_assign, visit_assign_params>("visit_Assign",
                                                      "Lower an assignment to a declared name: a built-in call's "
                                                      "result, register arithmetic or an integer move."),
        cv::method<visit_aug_assign, visit_aug_assign_params>(
            "visit_AugAssign", "Lower an augmented assignment `t op= v` as `t = t op v`, reported at its own line."),
        cv::method<visit_compile_time<"Kernel.visit_BinOp">, visit_compile_time_params<"Kernel.visit_BinOp">>(
            "visit_BinOp", "The compile-time value of an arithmetic expression on compile-time variables."),
        cv::method<visit_compile_time<"Kernel.visit_Subscript">, visit_compile_time_params<"Kernel.visit_Subscript">>(
            "visit_Subscript", "The compile-time value of a subscript of a compile-time variable.")};
}

}  // namespace kernel
