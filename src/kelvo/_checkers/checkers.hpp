// Shared declarations of the checkers module: the category tests and timing
// values it takes from the IR's class records, the error classes it records,
// the record writer, the argument checks and the definition functions that
// module.cpp calls in order.
#pragma once

#include "../_ir/ir.hpp"
#include "args.hpp"
#include "classes.hpp"
#include "errors.hpp"
#include "numerics.hpp"
#include "pyref.hpp"

#include <cstdint>
#include <string>

namespace checkers {

inline constexpr const char* module_name = "corvane.kelvo._checkers";

using ir::is_a;
using ir::Kind;

// The library classes `obj` is an instance of, as the IR's class records
// answer (none for an object that is no IR instruction).
inline ir::Kinds kinds_of(PyObject* obj) {
    const ir::ClassFacts* facts = ir::facts_of(obj);
    return facts != nullptr ? facts->kinds : ir::Kinds();
}
inline bool has(const ir::Kinds& kinds, Kind kind) { return kinds.test(static_cast<std::size_t>(kind)); }

// An IR instruction that is no fill: the look-back of the sequence checks
// passes over no-operations, delays and objects that are no IR instruction.
inline bool is_real_instruction(PyObject* item) {
    const ir::Kinds kinds = kinds_of(item);
    return has(kinds, Kind::IRBase) && !has(kinds, Kind::IRNop) && !has(kinds, Kind::IRDelay);
}

using ir::overhead_of;
using ir::wait_time_of;

// Binds every public name of the IR module into this one.
void import_ir(py::module_& module);
// Binds the shallow-copy module and the three error classes.
void import_errors(py::module_& module);

extern cv::ClassRef TimingError;
extern cv::ClassRef PlayError;
extern cv::ClassRef CaptureError;

// Names of the fields the checks read that the IR's own field names
// (ir::field) do not hold.
namespace field {
inline const cv::Str amp{"amp"};
inline const cv::Str envelope{"envelope"};
inline const cv::Str freq{"freq"};
inline const cv::Str wave{"wave"};
inline const cv::Str acq_width{"acq_width"};
inline const cv::Str rotation_real{"rotation_real"};
inline const cv::Str rotation_imag{"rotation_imag"};
inline const cv::Str enable{"enable"};
}  // namespace field

inline constexpr const char* default_code = "0x1000";

// The record writer behind append_error: appends [msg, previous, item, next,
// error_type, error_code] for the item at `index` of `ir_list` to `error`,
// or nothing when `index` is past the end.
void append_record(PyObject* ir_list, Py_ssize_t index, PyObject* error, PyObject* msg, PyObject* error_type,
                   PyObject* error_code);
// The same with the texts given in C++ and the default code.
void append_record(PyObject* ir_list, Py_ssize_t index, PyObject* error, const char* msg, PyObject* error_type,
                   const char* error_code = default_code);

// Argument checks; each names the argument and the function as Python does.
PyObject* list_arg(PyObject* value, const char* func, const char* name);
Py_ssize_t index_arg(PyObject* value, const char* func, const char* name);
PyObject* text_arg(PyObject* value, const char* func, const char* name);

// The block members of a head: its ir_sub, which must be a list.
py::object members_of(PyObject* head);

// a > b and a < b as Python compares them.
bool greater(PyObject* a, PyObject* b);
bool less(PyObject* a, PyObject* b);

// A fresh record list and the (list, records) pair a checker returns.
py::object new_list();
py::object result_pair(PyObject* ir_list, PyObject* error);
// A new list holding the items of `ir_list` (a shallow copy).
py::object shallow_copy(PyObject* ir_list);

// The one list parameter of a check_ir, refused unless it is a list.
PyObject* list_param(cv::Args& args, const cv::Signature& sig);

// The body of a library check_ir: checks the list `ir_list` (with `scan`, the
// scan of its items, or NULL: walks.hpp), appends its records to `error` and
// returns the list it passes on.
struct Scan;
using CheckBody = py::object (*)(PyObject* self, PyObject* ir_list, const Scan* scan, PyObject* error);
// Records the check_ir that the class `cls` now has as the library's own,
// run natively by `body`; `signature` names its list parameter in refusals.
void register_check(PyObject* cls, CheckBody body, const cv::Signature& signature);

// check_ir(ir_list) from Python: the body without a scan, its result paired
// with its records.
template <CheckBody Body, const cv::Signature& S>
py::object check_entry(PyObject* self, cv::Args& args) {
    PyObject* ir_list = list_param(args, S);
    py::object error = new_list();
    py::object passed_on = Body(self, ir_list, nullptr, error.ptr());
    return result_pair(passed_on.ptr(), error.ptr());
}

// The constructor of a checker class: takes no arguments and runs the next
// constructor along the resolution order (the base's), as super() would.
template <cv::ClassRef& Cls, cv::Literal Name>
py::object checker_init(PyObject* self, cv::Args& args) {
    args.none(Name.chars);
    cv::init_next(self, Cls, cv::Keywords());
    return py::none();
}

// Definitions, in the order module.cpp runs them.
void define_count_nops(py::module_& module);
void define_ir_calculate_time(py::module_& module);
void define_append_error(py::module_& module);
void define_check_wait_time(py::module_& module);
void define_check_overlap_time(py::module_& module);
void define_check_limit(py::module_& module);
void define_drst_before_check(py::module_& module);
void define_two_capi_check(py::module_& module);
void define_BaseChecker(py::module_& module);
void define_OverlapChecker(py::module_& module);
void define_SequenceChecker(py::module_& module);
void define_EnvelopeChecker(py::module_& module);
void define_PlyChecker(py::module_& module);
void define_check_envelope(py::module_& module);
void define_check_ply(py::module_& module);
void define_DrstChecker(py::module_& module);
void define_CapiChecker(py::module_& module);
void define_FmsiChecker(py::module_& module);
void define_IRNumberChecker(py::module_& module);
void define_TwoCapiChecker(py::module_& module);
void define_WaveformChecker(py::module_& module);
void define_ProtChecker(py::module_& module);
void define_EmptyWtgChecker(py::module_& module);
void bind_exports(py::module_& module);

// A checker class: base BaseChecker, constructor `init` and entry `check_ir`.
void define_checker(py::module_& module, cv::ClassRef& ref, const char* name, cv::Member init, cv::Member check_ir,
                    const char* doc);
// The same for a check the library runs natively too: check_ir is `Body`.
template <CheckBody Body, const cv::Signature& S>
void define_checker(py::module_& module, cv::ClassRef& ref, const char* name, cv::Member init, const char* doc) {
    define_checker(module, ref, name, init, cv::method<check_entry<Body, S>, S>("check_ir"), doc);
    register_check(ref, Body, S);
}
extern cv::ClassRef BaseChecker;

// Bind a module function under its name, with its one-line docstring.
template <cv::MethodImpl F, const cv::Signature& S>
void define_function(py::module_& module, const char* name, const char* doc) {
    cv::set_attr(module, name, cv::function<F, S>(name, module.ptr(), doc));
}

}  // namespace checkers
