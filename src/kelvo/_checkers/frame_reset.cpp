// The frame-reset check: a frame reset may only follow a fixed wait or a
// wait for trigger, fill between them not counted.
#include "checkers.hpp"
#include "walks.hpp"

namespace checkers {

namespace {

// A fixed wait or a wait for trigger, the instructions a frame reset may follow.
bool is_wait(PyObject* obj) {
    const ir::Kinds kinds = kinds_of(obj);
    return has(kinds, Kind::IRWaitTrig) || has(kinds, Kind::IRWait);
}

// Tests a reset against the real instruction before it, then returns what the next step must be
// given as before. That instruction is passed in rather than searched for, so drst_before_check
// and drst_check_ir can share the step, and the caller has to go through the items in order.
py::object frame_reset_step(PyObject* ir_list, Py_ssize_t index, PyObject* item, PyObject* error, py::object before,
                            PyObject* msg) {
    if (is_a(item, Kind::IRFrameRst) && !is_wait(before.ptr())) {
        py::object code = cv::make_str(default_code);
        append_record(ir_list, index, error, msg, TimingError, code.ptr());
    }
    // A real instruction between a wait and a reset takes the wait's place, so that reset is
    // recorded; fill leaves the wait standing.
    return is_real_instruction(item) ? cv::borrow(item) : before;
}

const cv::Signature drst_before_check_params("drst_before_check", {"ir_list", "index", "error", "ir_before", "msg"}, 5,
                                             false, false);

py::object drst_before_check(PyObject*, cv::Args& args) {
    auto [ir_list, index, error, ir_before, msg] = args.bind_n<5>(drst_before_check_params);
    list_arg(ir_list, drst_before_check_params.func, "ir_list");
    Py_ssize_t position = index_arg(index, drst_before_check_params.func, "index");
    list_arg(error, drst_before_check_params.func, "error");
    text_arg(msg, drst_before_check_params.func, "msg");
    if (position >= PyList_GET_SIZE(ir_list))
        cv::raise(PyExc_IndexError, "drst_before_check() argument 'index' is past the end of 'ir_list'");
    py::object item = cv::borrow(PyList_GET_ITEM(ir_list, position));
    py::object before = frame_reset_step(ir_list, position, item.ptr(), error, cv::borrow(ir_before), msg);
    // The tuple holds the caller's own error list, extended in place if there was a record, and
    // the instruction to pass as ir_before next time.
    return cv::check(PyTuple_Pack(2, error, before.ptr()));
}

cv::ClassRef DrstChecker;

const cv::Signature drst_check_ir_params("DrstChecker.check_ir", {"ir_list"}, 1, false);

py::object drst_check_ir(PyObject*, cv::Args& args) {
    PyObject* ir_list = list_param(args, drst_check_ir_params);
    py::object error = new_list();
    py::object msg = cv::make_str("drst position is wrong");
    // An empty list is no wait, so a reset with no real instruction before it is recorded.
    py::object before = new_list();  // no instruction met yet
    walk_one_level(ir_list, nullptr, [&](PyObject* list, Py_ssize_t index, PyObject* item, const ir::Kinds&) {
        before = frame_reset_step(list, index, item, error.ptr(), before, msg.ptr());
    });
    return result_pair(ir_list, error.ptr());
}

}  // namespace

void define_drst_before_check(py::module_& module) {
    define_function<drst_before_check, drst_before_check_params>(
        module, "drst_before_check",
        "One step of the frame-reset check; returns (error, the previous real instruction).");
}

void define_DrstChecker(py::module_& module) {
    // Unlike the checkers built from a native check function, this one binds check_ir as a plain
    // method, so drst_check_ir reads its own argument, creates its own error list and returns the
    // result pair itself.
    define_checker(module, DrstChecker, "DrstChecker",
                   cv::method<checker_init<DrstChecker, "DrstChecker.__init__">>("__init__"),
                   cv::method<drst_check_ir, drst_check_ir_params>("check_ir"),
                   "Reports frame resets that do not follow a fixed wait or a wait for trigger.");
}

}  // namespace checkers
