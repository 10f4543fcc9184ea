// The scan that a run of library checkers shares, and the run itself.
//
// A scan is made only where no code of the user's can run while the checks
// walk: every item, at the top and in the blocks, is exactly a library class
// whose timing operations are still its own, and every block is a list.
// Anything else leaves the run without a scan, so each check reads every
// item afresh, as it does when called from Python.
#include "library_checks.hpp"
#include "checkers.hpp"
#include "compat.hpp"
#include "walks.hpp"

#include <vector>

namespace checkers {

namespace {

struct Registered {
    PyObject* operation;  // the class's check_ir, kept for the life of the process
    CheckBody body;
    const cv::Signature* signature;
};

std::vector<Registered>& registry() {
    static auto* checks = new std::vector<Registered>();
    return *checks;
}

const cv::Str check_ir_name("check_ir");

// The items of `list` into `scanned`; false where one is no plain library item.
bool scan_list(PyObject* list, ScannedList& scanned) {
    const Py_ssize_t size = PyList_GET_SIZE(list);
    scanned.list = cv::borrow(list);
    scanned.items.reserve(static_cast<std::size_t>(size));
    scanned.kinds.reserve(static_cast<std::size_t>(size));
    scanned.block.assign(static_cast<std::size_t>(size), -1);
    PyTypeObject* plain_type = nullptr;  // the last type found plain
    ir::FactsReader read_facts;
    for (Py_ssize_t index = 0; index < size; ++index) {
        PyObject* item = PyList_GET_ITEM(list, index);
        if (Py_TYPE(item) != plain_type) {
            if (!ir::plain_library_item(item)) return false;
            plain_type = Py_TYPE(item);
        }
        scanned.items.push_back(item);
        scanned.kinds.push_back(read_facts.kinds(item));
    }
    return true;
}

std::unique_ptr<Scan> make_scan(PyObject* ir_list) {
    auto scan = std::make_unique<Scan>();
    if (!scan_list(ir_list, scan->top)) return nullptr;
    for (std::size_t index = 0; index < scan->top.items.size(); ++index) {
        if (!has(scan->top.kinds[index], Kind::UnfixIR)) continue;
        PyObject* members = nullptr;
        if (cv::check_status(cv::get_optional_attr(scan->top.items[index], ir::field::ir_sub.get(), &members)) == 0)
            return nullptr;
        py::object held = py::reinterpret_steal<py::object>(members);
        if (!PyList_Check(held.ptr())) return nullptr;
        scan->top.block[index] = static_cast<int>(scan->blocks.size());
        scan->blocks.emplace_back();
        if (!scan_list(held.ptr(), scan->blocks.back())) return nullptr;
    }
    return scan;
}

const Registered* registered_for(PyObject* checker) {
    PyObject* operation = cv::type_lookup(Py_TYPE(checker), check_ir_name.get());
    if (operation == nullptr) return nullptr;
    for (const Registered& entry : registry())
        if (entry.operation == operation) return &entry;
    return nullptr;
}

}  // namespace

void register_check(PyObject* cls, CheckBody body, const cv::Signature& signature) {
    PyObject* operation = cv::type_lookup(reinterpret_cast<PyTypeObject*>(cls), check_ir_name.get());
    if (operation == nullptr) cv::runtime_error(std::string(reinterpret_cast<PyTypeObject*>(cls)->tp_name) +
                                                " has no check_ir");
    registry().push_back({Py_NewRef(operation), body, &signature});
}

LibraryChecks::LibraryChecks() = default;
LibraryChecks::~LibraryChecks() = default;

bool LibraryChecks::handles(PyObject* checker) const {
    return registered_for(checker) != nullptr && !cv::instance_holds(checker, check_ir_name.get());
}

py::object LibraryChecks::check(PyObject* checker, PyObject* ir_list, PyObject* errors) {
    const Registered* entry = registered_for(checker);
    if (entry == nullptr) cv::runtime_error("LibraryChecks: not a check of the library");
    list_arg(ir_list, entry->signature->func, entry->signature->params[0].text());
    if (!scanned_) {
        scan_ = make_scan(ir_list);
        scanned_ = true;
    }
    py::object records = new_list();
    py::object passed_on = entry->body(checker, ir_list, scan_.get(), records.ptr());
    for (Py_ssize_t i = 0; i < PyList_GET_SIZE(records.ptr()); ++i)
        cv::check_status(PyList_Append(errors, PyList_GET_ITEM(records.ptr(), i)));
    return passed_on;
}

void LibraryChecks::forget() {
    scan_.reset();
    scanned_ = false;
}

}  // namespace checkers
