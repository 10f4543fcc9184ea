// The walks every checker makes: over the top-level list, and one level down
// into the ir_sub of each top-level block head. Blocks are one level deep:
// a head that stands inside an ir_sub is visited as a member, and its own
// members are not.
//
// Each visit gets the list that holds the item, the item's position in it,
// the item and the library kinds of its class. The length is read afresh at
// every step and each item is held while it is visited, so code that a visit
// runs (a user's property) cannot pull an item away under the walk.
//
// A run of the library's checkers walks the same list several times; it
// reads the kinds of every item and the block lists once, into a Scan
// (scan.cpp), and the walks take them from there. An item that is not the
// one scanned at its position is read afresh, as without a scan.
#pragma once

#include "checkers.hpp"

#include <vector>

namespace checkers {

// The items of one list as a scan found them, with the kinds of each and,
// for a top-level block head, the number of its block in Scan::blocks.
struct ScannedList {
    py::object list;               // held, and with it every item
    std::vector<PyObject*> items;  // borrowed from `list`
    std::vector<ir::Kinds> kinds;
    std::vector<int> block;  // -1 where the item is no block head
};

struct Scan {
    ScannedList top;
    std::vector<ScannedList> blocks;
};

// Whether `item` at `index` is the item the scan found there.
inline bool scanned_at(const ScannedList* scanned, Py_ssize_t index, PyObject* item) {
    return scanned != nullptr && static_cast<std::size_t>(index) < scanned->items.size() &&
           scanned->items[static_cast<std::size_t>(index)] == item;
}

// Every item of one list, in order.
template <class Visit>
void walk_top(PyObject* ir_list, const ScannedList* scanned, Visit&& visit) {
    ir::FactsReader read_facts;
    for (Py_ssize_t index = 0; index < PyList_GET_SIZE(ir_list); ++index) {
        PyObject* item = PyList_GET_ITEM(ir_list, index);
        if (scanned_at(scanned, index, item)) {
            visit(ir_list, index, item, scanned->kinds[static_cast<std::size_t>(index)]);
            continue;
        }
        py::object held = cv::borrow(item);
        visit(ir_list, index, held.ptr(), read_facts.kinds(held.ptr()));
    }
}

// The block of the top-level head `item` at `index`: the scanned one, else
// its ir_sub read now. `scanned_block` is set to the scanned block or NULL.
inline py::object block_members(const Scan* scan, Py_ssize_t index, PyObject* item,
                                 const ScannedList*& scanned_block) {
    scanned_block = nullptr;
    if (scan != nullptr && scanned_at(&scan->top, index, item)) {
        const int number = scan->top.block[static_cast<std::size_t>(index)];
        if (number >= 0) {
            scanned_block = &scan->blocks[static_cast<std::size_t>(number)];
            return scanned_block->list;
        }
    }
    return members_of(item);
}

// Every top-level item and, right after each block head, its members.
template <class Visit>
void walk_one_level(PyObject* ir_list, const Scan* scan, Visit&& visit) {
    walk_top(ir_list, scan ? &scan->top : nullptr,
             [&](PyObject* list, Py_ssize_t index, PyObject* item, const ir::Kinds& kinds) {
                 visit(list, index, item, kinds);
                 if (!has(kinds, Kind::UnfixIR)) return;
                 const ScannedList* scanned_block = nullptr;
                 py::object members = block_members(scan, index, item, scanned_block);
                 walk_top(members.ptr(), scanned_block, visit);
             });
}

// The ir_sub of every top-level block head, in order, with its scan (or NULL).
template <class Visit>
void walk_blocks(PyObject* ir_list, const Scan* scan, Visit&& visit) {
    walk_top(ir_list, scan ? &scan->top : nullptr,
             [&](PyObject*, Py_ssize_t index, PyObject* item, const ir::Kinds& kinds) {
                 if (!has(kinds, Kind::UnfixIR)) return;
                 const ScannedList* scanned_block = nullptr;
                 py::object members = block_members(scan, index, item, scanned_block);
                 visit(members.ptr(), scanned_block);
             });
}

}  // namespace checkers
