// PlayDDROptimizer: for a program that plays from the DDR store, the
// wait-for-trigger blocks of the outer list are dissolved into it, each wait
// hands its length to the next DDR playback as that playback's delay (mode
// bit 2 set), and the waits and delays leave the outer list. A list without
// a DDR playback in its outer level or its wait-for-trigger blocks is
// handed back untouched.
//
// `enable` is set once a DDR playback is met and never cleared: an object
// that has met one rebuilds every later list as well.
#include "optimizations.hpp"

#include "numerics.hpp"

#include <string>

namespace optimizations {

namespace {

cv::ClassRef PlayDDROptimizer;

py::object play_ddr_init(PyObject* self, cv::Args& args) {
    args.none("PlayDDROptimizer.__init__");
    cv::init_next(self, PlayDDROptimizer, cv::Keywords());
    cv::set_attr(self, field::enable, Py_False);
    return py::none();
}

void append(PyObject* list, PyObject* item) { cv::check_status(PyList_Append(list, item)); }

// The outer list with the members of its wait-for-trigger blocks in place
// of the heads; other blocks stay whole. Each item comes with its kinds; the
// snapshots in `held` keep the items alive.
struct Dissolved {
    std::vector<py::object> held;
    std::vector<PyObject*> items;
    std::vector<ir::Kinds> kinds;
};

Dissolved dissolve_wait_blocks(PyObject* ir_list) {
    Dissolved out;
    PyObject* items = out.held.emplace_back(cv::check(PySequence_List(ir_list))).ptr();
    out.items.reserve(static_cast<std::size_t>(PyList_GET_SIZE(items)));
    out.kinds.reserve(out.items.capacity());
    ir::FactsReader read_facts;
    for (Py_ssize_t i = 0; i < PyList_GET_SIZE(items); ++i) {
        PyObject* item = PyList_GET_ITEM(items, i);
        const ir::Kinds item_kinds = read_facts.kinds(item);
        if (!has(item_kinds, ir::Kind::IRWaitTrig)) {
            out.items.push_back(item);
            out.kinds.push_back(item_kinds);
            continue;
        }
        py::object sub = cv::get_attr(item, field::ir_sub);
        PyObject* members = out.held.emplace_back(cv::check(PySequence_List(sub.ptr()))).ptr();
        for (Py_ssize_t j = 0; j < PyList_GET_SIZE(members); ++j) {
            out.items.push_back(PyList_GET_ITEM(members, j));
            out.kinds.push_back(read_facts.kinds(PyList_GET_ITEM(members, j)));
        }
    }
    return out;
}

bool is_ddr_play(const ir::Kinds& kinds) { return has(kinds, ir::Kind::LoadDDRIR); }

// For every position, the first DDR playback at or after it (-1: none).
std::vector<Py_ssize_t> next_plays(const std::vector<ir::Kinds>& kinds) {
    const std::size_t count = kinds.size();
    std::vector<Py_ssize_t> next(count + 1, -1);
    for (std::size_t i = count; i-- > 0;) next[i] = is_ddr_play(kinds[i]) ? static_cast<Py_ssize_t>(i) : next[i + 1];
    return next;
}

py::object unchanged(PyObject* ir_list) {
    if (!PyList_CheckExact(ir_list))
        cv::type_error(std::string("PlayDDROptimizer.optimize_ir() returns its argument unchanged, which must be a "
                                   "list, not ") + Py_TYPE(ir_list)->tp_name);
    return cv::borrow(ir_list);
}

void hand_on_wait(PyObject* wait_ir, PyObject* play) {
    static PyObject* two = cv::make_int(2).release().ptr();  // kept for the life of the process
    cv::set_attr(play, field::wave_delay, cv::get_attr(wait_ir, field::width));
    py::object mode = cv::get_attr(play, field::mode);
    cv::set_attr(play, field::mode, cv::check(PyNumber_Or(mode.ptr(), two)));
}

const cv::Signature play_ddr_optimize_ir_params("PlayDDROptimizer.optimize_ir", {"ir_list"}, 1);

py::object play_ddr_optimize_ir(PyObject* self, cv::Args& args) {
    auto [ir_list] = args.bind_n<1>(play_ddr_optimize_ir_params);
    const Dissolved dissolved = dissolve_wait_blocks(ir_list);
    const std::vector<ir::Kinds>& kinds = dissolved.kinds;
    const std::vector<Py_ssize_t> next = next_plays(kinds);
    // Without a DDR playback the rebuilt list hands no wait on and sets
    // nothing: it is returned only by an object that met one before.
    if (next[0] < 0 && !cv::is_true(cv::get_attr(self, field::enable).ptr())) return unchanged(ir_list);

    py::object rebuilt = cv::check(PyList_New(0));
    for (std::size_t i = 0; i < dissolved.items.size(); ++i) {
        PyObject* item = dissolved.items[i];
        const ir::Kinds& item_kinds = kinds[i];
        if (has(item_kinds, ir::Kind::IRWait)) {
            const Py_ssize_t play = next[i];
            if (play >= 0) hand_on_wait(item, dissolved.items[static_cast<std::size_t>(play)]);
        } else if (has(item_kinds, ir::Kind::IRDelay)) {
            continue;
        } else {
            if (is_ddr_play(item_kinds)) cv::set_attr(self, field::enable, Py_True);
            append(rebuilt.ptr(), item);
        }
    }
    if (cv::is_true(cv::get_attr(self, field::enable).ptr())) return rebuilt;
    return unchanged(ir_list);
}

}  // namespace

void define_PlayDDROptimizer(py::module_& module) {
    cv::ClassSpec definition = optimizer_class(
        "PlayDDROptimizer",
        {cv::method<play_ddr_init>("__init__"),
         cv::method<play_ddr_optimize_ir, play_ddr_optimize_ir_params>("optimize_ir")},
        "Dissolves the wait-for-trigger blocks of a DDR playback program and turns each wait into the delay of "
        "the next DDR playback.");
    cv::define(module, PlayDDROptimizer, definition);
}

}  // namespace optimizations
