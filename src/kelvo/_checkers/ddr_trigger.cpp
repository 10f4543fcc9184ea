// The DDR trigger-block check: once a program plays from the DDR store,
// every wait-for-trigger block must hold a DDR play among its own members.
#include "checkers.hpp"
#include "walks.hpp"

namespace checkers {

namespace {

constexpr const char* empty_block_message = "There must be a 'play' between two 'wait_for_trig' statements.";
constexpr const char* empty_block_code = "0x2000";

cv::ClassRef EmptyWtgChecker;

bool holds_ddr_play(PyObject* list) {
    bool found = false;
    walk_top(list, [&](PyObject*, Py_ssize_t, PyObject* item) { found = found || is_a(item, Kind::LoadDDRIR); });
    return found;
}

py::object empty_wtg_init(PyObject* self, cv::Args& args) {
    checker_init<EmptyWtgChecker, "EmptyWtgChecker.__init__">(self, args);
    cv::set_attr(self, field::enable, Py_False);
    return py::none();
}

py::object empty_wtg_check_ir(PyObject* self, cv::Args& args) {
    static const cv::Signature sig("EmptyWtgChecker.check_ir", {"ir_list"}, 1, false);
    PyObject* ir_list = list_param(args, sig);
    py::object error = new_list();
    if (holds_ddr_play(ir_list)) cv::set_attr(self, field::enable, Py_True);
    walk_top(ir_list, [&](PyObject* list, Py_ssize_t index, PyObject* item) {
        if (!is_a(item, Kind::IRWaitTrig)) return;
        py::object members = members_of(item);
        if (holds_ddr_play(members.ptr()))
            cv::set_attr(self, field::enable, Py_True);
        else
            append_record(list, index, error.ptr(), empty_block_message, TimingError, empty_block_code);
    });
    // Without DDR playback anywhere the check does not apply.
    if (!cv::is_true(cv::get_attr(self, field::enable).ptr())) error = new_list();
    return result_pair(ir_list, error.ptr());
}

}  // namespace

void define_EmptyWtgChecker(py::module_& module) {
    define_checker(
        module, EmptyWtgChecker, "EmptyWtgChecker", cv::method<empty_wtg_init>("__init__"),
        cv::method<empty_wtg_check_ir>("check_ir"),
        "When the program plays from the DDR store, reports each wait-for-trigger block without a DDR play.");
}

}  // namespace checkers
