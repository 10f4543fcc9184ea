// The overlap check: the instructions after a fixed-duration instruction,
// up to the first one that ends its window, must fit into the cycles the
// instruction leaves after issuing.
//
// The walk follows the program as it runs and as the timing rule padded it.
// An immediate jump starts no window: what follows it in the list does not
// run after it. A jump, a block head or a marker met on the way ends the
// window without a record: the timing rule gives the instruction before it
// its whole wait and fills that, so nothing after it shares the window.
#include "checkers.hpp"
#include "walks.hpp"

namespace checkers {

namespace {

constexpr const char* overlap_message = "Instructions can not arrange";

bool ends_window(const ir::Kinds& kinds) {
    return has(kinds, Kind::JumpImmIR) || has(kinds, Kind::IRJumpInside) || has(kinds, Kind::UnfixIR) ||
           has(kinds, Kind::FakeIR);
}

bool starts_window(const ir::Kinds& kinds) {
    return has(kinds, Kind::FixIR) && !has(kinds, Kind::IRDelay) && !has(kinds, Kind::JumpImmIR);
}

// A count that native arithmetic holds exactly, with room for the sums of
// a window.
bool small_count(PyObject* value, std::int64_t& out) {
    constexpr std::int64_t bound = std::int64_t{1} << 60;
    return PyLong_CheckExact(value) && cv::as_int64(value, out) && out > -bound && out < bound;
}

// The cycles a window leaves and those taken of it so far: native while
// every count met is a small int, else Python numbers, summed and compared
// in the order the check reads them.
class Window {
public:
    Window(PyObject* wait, PyObject* overhead) {
        native_ = small_count(wait, window_) && small_count(overhead, taken_);
        if (native_) {
            window_ -= taken_;
            taken_ = 0;
            return;
        }
        window_object_ = cv::subtract(wait, overhead);
        taken_object_ = cv::make_int(0);
    }

    // Whether taken + cost goes past the window.
    bool overrun_by(PyObject* cost) {
        std::int64_t n = 0;
        if (native_ && small_count(cost, n)) return taken_ + n > window_;
        to_objects();
        return greater(cv::add(taken_object_.ptr(), cost).ptr(), window_object_.ptr());
    }
    // The same for a cost of two parts, summed first.
    bool overrun_by(PyObject* first, PyObject* second) {
        std::int64_t a = 0, b = 0;
        if (native_ && small_count(first, a) && small_count(second, b)) return taken_ + (a + b) > window_;
        return overrun_by(cv::add(first, second).ptr());
    }
    void take(PyObject* cycles) {
        std::int64_t n = 0;
        if (native_ && small_count(cycles, n) && taken_ + n > -(std::int64_t{1} << 61) &&
            taken_ + n < (std::int64_t{1} << 61)) {
            taken_ += n;
            return;
        }
        to_objects();
        taken_object_ = cv::add(taken_object_.ptr(), cycles);
    }

private:
    void to_objects() {
        if (!native_) return;
        native_ = false;
        window_object_ = cv::make_int(window_);
        taken_object_ = cv::make_int(taken_);
    }

    bool native_ = false;
    std::int64_t window_ = 0, taken_ = 0;
    py::object window_object_, taken_object_;
};

// One window: the instruction at `index` against the items after it.
void check_window(PyObject* ir_list, Py_ssize_t index, PyObject* start_item, PyObject* error,
                  const ScannedList* scanned = nullptr) {
    py::object start = cv::borrow(start_item);
    Window window(wait_time_of(start.ptr()).ptr(), overhead_of(start.ptr()).ptr());
    ir::FactsReader read_facts;
    for (Py_ssize_t position = index + 1; position < PyList_GET_SIZE(ir_list); ++position) {
        py::object item = cv::borrow(PyList_GET_ITEM(ir_list, position));
        const ir::Kinds kinds = scanned_at(scanned, position, item.ptr())
                                    ? scanned->kinds[static_cast<std::size_t>(position)]
                                    : read_facts.kinds(item.ptr());
        if (has(kinds, Kind::IRDelay)) {
            if (window.overrun_by(wait_time_of(item.ptr()).ptr(), overhead_of(item.ptr()).ptr()))
                append_record(ir_list, position, error, overlap_message, TimingError);
            return;
        }
        if (ends_window(kinds)) return;
        if (has(kinds, Kind::FixIR)) {
            if (window.overrun_by(overhead_of(item.ptr()).ptr()))
                append_record(ir_list, position, error, overlap_message, TimingError);
            return;
        }
        if (has(kinds, Kind::OverlapIR)) {
            if (window.overrun_by(wait_time_of(item.ptr()).ptr()))
                append_record(ir_list, position, error, overlap_message, TimingError);
            return;
        }
        window.take(wait_time_of(item.ptr()).ptr());
    }
}

void check_list(PyObject* ir_list, PyObject* error, const ScannedList* scanned = nullptr) {
    walk_top(ir_list, scanned, [&](PyObject* list, Py_ssize_t index, PyObject* item, const ir::Kinds& kinds) {
        if (starts_window(kinds)) check_window(list, index, item, error, scanned);
    });
}

const cv::Signature check_overlap_time_params("check_overlap_time", {"ir_list", "error"}, 2, false, false);

py::object check_overlap_time(PyObject*, cv::Args& args) {
    auto [ir_list, error] = args.bind_n<2>(check_overlap_time_params);
    list_arg(ir_list, check_overlap_time_params.func, "ir_list");
    list_arg(error, check_overlap_time_params.func, "error");
    check_list(ir_list, error);
    return cv::borrow(error);
}

const cv::Signature check_limit_params("check_limit", {"index", "ir_list", "error"}, 3, false, false);

py::object check_limit(PyObject*, cv::Args& args) {
    auto [index, ir_list, error] = args.bind_n<3>(check_limit_params);
    list_arg(ir_list, check_limit_params.func, "ir_list");
    list_arg(error, check_limit_params.func, "error");
    Py_ssize_t position = index_arg(index, check_limit_params.func, "index");
    if (position >= PyList_GET_SIZE(ir_list))
        cv::raise(PyExc_IndexError, "check_limit() argument 'index' is past the end of 'ir_list'");
    check_window(ir_list, position, PyList_GET_ITEM(ir_list, position), error);
    return cv::borrow(error);
}

cv::ClassRef OverlapChecker;

const cv::Signature overlap_check_ir_params("OverlapChecker.check_ir", {"ir_list"}, 1, false);

py::object overlap_check(PyObject*, PyObject* ir_list, const Scan* scan, PyObject* error) {
    py::object checked = shallow_copy(ir_list);
    check_list(checked.ptr(), error, scan ? &scan->top : nullptr);
    walk_blocks(checked.ptr(), scan,
                [&](PyObject* members, const ScannedList* scanned) { check_list(members, error, scanned); });
    return checked;
}

}  // namespace

void define_check_overlap_time(py::module_& module) {
    define_function<check_overlap_time, check_overlap_time_params>(
        module, "check_overlap_time",
        "Append a record for every item of ir_list that does not fit the window before it; return error.");
}

void define_check_limit(py::module_& module) {
    define_function<check_limit, check_limit_params>(
        module, "check_limit", "Test the window of the fixed-duration instruction at index of ir_list; return error.");
}

void define_OverlapChecker(py::module_& module) {
    define_checker<overlap_check, overlap_check_ir_params>(
                   module, OverlapChecker, "OverlapChecker",
                   cv::method<checker_init<OverlapChecker, "OverlapChecker.__init__">>("__init__"),
                   "Reports instructions that do not fit the window of the fixed-duration instruction before them.");
}

}  // namespace checkers
