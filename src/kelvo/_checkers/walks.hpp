// The walks every checker makes: over the top-level list, and one level down
// into the ir_sub of each top-level block head. Blocks are one level deep:
// a head that stands inside an ir_sub is visited as a member, and its own
// members are not.
//
// Each visit gets the list that holds the item, the item's position in it
// and the item. The length is read afresh at every step and each item is
// held while it is visited, so code that a visit runs (a user's property)
// cannot pull an item away under the walk.
#pragma once

#include "checkers.hpp"

namespace checkers {

// Every item of one list, in order.
template <class Visit>
void walk_top(PyObject* ir_list, Visit&& visit) {
    for (Py_ssize_t index = 0; index < PyList_GET_SIZE(ir_list); ++index) {
        py::object item = cv::borrow(PyList_GET_ITEM(ir_list, index));
        visit(ir_list, index, item.ptr());
    }
}

// Every top-level item and, right after each block head, its members.
template <class Visit>
void walk_one_level(PyObject* ir_list, Visit&& visit) {
    walk_top(ir_list, [&](PyObject* list, Py_ssize_t index, PyObject* item) {
        visit(list, index, item);
        if (!is_a(item, Kind::UnfixIR)) return;
        py::object members = members_of(item);
        walk_top(members.ptr(), visit);
    });
}

// The ir_sub of every top-level block head, in order.
template <class Visit>
void walk_blocks(PyObject* ir_list, Visit&& visit) {
    walk_top(ir_list, [&](PyObject*, Py_ssize_t, PyObject* item) {
        if (!is_a(item, Kind::UnfixIR)) return;
        py::object members = members_of(item);
        visit(members.ptr());
    });
}

}  // namespace checkers
