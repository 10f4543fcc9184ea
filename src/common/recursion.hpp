// Depth guard of the walks that follow nested lists (a block head's ir_sub
// holds the members of its block, and a member may be a head again).
//
// A block that holds itself, or blocks nested deeper than the interpreter's
// recursion limit, must end in RecursionError, not in an overflow of the C
// stack. Every level of such a walk holds one guard: it counts the level
// against the interpreter's limit and gives it back on every way out.
#pragma once

#include "pyref.hpp"

namespace cv {

class RecursionGuard {
public:
    // `where` completes the message "maximum recursion depth exceeded";
    // it begins with a blank (" while ...").
    explicit RecursionGuard(const char* where) {
        if (Py_EnterRecursiveCall(where)) throw py::error_already_set();
    }
    ~RecursionGuard() { Py_LeaveRecursiveCall(); }
    RecursionGuard(const RecursionGuard&) = delete;
    RecursionGuard& operator=(const RecursionGuard&) = delete;
};

}  // namespace cv
