// Measuring the fill after an instruction and testing it against what the
// instruction needs: its overhead, or for a block head its irhead.
#include "checkers.hpp"
#include "numerics.hpp"

namespace checkers {

namespace {

constexpr Py_ssize_t nop_look_ahead = 100;
constexpr long long delay_extra_cycles = 5;

// One plus the number of no-operations right after `start`, at most 100.
long long nops_after(PyObject* ir_list, Py_ssize_t start) {
    long long count = 1;
    for (Py_ssize_t step = 0; step < nop_look_ahead; ++step) {
        const Py_ssize_t next = start + step + 1;
        if (next >= PyList_GET_SIZE(ir_list)) return count;
        if (!is_a(PyList_GET_ITEM(ir_list, next), Kind::IRNop)) return count;
        ++count;
    }
    return count;
}

// The cycles after the item at `index`, by the item's category; `index` is
// below the last position.
py::object cycles_after(PyObject* ir_list, Py_ssize_t index) {
    const ir::Kinds kinds = kinds_of(PyList_GET_ITEM(ir_list, index));
    if (has(kinds, Kind::FixIR)) {
        if (index + 1 >= PyList_GET_SIZE(ir_list)) cv::raise(PyExc_IndexError, "Index out of bounds");
        py::object next = cv::borrow(PyList_GET_ITEM(ir_list, index + 1));
        if (is_a(next.ptr(), Kind::IRDelay))
            return cv::add(wait_time_of(next.ptr()).ptr(), cv::make_int(delay_extra_cycles).ptr());
        return cv::make_int(nops_after(ir_list, index));
    }
    if (has(kinds, Kind::PreIR) && !has(kinds, Kind::IRNop)) return cv::make_int(nops_after(ir_list, index));
    if (has(kinds, Kind::UnfixIR) || has(kinds, Kind::OverlapIR)) return cv::make_int(nops_after(ir_list, index));
    return cv::make_int(0);
}

py::object count_nops(PyObject*, cv::Args& args) {
    static const cv::Signature sig("count_nops", {"start_index", "IR_list"}, 2, false, false);
    auto [start_index, ir_list] = args.bind_n<2>(sig);
    list_arg(ir_list, sig.func, "IR_list");
    Py_ssize_t start = index_arg(start_index, sig.func, "start_index");
    return cv::make_int(start >= PyList_GET_SIZE(ir_list) ? 1 : nops_after(ir_list, start));
}

py::object ir_calculate_time(PyObject*, cv::Args& args) {
    static const cv::Signature sig("ir_calculate_time", {"index", "IR_list"}, 2, false, false);
    auto [index, ir_list] = args.bind_n<2>(sig);
    list_arg(ir_list, sig.func, "IR_list");
    if (!PyLong_Check(index))
        cv::type_error(std::string("ir_calculate_time() argument 'index' must be int, not ") + Py_TYPE(index)->tp_name);
    int overflow = 0;
    const long long position = PyLong_AsLongLongAndOverflow(index, &overflow);
    if (position == -1 && PyErr_Occurred()) throw py::error_already_set();
    // The item after `index` is read, so the last item cannot be measured.
    if (overflow != 0 || position < 0 || position >= static_cast<long long>(PyList_GET_SIZE(ir_list)) - 1)
        cv::raise(PyExc_IndexError, "Index out of bounds");
    return cycles_after(ir_list, static_cast<Py_ssize_t>(position));
}

py::object check_wait_time(PyObject*, cv::Args& args) {
    static const cv::Signature sig("check_wait_time", {"ir_list", "error"}, 2, false, false);
    auto [ir_list, error] = args.bind_n<2>(sig);
    list_arg(ir_list, sig.func, "ir_list");
    list_arg(error, sig.func, "error");
    // The last item has nothing after it to measure, so it is not tested.
    for (Py_ssize_t index = 0; index + 1 < PyList_GET_SIZE(ir_list); ++index) {
        py::object item = cv::borrow(PyList_GET_ITEM(ir_list, index));
        const ir::Kinds kinds = kinds_of(item.ptr());
        if (has(kinds, Kind::IRNop)) continue;
        py::object measured = cycles_after(ir_list, index);
        // A block head needs its irhead, any other instruction its overhead.
        py::object needed = has(kinds, Kind::UnfixIR) ? cv::get_attr(item.ptr(), ir::field::irhead)
                                                      : overhead_of(item.ptr());
        if (less(measured.ptr(), needed.ptr()))
            append_record(ir_list, index, error, "instructions can not arrange", TimingError);
    }
    return cv::borrow(error);
}

}  // namespace

void define_count_nops(py::module_& module) {
    define_function<count_nops>(
        module, "count_nops", "One plus the number of no-operations right after start_index in IR_list, at most 101.");
}
void define_ir_calculate_time(py::module_& module) {
    define_function<ir_calculate_time>(
        module, "ir_calculate_time",
        "The clock cycles of fill after the item at index of IR_list, by the item's category.");
}
void define_check_wait_time(py::module_& module) {
    define_function<check_wait_time>(
        module, "check_wait_time",
        "Append a record for every item of ir_list whose fill is shorter than it needs; return error.");
}

}  // namespace checkers
