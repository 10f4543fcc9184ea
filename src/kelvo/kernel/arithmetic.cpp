// Register arithmetic: the right side of `a = <expression>` with a register
// operand becomes one instruction with the target as destination:
//     b + c   -> add  a b c        b << c  -> sll  a b c
//     b + n   -> addi a b n        b << n  -> slli a b n
//     n + b   -> addi a b n        b >> n  -> srli a b n   (>> c: srl)
// An operand is a register (a Reg name) or an immediate: an integer
// literal or a name holding a compile-time integer (a Var or an Int name).
// Any other operator or operand shape gives None, which the assignment
// refuses; a name or constant that is neither a register nor an integer,
// and a constant shifted by a register, are refused here at the assignment.
#include "lowering.hpp"

namespace kernel {

namespace {

const cv::Str IRADD{"IRADD"}, IRADDIM{"IRADDIM"}, IRSHLI{"IRSHLI"}, IRSHRI{"IRSHRI"}, IRSHL{"IRSHL"}, IRSHR{"IRSHR"};

constexpr const char* unallowed_exp = "Unallowed exp declaration";

enum class Kind { reg, imm, other };

struct Operand {
    Kind kind = Kind::other;
    py::object value;  // the register index or the immediate
};

// An integer as the immediate of an instruction: a Python int (a bool is
// refused) or an integer of another kind that converts exactly.
py::object immediate(PyObject* value) {
    if (PyBool_Check(value) || PyFloat_Check(value)) return py::object();
    if (PyLong_Check(value)) return cv::borrow(value);
    if (PyIndex_Check(value)) return cv::check(PyNumber_Index(value));
    return py::object();
}

// The instructions hold an immediate in a signed 32-bit field.
py::object in_word(PyObject* self, PyObject* assignment, const py::object& number) {
    if (!field_integer(number.ptr(), word_low, word_high))
        parse_error(self, assignment, std::string(unallowed_exp) + ": the immediate " + shown(number.ptr()) +
                                          " is not " + integer_range(word_low, word_high));
    return number;
}

// "Unallowed exp declaration: <name><reason>". Built by appending: GCC 12
// warns falsely (array-bounds) on a chain of + here.
std::string refusal(PyObject* name, const char* reason) {
    std::string message = unallowed_exp;
    message += ": ";
    message += cv::str_of(name);
    message += reason;
    return message;
}

Operand of_name(PyObject* self, PyObject* assignment, PyObject* name) {
    if (py::object index = register_index(self, name)) return {Kind::reg, index};
    for (const cv::Str* table : {&field::var_symbol, &field::register_symbol}) {
        if (!has_key(self, *table, name)) continue;
        py::object symbols = get(self, *table);
        py::object value = cv::check(PyObject_GetItem(symbols.ptr(), name));
        if (py::object number = immediate(value.ptr())) return {Kind::imm, in_word(self, assignment, number)};
        parse_error(self, assignment, refusal(name, " holds no integer for a register operation"));
    }
    parse_error(self, assignment, refusal(name, " is neither a register nor a compile-time integer"));
}

Operand classify(PyObject* self, PyObject* assignment, PyObject* operand) {
    if (py::object name = name_id(operand)) return of_name(self, assignment, name.ptr());
    if (is_kind(operand, lib().Constant)) {
        py::object value = field_of(operand, node::value);
        if (py::object number = immediate(value.ptr())) return {Kind::imm, in_word(self, assignment, number)};
        parse_error(self, assignment,
                    std::string(unallowed_exp) + ": the constant " + shown(value.ptr()) + " is not an integer");
    }
    return {};
}

PyObject* operator_class(const char* name) {
    return cv::check(PyObject_GetAttrString(lib().ast.ptr(), name)).release().ptr();
}

py::object three(const cv::Str& cls, const py::object& a, const py::object& b, const py::object& c) {
    return construct(cls, {a.ptr(), b.ptr(), c.ptr()});
}

const cv::Signature binop_algorithm_params("Kernel.binop_Algorithm", {"node"}, 1, false);

py::object binop_algorithm(PyObject* self, cv::Args& args) {
    auto [assignment] = args.bind_n<1>(binop_algorithm_params);
    static PyObject* const Add = operator_class("Add");
    static PyObject* const LShift = operator_class("LShift");
    static PyObject* const RShift = operator_class("RShift");

    py::object expression = field_of(assignment, node::value);
    if (!is_kind(expression.ptr(), lib().BinOp)) return py::none();
    py::object op = field_of(expression.ptr(), node::op);
    const bool add = cv::is_instance(op.ptr(), Add);
    const bool left_shift = cv::is_instance(op.ptr(), LShift);
    if (!add && !left_shift && !cv::is_instance(op.ptr(), RShift)) return py::none();

    py::object targets = field_of(assignment, node::targets);
    py::object first = cv::check(PySequence_GetItem(targets.ptr(), 0));
    py::object target_name_held = name_id(first.ptr());
    PyObject* target_name = target_name_held.ptr();
    py::object target = target_name != nullptr ? register_index(self, target_name) : py::object();
    if (!target) parse_error(self, assignment, std::string(unallowed_exp) + ": the target is not a register");

    const Operand l = classify(self, assignment, field_of(expression.ptr(), node::left).ptr());
    const Operand r = classify(self, assignment, field_of(expression.ptr(), node::right).ptr());
    if (add) {
        if (l.kind == Kind::reg && r.kind == Kind::reg) return three(IRADD, target, l.value, r.value);
        if (l.kind == Kind::reg && r.kind == Kind::imm) return three(IRADDIM, target, l.value, r.value);
        if (l.kind == Kind::imm && r.kind == Kind::reg) return three(IRADDIM, target, r.value, l.value);
        return py::none();
    }
    if (l.kind == Kind::imm && r.kind == Kind::reg)
        parse_error(self, assignment, std::string(unallowed_exp) + ": a constant cannot be shifted by a register");
    if (l.kind == Kind::reg && r.kind == Kind::imm)
        return three(left_shift ? IRSHLI : IRSHRI, target, l.value, r.value);
    if (l.kind == Kind::reg && r.kind == Kind::reg) return three(left_shift ? IRSHL : IRSHR, target, l.value, r.value);
    return py::none();
}

}  // namespace

std::vector<cv::Member> arithmetic_members() {
    return {cv::method<binop_algorithm, binop_algorithm_params>(
        "binop_Algorithm",
        "The register instruction (add, addi, shift) of an assignment's arithmetic right side, or None.")};
}

}  // namespace kernel
