// Running the library's own checkers natively, one after another over the
// same list, as the pass driver runs its checker objects: each check_ir the
// library defines is called without a Python-level call, and all of them
// share one scan of the list (the kinds of its items and its blocks), read
// when the first of them runs.
#pragma once

#include "pyref.hpp"

#include <memory>

namespace checkers {

struct Scan;

class LibraryChecks {
public:
    LibraryChecks();
    ~LibraryChecks();
    LibraryChecks(const LibraryChecks&) = delete;
    LibraryChecks& operator=(const LibraryChecks&) = delete;

    // Whether checker.check_ir is the library's own operation: its class's
    // check_ir is one the library defined, and the object does not shadow it.
    bool handles(PyObject* checker) const;
    // checker.check_ir(ir_list), for a checker it handles: the records are
    // appended to `errors`; returns the list the check passes on.
    py::object check(PyObject* checker, PyObject* ir_list, PyObject* errors);
    // A check of the user's ran: it may have changed the list or its blocks,
    // so the next library check scans afresh.
    void forget();

private:
    std::unique_ptr<Scan> scan_;
    bool scanned_ = false;
};

}  // namespace checkers
