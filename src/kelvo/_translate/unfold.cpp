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

void append(PyObject* list, PyObject* item) { cv::check_status(PyList_Append(list, item)); }

// The members of a block, in order, except its waits; members are taken as
// they are, a block within a block included.
void append_members(PyObject* out, PyObject* head_obj) {
    py::object sub = cv::get_field(head_obj, ir::field::ir_sub);
    py::object members = cv::check(PySequence_List(sub.ptr()));  // a snapshot
    for (Py_ssize_t i = 0; i < PyList_GET_SIZE(members.ptr()); ++i) {
        PyObject* member = PyList_GET_ITEM(members.ptr(), i);
        if (!is_a(member, Kind::IRWait)) append(out, member);
    }
}

// The facts of each item of a list, each looked up once, when first needed.
class ItemFacts {
public:
    explicit ItemFacts(PyObject* items)
        : items_(items), facts_(static_cast<std::size_t>(PyList_GET_SIZE(items))), known_(facts_.size()) {}
    const ir::ClassFacts* operator[](Py_ssize_t i) {
        const auto k = static_cast<std::size_t>(i);
        if (!known_[k]) {
            facts_[k] = ir::facts_of(PyList_GET_ITEM(items_, i));
            known_[k] = true;
        }
        return facts_[k];
    }

private:
    PyObject* items_;
    std::vector<const ir::ClassFacts*> facts_;
    std::vector<bool> known_;
};

// Block heads with their padding and members brought out, markers still in.
py::object flatten(PyObject* items) {
    py::object out = cv::check(PyList_New(0));
    const Py_ssize_t count = PyList_GET_SIZE(items);
    ItemFacts facts(items);
    bool after_head = false;  // padding right behind a head has been taken
    for (Py_ssize_t i = 0; i < count; ++i) {
        PyObject* obj = PyList_GET_ITEM(items, i);
        if (is(facts[i], Kind::UnfixIR)) {
            append(out.ptr(), obj);
            for (Py_ssize_t j = i + 1; j < count && is_padding(facts[j]); ++j)
                append(out.ptr(), PyList_GET_ITEM(items, j));
            append_members(out.ptr(), obj);
            after_head = true;
            continue;
        }
        if (after_head && is_padding(facts[i])) continue;  // taken behind the head
        after_head = false;
        if (!is(facts[i], Kind::IRWait)) append(out.ptr(), obj);
    }
    return out;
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
    py::object flat = flatten(items.ptr());

    Unfolded result{cv::check(PyList_New(0)), {}};
    const Py_ssize_t count = PyList_GET_SIZE(flat.ptr());
    for (Py_ssize_t i = 0; i < count; ++i) {
        PyObject* obj = PyList_GET_ITEM(flat.ptr(), i);
        if (is_a(obj, Kind::IRPlaceholder))
            result.markers.emplace_back(PyList_GET_SIZE(result.list.ptr()), cv::get_field(obj, ir::field::tag));
        else
            append(result.list.ptr(), obj);
    }
    return result;
}

const cv::Signature unfold_ir_params("unfold_ir", {"ir_list"}, 1, false, false);

py::object unfold_ir(PyObject*, cv::Args& args) {
    auto [ir_list] = args.bind_n<1>(unfold_ir_params);
    require_exact_list(ir_list, "unfold_ir", "ir_list");
    return unfold(ir_list).list;
}

}  // namespace translate
