// Unfolding: the timing blocks of an IR list flattened into one instruction
// sequence, in program order, without its jump-target markers.
//
// A block head is followed by its padding (the IRNop and IRDelay objects
// the ordering rules put right behind it), then by the members of its
// ir_sub; IRWait objects are timing information only and are left out. A
// marker is removed: its tag names the first instruction after it, which
// keeps its own tag (a case header finds its address through the tag it
// shares with the first instruction of its case body).
#include "translate.hpp"

#include <string>
#include <vector>

namespace translate {

namespace {

bool is(const ir::ClassFacts* facts, Kind kind) { return facts != nullptr && facts->is(kind); }

bool is_padding(const ir::ClassFacts* facts) { return is(facts, Kind::IRNop) || is(facts, Kind::IRDelay); }

// The unfolded list as it is made: markers are held aside with the position
// of the object after them, and their tags read once the walk is done (the
// walk reads the blocks and the classes, then the tags are read in order).
class Unfolding {
public:
    Unfolding() : list_(cv::check(PyList_New(0))) {}

    void add(PyObject* obj, const ir::ClassFacts* facts) {
        if (is(facts, Kind::IRPlaceholder))
            markers_.emplace_back(PyList_GET_SIZE(list_.ptr()), cv::borrow(obj));
        else
            cv::check_status(PyList_Append(list_.ptr(), obj));
    }

    Unfolded done() {
        Unfolded result{std::move(list_), {}};
        result.markers.reserve(markers_.size());
        for (auto& [position, marker] : markers_)
            result.markers.emplace_back(position, cv::get_field(marker.ptr(), ir::field::tag));
        return result;
    }

private:
    py::object list_;
    std::vector<std::pair<Py_ssize_t, py::object>> markers_;
};

// The members of a block, in order, except its waits; members are taken as
// they are, a block within a block included.
void add_members(Unfolding& out, PyObject* head_obj, ir::FactsReader& read_facts) {
    py::object sub = cv::get_field(head_obj, ir::field::ir_sub);
    py::object members = cv::check(PySequence_List(sub.ptr()));  // a snapshot
    for (Py_ssize_t i = 0; i < PyList_GET_SIZE(members.ptr()); ++i) {
        PyObject* member = PyList_GET_ITEM(members.ptr(), i);
        const ir::ClassFacts* facts = read_facts(member);
        if (!is(facts, Kind::IRWait)) out.add(member, facts);
    }
}

// Block heads with their padding and members brought out, markers taken
// aside; each item's facts read once.
void flatten(PyObject* items, Unfolding& out) {
    const Py_ssize_t count = PyList_GET_SIZE(items);
    ir::FactsReader read_facts;
    std::vector<const ir::ClassFacts*> facts(static_cast<std::size_t>(count));
    for (Py_ssize_t i = 0; i < count; ++i) facts[static_cast<std::size_t>(i)] = read_facts(PyList_GET_ITEM(items, i));
    bool after_head = false;  // padding right behind a head has been taken
    for (Py_ssize_t i = 0; i < count; ++i) {
        PyObject* obj = PyList_GET_ITEM(items, i);
        const ir::ClassFacts* obj_facts = facts[static_cast<std::size_t>(i)];
        if (is(obj_facts, Kind::UnfixIR)) {
            out.add(obj, obj_facts);
            Py_ssize_t j = i + 1;
            for (; j < count && is_padding(facts[static_cast<std::size_t>(j)]); ++j)
                out.add(PyList_GET_ITEM(items, j), facts[static_cast<std::size_t>(j)]);
            add_members(out, obj, read_facts);
            after_head = true;
            continue;
        }
        if (after_head && is_padding(obj_facts)) continue;  // taken behind the head
        after_head = false;
        if (!is(obj_facts, Kind::IRWait)) out.add(obj, obj_facts);
    }
}

}  // namespace

void require_exact_list(PyObject* value, const char* func, const char* argument) {
    if (!PyList_CheckExact(value))
        cv::type_error(std::string(func) + "() argument '" + argument + "' must be list, not " +
                       Py_TYPE(value)->tp_name);
}

void require_list(PyObject* value, const char* func, const char* argument) {
    if (!PyList_Check(value))
        cv::type_error(std::string(func) + "() argument '" + argument + "' must be list, not " +
                       Py_TYPE(value)->tp_name);
}

Unfolded unfold(PyObject* ir_list) {
    // A snapshot: code run by the class tests or an ir_sub property cannot
    // change the list under the walk.
    py::object items = cv::check(PySequence_List(ir_list));
    Unfolding out;
    flatten(items.ptr(), out);
    return out.done();
}

const cv::Signature unfold_ir_params("unfold_ir", {"ir_list"}, 1, false, false);

py::object unfold_ir(PyObject*, cv::Args& args) {
    auto [ir_list] = args.bind_n<1>(unfold_ir_params);
    require_exact_list(ir_list, "unfold_ir", "ir_list");
    return unfold(ir_list).list;
}

}  // namespace translate
