// LoopOptimizer: four IRNop objects between every two hardware loop
// instructions (IRLoop, IRNativeLoop) that stand next to each other in one
// list, in the outer list and, at every depth, in the ir_sub of every block
// head. A block head and its members lie in different lists and are never
// neighbours.
#include "optimizations.hpp"

#include "recursion.hpp"

#include <string>
#include <vector>

namespace optimizations {

namespace {

constexpr int separating_nops = 4;

bool is_loop(const ir::ClassFacts* facts) {
    return facts != nullptr && (facts->is(ir::Kind::IRLoop) || facts->is(ir::Kind::IRNativeLoop));
}

py::object separate_loops(PyObject* instr_list);

// Every block head of the list gets its ir_sub with the loops separated,
// before the list itself is rebuilt.
void separate_in_blocks(PyObject* items) {
    ir::FactsReader read_facts;
    for (Py_ssize_t i = 0; i < PyList_GET_SIZE(items); ++i) {
        PyObject* item = PyList_GET_ITEM(items, i);
        const ir::ClassFacts* facts = read_facts(item);
        if (facts == nullptr || !facts->is(ir::Kind::UnfixIR)) continue;
        py::object sub = cv::get_attr(item, field::ir_sub);
        if (!PyList_CheckExact(sub.ptr()))
            cv::type_error(std::string(Py_TYPE(item)->tp_name) + ".ir_sub must be a list, not " +
                           Py_TYPE(sub.ptr())->tp_name);
        cv::set_attr(item, field::ir_sub, separate_loops(sub.ptr()));
    }
}

py::object separate_loops(PyObject* instr_list) {
    if (PyList_GET_SIZE(instr_list) == 0) return cv::borrow(instr_list);
    const cv::RecursionGuard depth(" while separating the loops of nested blocks");
    // A snapshot: the ir_sub assignments may run code that changes the list.
    py::object items = cv::check(PyList_GetSlice(instr_list, 0, PyList_GET_SIZE(instr_list)));
    separate_in_blocks(items.ptr());

    const Py_ssize_t count = PyList_GET_SIZE(items.ptr());
    // Whether each item is a loop, asked once per item; where no two loops
    // stand next to each other the result is a copy of the snapshot.
    std::vector<bool> loops(static_cast<std::size_t>(count));
    bool adjacent = false;
    ir::FactsReader read_facts;
    for (Py_ssize_t i = 0; i < count; ++i) {
        const auto at = static_cast<std::size_t>(i);
        loops[at] = is_loop(read_facts(PyList_GET_ITEM(items.ptr(), i)));
        adjacent = adjacent || (at > 0 && loops[at] && loops[at - 1]);
    }
    if (!adjacent) return cv::check(PyList_GetSlice(items.ptr(), 0, count));
    py::object result = cv::check(PyList_New(0));
    for (Py_ssize_t i = 0; i < count; ++i) {
        PyObject* current = PyList_GET_ITEM(items.ptr(), i);
        cv::check_status(PyList_Append(result.ptr(), current));
        if (i + 1 == count || !loops[static_cast<std::size_t>(i)] || !loops[static_cast<std::size_t>(i + 1)]) continue;
        for (int n = 0; n < separating_nops; ++n) {
            py::object nop = cv::check(PyObject_CallNoArgs(ir::IRNop));
            cv::check_status(PyList_Append(result.ptr(), nop.ptr()));
        }
    }
    return result;
}

const cv::Signature loop_optimize_ir_params("LoopOptimizer.optimize_ir", {"ir_list"}, 1, false);

py::object loop_optimize_ir(PyObject*, cv::Args& args) {
    auto [ir_list] = args.bind_n<1>(loop_optimize_ir_params);
    require_list(ir_list, "LoopOptimizer.optimize_ir");
    return separate_loops(ir_list);
}

}  // namespace

void define_LoopOptimizer(py::module_& module) {
    cv::set_attr(
        module, "LoopOptimizer",
        cv::make_class(optimizer_class(
            "LoopOptimizer", {cv::method<loop_optimize_ir, loop_optimize_ir_params>("optimize_ir")},
            "Puts four IRNop objects between every two adjacent hardware loop instructions, at every block depth.")));
}

}  // namespace optimizations
