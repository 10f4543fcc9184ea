// The playback check: an immediate play may not exceed full scale (stored
// 32767) and must play for at least two whole clock cycles.
#include "checkers.hpp"
#include "numerics.hpp"
#include "walks.hpp"

namespace checkers {

namespace {

// Tests immediate plays for amplitude and length, putting a record on an error list for each
// failure and raising only for bad arguments. Both entry points end in the same test: check_ply
// runs it on one list position chosen by the caller, while ply_check walks the top-level list and
// its blocks and picks out the immediate plays itself. The caller owns the error list, which is
// filled in place.
constexpr long long full_scale = 32767;
constexpr long long shortest_play = 2;  // clock cycles

// The two tests are independent, so one play can add two records, amplitude first. Both bounds are
// inclusive: 32767 passes and 32768 is reported; a wait time of 3 with an overhead of 1 leaves 2
// cycles and passes.
void check_play(PyObject* ir_list, Py_ssize_t index, PyObject* play_item, PyObject* error) {
    py::object play = cv::borrow(play_item);
    py::object amp = cv::get_attr(play.ptr(), field::amp);
    if (greater(amp.ptr(), cv::make_int(full_scale).ptr()))
        append_record(ir_list, index, error, "Play-Wave has a playback amplitude of more than 1", PlayError);
    py::object cycles = cv::to_int(cv::subtract(wait_time_of(play.ptr()).ptr(), overhead_of(play.ptr()).ptr()).ptr());
    if (less(cycles.ptr(), cv::make_int(shortest_play).ptr()))
        append_record(ir_list, index, error, "The play-wave length is less than 2", PlayError);
}

const cv::Signature check_ply_params("check_ply", {"ir_list", "index", "error"}, 3, false, false);

py::object check_ply(PyObject*, cv::Args& args) {
    auto [ir_list, index, error] = args.bind_n<3>(check_ply_params);
    list_arg(ir_list, check_ply_params.func, "ir_list");
    list_arg(error, check_ply_params.func, "error");
    Py_ssize_t position = index_arg(index, check_ply_params.func, "index");
    // PyList_GET_ITEM does no bounds check, so this must come first. It also catches huge
    // integers, which index_arg turns into PY_SSIZE_T_MAX.
    if (position >= PyList_GET_SIZE(ir_list))
        cv::raise(PyExc_IndexError, "check_ply() argument 'index' is past the end of 'ir_list'");
    check_play(ir_list, position, PyList_GET_ITEM(ir_list, position), error);
    return cv::borrow(error);
}

cv::ClassRef PlyChecker;

const cv::Signature ply_check_ir_params("PlyChecker.check_ir", {"ir_list"}, 1, false);

py::object ply_check(PyObject*, PyObject* ir_list, const Scan* scan, PyObject* error) {
    walk_one_level(ir_list, scan, [&](PyObject* list, Py_ssize_t index, PyObject* item, const ir::Kinds& kinds) {
        if (has(kinds, Kind::IRPlayImm)) check_play(list, index, item, error);
    });
    return cv::borrow(ir_list);
}

}  // namespace

void define_PlyChecker(py::module_& module) {
    define_checker<ply_check, ply_check_ir_params>(
                   module, PlyChecker, "PlyChecker",
                   cv::method<checker_init<PlyChecker, "PlyChecker.__init__">>("__init__"),
                   "Reports immediate plays above full scale or shorter than two clock cycles.");
}

void define_check_ply(py::module_& module) {
    define_function<check_ply, check_ply_params>(module, "check_ply",
                                                 "Test the immediate play at index of ir_list; return error.");
}

}  // namespace checkers
