// The if statement, in one of three forms chosen by its test:
//   - `if kv.<name>(...):` hands the statement to the function's if_call hook;
//   - `if name[k] == c:` on a compile-time variable lowers one branch;
//   - `if r == c:` on a register is a run-time branch. The conditional jump,
//     taken when the comparison holds, comes first and the else branch
//     directly follows it; the body stands behind a marker:
//         jump (-> body marker) | else | jump over (-> end marker)
//         | body marker | body | end marker
//     Each marker carries the tag of the jump that targets it.
#include "lowering.hpp"

namespace kernel {

namespace {

const cv::Str judgment_jump_name{"_judgment_jump"};
const cv::Str kv_func_on_if_name{"_kv_func_on_if"};

void run_time_if(PyObject* self, PyObject* statement) {
    py::object test = field_of(statement, node::test);
    py::object body = statements(statement, node::body);
    py::object orelse = statements(statement, node::orelse);

    py::object judge_head = compare_jump(self, test.ptr(), statement, false);
    py::object head_tag = tag_of(judge_head.ptr());
    py::object body_marker = new_marker(nullptr);
    set(judge_head.ptr(), ir_field::placeholder, body_marker);
    py::object end_marker = new_marker(nullptr);

    visit_all_guarded(self, orelse.ptr());
    py::object jump_over = construct(names::IRJumpInside, {});
    set(jump_over.ptr(), ir_field::placeholder, end_marker);
    append(self, jump_over.ptr());
    py::object over_tag = tag_of(jump_over.ptr());

    append(self, body_marker.ptr());
    set_tag(body_marker.ptr(), head_tag.ptr());
    visit_all_guarded(self, body.ptr());
    append(self, end_marker.ptr());
    set_tag(end_marker.ptr(), over_tag.ptr());
}

const cv::Signature visit_if_params("Kernel.visit_If", {"node"}, 1, false);

py::object visit_if(PyObject* self, cv::Args& args) {
    auto [statement] = args.bind_n<1>(visit_if_params);
    py::object test = field_of(statement, node::test);
    if (is_kind(test.ptr(), lib().Call)) {
        if (!is_kv_call(test.ptr()))
            parse_error(self, statement, "Unallowed if condition: a call tested by an if must be kv.<name>(...)");
        py::object value = visit(self, test.ptr());
        call(self, kv_func_on_if_name, {test.ptr(), statement, value.ptr()});
        return py::none();
    }
    call(self, judgment_jump_name, {statement});
    return py::none();
}

const cv::Signature judgment_jump_params("Kernel._judgment_jump", {"node_if"}, 1, false);

py::object judgment_jump(PyObject* self, cv::Args& args) {
    auto [statement] = args.bind_n<1>(judgment_jump_params);
    bool holds = false;
    if (classify_test(self, statement, "if", holds) == TestForm::compile_time) {
        // A break passes on to the enclosing loop.
        py::object chosen = statements(statement, holds ? node::body : node::orelse);
        visit_all(self, chosen.ptr());
        return py::none();
    }
    run_time_if(self, statement);
    return py::none();
}

}  // namespace

std::vector<cv::Member> if_members() {
    return {
        cv::method<visit_if, visit_if_params>(
            "visit_If", "Lower an if statement: a built-in test's hook, a compile-time choice or a run-time branch."),
        cv::method<judgment_jump, judgment_jump_params>("_judgment_jump")};
}

}  // namespace kernel
