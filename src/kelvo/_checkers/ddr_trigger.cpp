// The DDR trigger-block check: once a program plays from the DDR store,
// every wait-for-trigger block must hold a DDR play among its own members.
#include "checkers.hpp"
#include "walks.hpp"

namespace checkers {

namespace {

// Appends a record for each wait-for-trigger block that lacks a DDR play, then withdraws those
// records if no DDR play has turned up. The enable attribute on the checker object carries that
// finding: __init__ sets it to False, a DDR play at the top level or in a block sets it to True,
// and the check does not set it back, so it holds for later calls on the same object.
constexpr const char* empty_block_message = "There must be a 'play' between two 'wait_for_trig' statements.";
constexpr const char* empty_block_code = "0x2000";

cv::ClassRef EmptyWtgChecker;

bool holds_ddr_play(PyObject* list, const ScannedList* scanned) {
    bool found = false;
    walk_top(list, scanned, [&](PyObject*, Py_ssize_t, PyObject*, const ir::Kinds& kinds) {
        found = found || has(kinds, Kind::LoadDDRIR);
    });
    return found;
}

py::object empty_wtg_init(PyObject* self, cv::Args& args) {
    checker_init<EmptyWtgChecker, "EmptyWtgChecker.__init__">(self, args);
    cv::set_attr(self, field::enable, Py_False);
    return py::none();
}

const cv::Signature empty_wtg_check_ir_params("EmptyWtgChecker.check_ir", {"ir_list"}, 1, false);

py::object empty_wtg_check(PyObject* self, PyObject* ir_list, const Scan* scan, PyObject* error) {
    const ScannedList* top = scan ? &scan->top : nullptr;
    if (holds_ddr_play(ir_list, top)) cv::set_attr(self, field::enable, Py_True);
    // Whether the check applies is known only after the last block, so records go in at once and
    // this mark tells which to drop. With 3 records already present and 2 added here, the slice
    // from 3 to 5 is deleted and the first 3 stay.
    const Py_ssize_t first_record = PyList_GET_SIZE(error);
    walk_top(ir_list, top, [&](PyObject* list, Py_ssize_t index, PyObject* item, const ir::Kinds& kinds) {
        if (!has(kinds, Kind::IRWaitTrig)) return;
        const ScannedList* scanned_block = nullptr;
        // Only the block's own members count: a DDR play at the top level turns the check on but
        // does not excuse the block.
        py::object members = block_members(scan, index, item, scanned_block);
        if (holds_ddr_play(members.ptr(), scanned_block))
            cv::set_attr(self, field::enable, Py_True);
        else
            append_record(list, index, error, empty_block_message, TimingError, empty_block_code);
    });
    // Without DDR playback anywhere the check does not apply.
    if (!cv::is_true(cv::get_attr(self, field::enable).ptr()))
        cv::check_status(PyList_SetSlice(error, first_record, PyList_GET_SIZE(error), nullptr));
    return cv::borrow(ir_list);
}

}  // namespace

void define_EmptyWtgChecker(py::module_& module) {
    define_checker<empty_wtg_check, empty_wtg_check_ir_params>(
        module, EmptyWtgChecker, "EmptyWtgChecker", cv::method<empty_wtg_init>("__init__"),
        "When the program plays from the DDR store, reports each wait-for-trigger block without a DDR play.");
}

}  // namespace checkers
