// PlyiAmpOptimizer: the amplitude of every immediate playback (IRPlayImm,
// derived classes included) made an integer with round(), halves to even,
// in the outer list and in the blocks of its block heads, one level deep.
// The other immediate playback classes keep their amplitudes.
#include "optimizations.hpp"

#include "numerics.hpp"

namespace optimizations {

namespace {

// round(amp) as the builtin computes it, natively for the usual types.
py::object rounded(PyObject* amp) {
    if (PyLong_CheckExact(amp)) return cv::borrow(amp);
    if (PyFloat_CheckExact(amp)) return cv::round_half_even(PyFloat_AS_DOUBLE(amp));
    static PyObject* round = cv::check(PyObject_GetAttrString(cv::import("builtins").ptr(), "round")).release().ptr();
    return cv::check(PyObject_CallOneArg(round, amp));
}

void round_amp(PyObject* play) {
    py::object amp = cv::get_attr(play, field::amp);
    cv::set_attr(play, field::amp, rounded(amp.ptr()));
}

void round_members(PyObject* block_head) {
    py::object sub = cv::get_attr(block_head, field::ir_sub);
    py::object members = cv::check(PySequence_List(sub.ptr()));  // a snapshot
    for (Py_ssize_t i = 0; i < PyList_GET_SIZE(members.ptr()); ++i) {
        PyObject* member = PyList_GET_ITEM(members.ptr(), i);
        if (ir::is_a(member, ir::Kind::IRPlayImm)) round_amp(member);
    }
}

const cv::Signature plyi_amp_optimize_ir_params("PlyiAmpOptimizer.optimize_ir", {"ir_list"}, 1, false);

py::object plyi_amp_optimize_ir(PyObject*, cv::Args& args) {
    auto [ir_list] = args.bind_n<1>(plyi_amp_optimize_ir_params);
    require_list(ir_list, "PlyiAmpOptimizer.optimize_ir");
    py::object items = cv::check(PyList_GetSlice(ir_list, 0, PyList_GET_SIZE(ir_list)));  // a snapshot
    for (Py_ssize_t i = 0; i < PyList_GET_SIZE(items.ptr()); ++i) {
        PyObject* item = PyList_GET_ITEM(items.ptr(), i);
        const ir::Kinds kinds = kinds_of(item);
        if (has(kinds, ir::Kind::IRPlayImm))
            round_amp(item);
        else if (has(kinds, ir::Kind::UnfixIR))
            round_members(item);
    }
    return cv::borrow(ir_list);
}

}  // namespace

void define_PlyiAmpOptimizer(py::module_& module) {
    cv::set_attr(
        module, "PlyiAmpOptimizer",
        cv::make_class(optimizer_class(
            "PlyiAmpOptimizer", {cv::method<plyi_amp_optimize_ir, plyi_amp_optimize_ir_params>("optimize_ir")},
            "Rounds the amplitude of every immediate playback to an integer, in place, and returns the list.")));
}

}  // namespace optimizations
