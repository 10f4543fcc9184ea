// The two-capture check: no capture right after another one (fill between
// them does not separate them).
#include "checkers.hpp"
#include "walks.hpp"

namespace checkers {

namespace {

// Looks for a capture whose preceding real instruction is also a capture and appends a timing
// record at the later one. The same rule runs in two ways: two_capi_check does a single step for a
// Python caller, who hands the returned instruction back as ir_before on the next call, while
// two_capi_check_list keeps that memory in a TwoCaptureWalk and feeds it items during one walk.
// Both need the items in list order, since each step depends on the one before.
constexpr const char* two_capture_message = "Two consecutive capture is forbidden";
constexpr const char* two_capture_code = "0x1001";

// One step of the look-back walk: records the item when it is a capture right
// after a capture, and returns the previous real instruction after it.
py::object two_capture_step(PyObject* ir_list, Py_ssize_t index, PyObject* item, PyObject* error, py::object before,
                            PyObject* msg, PyObject* error_code) {
    if (is_a(item, Kind::IRCapture) && is_a(before.ptr(), Kind::IRCapture))
        append_record(ir_list, index, error, msg, TimingError, error_code);
    // The test above must come before this replacement, or a capture would be compared with
    // itself. Fill hands back the old instruction, so capture, nop, capture still counts as two in
    // a row.
    return is_real_instruction(item) ? cv::borrow(item) : before;
}

// The same step within a walk, which knows the kinds of the item and of the
// real instruction before it.
struct TwoCaptureWalk {
    PyObject* error;
    PyObject* msg;
    PyObject* code;
    py::object before = py::none();  // no instruction met yet
    // Starts false so that a capture opening the list is not recorded; three captures in a row
    // give two records, at the second and the third.
    bool before_is_capture = false;

    void step(PyObject* list, Py_ssize_t index, PyObject* item, const ir::Kinds& kinds) {
        const bool capture = has(kinds, Kind::IRCapture);
        if (capture && before_is_capture) append_record(list, index, error, msg, TimingError, code);
        if (has(kinds, Kind::IRBase) && !has(kinds, Kind::IRNop) && !has(kinds, Kind::IRDelay)) {
            before = cv::borrow(item);
            before_is_capture = capture;
        }
    }
};

const cv::Signature two_capi_check_params("two_capi_check",
                                          {"ir_list", "index", "error", "ir_before", "msg", "error_code=None"}, 5,
                                          false, false);

py::object two_capi_check(PyObject*, cv::Args& args) {
    auto [ir_list, index, error, ir_before, msg, error_code] = args.bind_n<6>(two_capi_check_params);
    list_arg(ir_list, two_capi_check_params.func, "ir_list");
    list_arg(error, two_capi_check_params.func, "error");
    Py_ssize_t position = index_arg(index, two_capi_check_params.func, "index");
    text_arg(msg, two_capi_check_params.func, "msg");
    // PyList_GET_ITEM does no bounds check, so an index equal to the list size must be stopped
    // here.
    if (position >= PyList_GET_SIZE(ir_list))
        cv::raise(PyExc_IndexError, "two_capi_check() argument 'index' is past the end of 'ir_list'");
    py::object item = cv::borrow(PyList_GET_ITEM(ir_list, position));
    // A null error_code, the one optional argument, is passed on as None.
    py::object before = two_capture_step(ir_list, position, item.ptr(), error, cv::borrow(ir_before), msg,
                                         error_code != nullptr ? error_code : Py_None);
    return cv::check(PyTuple_Pack(2, error, before.ptr()));
}

cv::ClassRef TwoCapiChecker;

const cv::Signature two_capi_check_ir_params("TwoCapiChecker.check_ir", {"ir_list"}, 1, false);

py::object two_capi_check_list(PyObject*, PyObject* ir_list, const Scan* scan, PyObject* error) {
    // The walk stores bare pointers to these two strings, so both objects must outlive it.
    py::object msg = cv::make_str(two_capture_message);
    py::object code = cv::make_str(two_capture_code);
    TwoCaptureWalk walk{error, msg.ptr(), code.ptr()};
    walk_one_level(ir_list, scan, [&](PyObject* list, Py_ssize_t index, PyObject* item, const ir::Kinds& kinds) {
        walk.step(list, index, item, kinds);
    });
    return cv::borrow(ir_list);
}

}  // namespace

void define_two_capi_check(py::module_& module) {
    define_function<two_capi_check, two_capi_check_params>(
        module, "two_capi_check", "One step of the two-capture check; returns (error, the previous real instruction).");
}

void define_TwoCapiChecker(py::module_& module) {
    define_checker<two_capi_check_list, two_capi_check_ir_params>(
                   module, TwoCapiChecker, "TwoCapiChecker",
                   cv::method<checker_init<TwoCapiChecker, "TwoCapiChecker.__init__">>("__init__"),
                   "Reports a capture whose previous instruction, fill aside, is also a capture.");
}

}  // namespace checkers
