// Ordering of overlap runs: inside every block, consecutive instructions
// that may run while the one before them waits are put in order of falling
// wait_time, so that none of them is followed by one that waits longer.
//
// Sorting must never change what the program does, so a run is cut into
// groups that may be sorted freely:
//   - a jump (IRJumpInside, which closes an else branch and may carry a
//     break) is no member: what stands before it must stay before it;
//   - two members that use the same state, where at least one changes it,
//     keep their order: the run is split before the later one;
//   - a member whose class is not the library's own may use any state, so
//     the run is split on both sides of it.
// Which state each library instruction reads and changes is in its class's
// record (the IR's facts.hpp).
#include "rules.hpp"

namespace rules {

namespace {

bool isolating(const ItemState& use) { return use.reads == state::everything || use.changes == state::everything; }

// The groups of one run so far, and the one being collected.
struct RunGroups {
    std::vector<std::vector<Py_ssize_t>> closed;
    std::vector<Py_ssize_t> current;
    StateSet reads = 0, changes = 0;
    bool current_isolating = false;

    void close_current() {
        if (current.size() > 1) closed.push_back(current);
        current.clear();
        reads = changes = 0;
        current_isolating = false;
    }

    void add(Py_ssize_t index, const ItemState& use) {
        const bool isolate = isolating(use);
        const bool conflict = (use.changes & (reads | changes)) != 0 || (use.reads & changes) != 0;
        if (!current.empty() && (isolate || current_isolating || conflict)) close_current();
        current.push_back(index);
        reads |= use.reads;
        changes |= use.changes;
        current_isolating = isolate;
    }
};

py::object position_list(const std::vector<Py_ssize_t>& group) {
    py::object positions = cv::check(PyList_New(static_cast<Py_ssize_t>(group.size())));
    for (std::size_t i = 0; i < group.size(); ++i)
        PyList_SET_ITEM(positions.ptr(), static_cast<Py_ssize_t>(i), cv::make_int(group[i]).release().ptr());
    return positions;
}

// Selection sort with exchange, largest wait_time first, on the block's own
// list. The wait times are read once per member.
void sort_group(PyObject* block, const std::vector<Py_ssize_t>& group) {
    const std::size_t n = group.size();
    std::vector<py::object> members, waits;
    for (Py_ssize_t position : group) {
        if (position >= PyList_GET_SIZE(block)) cv::runtime_error("TimingRule: a block changed while it was ordered");
        members.push_back(cv::borrow(PyList_GET_ITEM(block, position)));
    }
    for (const py::object& member : members) waits.push_back(get(member.ptr(), field::wait_time));
    for (std::size_t i = 0; i < n; ++i) {
        std::size_t max_idx = i;
        for (std::size_t j = i + 1; j < n; ++j)
            if (cv::check_status(PyObject_RichCompareBool(waits[j].ptr(), waits[max_idx].ptr(), Py_GT)) == 1)
                max_idx = j;
        std::swap(members[i], members[max_idx]);
        std::swap(waits[i], waits[max_idx]);
    }
    for (std::size_t i = 0; i < n; ++i) {
        if (group[i] >= PyList_GET_SIZE(block)) cv::runtime_error("TimingRule: a block changed while it was ordered");
        cv::check_status(PyList_SetItem(block, group[i], members[i].inc_ref().ptr()));
    }
}

std::vector<std::vector<Py_ssize_t>> overlap_groups(PyObject* ir_list) {
    std::vector<std::vector<Py_ssize_t>> groups;
    RunGroups run;
    const std::vector<py::object> items = items_of(ir_list, "acq_olp_index");
    for (std::size_t index = 0; index < items.size(); ++index) {
        PyObject* item = items[index].ptr();
        const Facts item_facts = facts(item, "acq_olp_index");
        if (item_facts.run_member()) {
            run.add(static_cast<Py_ssize_t>(index), state_of(item, item_facts));
            continue;
        }
        // The run is closed by this item: its groups count.
        run.close_current();
        for (auto& group : run.closed) groups.push_back(std::move(group));
        run.closed.clear();
    }
    // A run still open at the end keeps its order.
    return groups;
}

}  // namespace

py::object acq_olp_index(PyObject* ir_list) {
    require_list(ir_list, "acq_olp_index", true);
    py::object result = new_list();
    for (const auto& group : overlap_groups(ir_list)) append(result.ptr(), position_list(group));
    return result;
}

void order_overlap(PyObject* ir_list) {
    for (const py::object& item : items_of(ir_list, "TimingRule.order_overlap")) {
        if (!facts(item.ptr(), "TimingRule.order_overlap").is(Kind::UnfixIR)) continue;
        py::object block = block_of(item.ptr(), "TimingRule.order_overlap");
        require_list(block.ptr(), "acq_olp_index", true);
        for (const auto& group : overlap_groups(block.ptr())) sort_group(block.ptr(), group);
    }
}

}  // namespace rules
