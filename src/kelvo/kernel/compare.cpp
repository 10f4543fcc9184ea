// Comparisons: `r == 3`, `r != 3` and `r > 3` of a register against a
// constant become one conditional jump, made by the built-in function
// module's jump builders and taken when the relation holds. The while loop
// asks for the negated relation (invert), which turns `>` into the refused
// `<=` and `<=` into `>`: only equal, not equal and greater than exist as
// jumps.
#include "lowering.hpp"

namespace kernel {

namespace {

// Methods are looked up by these names on the kernel object at call time, so a subclass that
// overrides one takes part in the dispatch. Each text must match the name registered in
// compare_members.
const cv::Str set_judge_symbol_name{"_set_judge_symbol"};
// The three builder names are template arguments of handle_jump, bound by reference, so they have
// to be objects with static storage rather than plain literals.
const cv::Str jump_conditional{"jump_conditional"};
const cv::Str jump_conditional_neq{"jump_conditional_neq"};
const cv::Str jump_conditional_gt{"jump_conditional_gt"};
const cv::Str handle_eq{"_handle_eq"}, handle_neq{"_handle_neq"}, handle_gt{"_handle_gt"}, handle_lt{"_handle_lt"},
    handle_gte{"_handle_gte"}, handle_lte{"_handle_lte"};

constexpr const char* refused = "Symbol comparisons are not allowed";
// The bound is inclusive: 65535 still fits as FFFF, while 65536 would need a fifth digit.
constexpr long long largest_comparison_value = 0xFFFF;

py::object visit_compare(PyObject* self, cv::Args& args) {
    static const cv::Signature signature("Kernel.visit_Compare", {"node", "invert"}, 1, false);
    auto [comparison, invert] = args.bind_n<2>(signature);
    py::object left = field_of(comparison, node::left);
    py::object comparators = field_of(comparison, node::comparators);
    py::object right = cv::check(PySequence_GetItem(comparators.ptr(), 0));
    py::object keywords = cv::check(PyTuple_Pack(1, names::invert.get()));
    // A missing invert arrives as a null pointer and is passed on as False, so the keyword always
    // has a value.
    PyObject* argv[] = {self, left.ptr(), right.ptr(), comparison, invert ? invert : Py_False};
    // The count of 4 covers self and the three positional arguments; the fifth entry of argv is
    // the value of the one keyword named in the tuple.
    cv::check(PyObject_VectorcallMethod(set_judge_symbol_name.get(), argv, 4, keywords.ptr()));
    return py::none();
}

// The handler of each relation, and of its negation.
const cv::Str* handler_of(Relation relation, bool invert) {
    // For `r == 3` with invert the result is _handle_neq, so the jump is taken when r differs from
    // 3. Membership and identity tests, like unknown operators, fall to default and give null,
    // which the caller must check.
    switch (relation) {
        case Relation::eq: return invert ? &handle_neq : &handle_eq;
        case Relation::ne: return invert ? &handle_eq : &handle_neq;
        case Relation::gt: return invert ? &handle_lte : &handle_gt;
        case Relation::le: return invert ? &handle_gt : &handle_lte;
        case Relation::lt: return invert ? &handle_gte : &handle_lt;
        case Relation::ge: return invert ? &handle_lt : &handle_gte;
        default: return nullptr;
    }
}

py::object set_judge_symbol(PyObject* self, cv::Args& args) {
    static const cv::Signature signature("Kernel._set_judge_symbol", {"left_node", "right_node", "node", "invert"}, 3,
                                         false);
    auto [left, right, comparison, invert] = args.bind_n<4>(signature);
    // Any Python object may serve as invert and its truth value decides; when it is left out no
    // truth test runs.
    const bool inverted = invert != nullptr && cv::check_status(PyObject_IsTrue(invert)) == 1;
    py::object ops = field_of(comparison, node::ops);
    py::object op = cv::check(PySequence_GetItem(ops.ptr(), 0));
    const cv::Str* handler = handler_of(relation_of(op.ptr()), inverted);
    // parse_error throws and does not come back, so the handler is not null when it is
    // dereferenced below.
    if (handler == nullptr) parse_error(self, comparison, "Unknown comparison operator " + cv::str_of(op.ptr()));
    kernel::call(self, *handler, {left, right, comparison});
    return py::none();
}

// A register against a constant: the builder's jump, with this kernel, is
// appended. A compile-time variable against a constant makes no jump.
template <const cv::Str& Builder, cv::Literal Func>
py::object handle_jump(PyObject* self, cv::Args& args) {
    // Each instantiation has its own static signature, so argument errors carry the name of the
    // handler that was called.
    static const cv::Signature signature(Func.chars, {"left_node", "right_node", "node"}, 3, false);
    auto [left, right, comparison] = args.bind_n<3>(signature);
    py::object name_held = name_id(left);
    PyObject* name = name_held.ptr();
    // The constant has to stand on the right: in `3 == r` the right side is a name, so this test
    // fails and the comparison is refused at the end.
    if (name != nullptr && PyUnicode_Check(name) && is_kind(right, lib().Constant)) {
        if (py::object index = register_index(self, name)) {
            py::object value = field_of(right, node::value);
            // The jump writes the value in four hexadecimal digits.
            if (!field_integer(value.ptr(), 0, largest_comparison_value))
                parse_error(self, comparison,
                            "Run-time comparison values must be integers from 0 to " +
                                std::to_string(largest_comparison_value) + ", not " + shown(value.ptr()));
            py::object channel = feedback_channel(self, name);
            py::object builder = global(Builder);
            PyObject* argv[] = {index.ptr(), value.ptr(), channel.ptr()};
            py::object jump = cv::check(PyObject_Vectorcall(builder.ptr(), argv, 3, nullptr));
            set(jump.ptr(), ir_field::kernel, self);
            // The kernel is set on the jump first, so the instruction already carries it when it
            // is appended.
            append(self, jump.ptr());
            return py::none();
        }
        // Tested before the compile-time variables: a name known as a register symbol but without
        // an index is an error, even if a variable shares the name.
        if (has_key(self, field::register_symbol, name))
            parse_error(self, comparison, std::string(refused) + ": " + cv::str_of(name) + " is not a register");
        if (has_key(self, field::var_symbol, name)) return py::none();
    }
    // Reached when the left side is no name, the right side is no constant, or the name is in
    // neither table.
    parse_error(self, comparison, refused);
}

template <cv::Literal Func>
py::object handle_refused(PyObject* self, cv::Args& args) {
    // The arguments are bound even though the outcome is fixed, so a call with wrong arguments
    // fails as such, and comparison supplies the node at which the refusal is reported.
    static const cv::Signature signature(Func.chars, {"left_node", "right_node", "node"}, 3, false);
    auto [left, right, comparison] = args.bind_n<3>(signature);
    (void)left;
    (void)right;
    parse_error(self, comparison, refused);
}

}  // namespace

// Matches the exact class of the operator node, so an instance of a subclass of ast.Eq gives
// unknown.
Relation relation_of(PyObject* op) {
    // Indexed by Relation; the classes are kept for the process.
    static const char* const class_names[] = {"Eq", "NotEq", "Gt", "Lt", "GtE", "LtE", "In", "NotIn", "Is", "IsNot"};
    // The table owns one reference to each class and does not release it, which keeps the pointer
    // comparison below valid on later calls.
    static PyObject* classes[std::size(class_names)] = {};
    if (classes[0] == nullptr) {
        for (std::size_t i = 0; i < std::size(class_names); ++i)
            classes[i] = cv::check(PyObject_GetAttrString(lib().ast.ptr(), class_names[i])).release().ptr();
    }
    // The position found is cast straight to Relation, so the order of class_names must follow the
    // enumerators: GtE sits at index 4 and yields the relation with value 4.
    for (std::size_t i = 0; i < std::size(class_names); ++i)
        if (reinterpret_cast<PyObject*>(Py_TYPE(op)) == classes[i]) return static_cast<Relation>(i);
    return Relation::unknown;
}

// The six ordering and equality cases return whatever the operands' own comparison gives, which
// need not be a bool; membership and identity always give a bool.
py::object relate(Relation relation, PyObject* a, PyObject* b) {
    switch (relation) {
        case Relation::eq: return cv::check(PyObject_RichCompare(a, b, Py_EQ));
        case Relation::ne: return cv::check(PyObject_RichCompare(a, b, Py_NE));
        case Relation::gt: return cv::check(PyObject_RichCompare(a, b, Py_GT));
        case Relation::lt: return cv::check(PyObject_RichCompare(a, b, Py_LT));
        case Relation::ge: return cv::check(PyObject_RichCompare(a, b, Py_GE));
        case Relation::le: return cv::check(PyObject_RichCompare(a, b, Py_LE));
        case Relation::in:
            // The operands swap places because `a in b` asks the container b. The status check
            // comes before the comparison with 1, as a failed test reports -1.
            return cv::make_bool(cv::check_status(PySequence_Contains(b, a)) == 1);
        case Relation::not_in:
            return cv::make_bool(cv::check_status(PySequence_Contains(b, a)) == 0);
        case Relation::is:
            // Identity compares the pointers alone, so it runs no Python code and cannot raise.
            return cv::make_bool(a == b);
        case Relation::is_not:
            return cv::make_bool(a != b);
        case Relation::unknown: break;
    }
    cv::value_error("unknown comparison");
}

// handler_of can pick any of the six handlers, so all of them are registered, the refused ones
// too. Without _handle_lt, `r < 3` would fail on the method lookup instead of giving the compile
// error.
std::vector<cv::Member> compare_members() {
    return {cv::method<visit_compare>("visit_Compare", "Append the conditional jump of a register-against-constant comparison (its negation with invert)."),
            cv::method<set_judge_symbol>("_set_judge_symbol"),
            cv::method<handle_jump<jump_conditional, "Kernel._handle_eq">>("_handle_eq"),
            cv::method<handle_jump<jump_conditional_neq, "Kernel._handle_neq">>("_handle_neq"),
            cv::method<handle_jump<jump_conditional_gt, "Kernel._handle_gt">>("_handle_gt"),
            cv::method<handle_refused<"Kernel._handle_lt">>("_handle_lt"),
            cv::method<handle_refused<"Kernel._handle_gte">>("_handle_gte"),
            cv::method<handle_refused<"Kernel._handle_lte">>("_handle_lte")};
}

}  // namespace kernel
