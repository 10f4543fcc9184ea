// Internal interface of the statement lowering: what the files assign.cpp,
// arithmetic.cpp, compare.cpp, if.cpp, for.cpp, while.cpp and match.cpp
// share, and their member tables (listed in module.cpp).
//
// Every lowering appends to the visiting kernel's instruction_list: the
// kernel itself or a scope made from it. Jumps find their targets through
// markers (IRPlaceholder objects in the list); the translator resolves a
// marker to the first instruction after it.
#pragma once

#include "kernel.hpp"

#include <utility>

namespace kernel {

// Names of the module namespace the lowering looks up at each use.
namespace names {
inline const cv::Str IRPlaceholder{"IRPlaceholder"};
inline const cv::Str IRJumpInside{"IRJumpInside"};
inline const cv::Str IRJumpImmNormal{"IRJumpImmNormal"};
inline const cv::Str BreakCompileLoop{"BreakCompileLoop"};
inline const cv::Str visit_Compare{"visit_Compare"};
inline const cv::Str invert{"invert"};
}  // namespace names

// ---- IR objects ------------------------------------------------------------------

// cls(*positional, **keywords), `cls` a name of the module namespace.
py::object construct(const cv::Str& cls, std::initializer_list<PyObject*> positional,
                     std::initializer_list<std::pair<const cv::Str*, PyObject*>> keywords = {});
// A new marker; `owner` (when not NULL) becomes its kernel.
py::object new_marker(PyObject* owner);
inline py::object tag_of(PyObject* ir) { return cv::get_attr(ir, ir_field::tag); }
inline void set_tag(PyObject* ir, PyObject* tag) { cv::set_attr(ir, ir_field::tag, tag); }

// [item]
inline py::object list_of(PyObject* item) {
    py::object list = cv::check(PyList_New(1));
    PyList_SET_ITEM(list.ptr(), 0, Py_NewRef(item));
    return list;
}

// ---- The visiting kernel's list and tables -----------------------------------------

Py_ssize_t ir_count(PyObject* self);
py::object last_ir(PyObject* self);
void extend(PyObject* self, PyObject* items);
bool has_key(PyObject* self, const cv::Str& table, PyObject* key);
// register_symbol[name] when `name` is a register variable (a Reg
// declaration, which has a feedback-channel entry), else NULL. Int names
// and trigger configurations share the table but are no registers.
py::object register_index(PyObject* self, PyObject* name);
// register_symbol["feedbackchnl_" + name].
py::object feedback_channel(PyObject* self, PyObject* name);
py::object feedback_key(PyObject* name);

// Registers and frames a scope declared stay taken in the kernel it was
// made from: the higher register_idx and frame_idx flow back.
void flow_back(PyObject* parent, PyObject* scope);

// ---- Statements ----------------------------------------------------------------------

// A snapshot of a statement list field.
py::object statements(PyObject* n, const cv::Str& field);
void visit_all(PyObject* visitor, PyObject* list);
// Each statement in the guard of run-time bodies and branches: a break
// signal ends that statement only. A break that reaches a run-time branch
// with no run-time loop open would emit nothing and is refused.
void visit_all_guarded(PyObject* visitor, PyObject* list);
bool is_break_signal(const py::error_already_set& error);

// kv.<name>(...) or kelvo.<name>(...).
bool is_kv_call(PyObject* call);

// The test of an if or a while statement: a compile-time choice on an
// element of a compile-time variable (`holds` tells which branch), or a
// run-time comparison of a register. Every other shape is refused at
// `statement`; `keyword` ("if", "while") names the statement in messages.
enum class TestForm { compile_time, run_time };
TestForm classify_test(PyObject* self, PyObject* statement, const char* keyword, bool& holds);

// self.visit_Compare(test[, invert=True]); returns the conditional jump it
// appended (refused at `statement` when it appended no single item).
py::object compare_jump(PyObject* self, PyObject* test, PyObject* statement, bool invert);

// ---- Comparison operators --------------------------------------------------------------

// The relation of a comparison operator node, by its exact class.
enum class Relation { eq, ne, gt, lt, ge, le, in, not_in, is, is_not, unknown };
Relation relation_of(PyObject* op);
// `a <relation> b` as the host computes it.
py::object relate(Relation relation, PyObject* a, PyObject* b);

// ---- Member tables ---------------------------------------------------------------------

std::vector<cv::Member> assign_members();      // assign.cpp
std::vector<cv::Member> arithmetic_members();  // arithmetic.cpp
std::vector<cv::Member> compare_members();     // compare.cpp
std::vector<cv::Member> if_members();          // if.cpp
std::vector<cv::Member> for_members();         // for.cpp
std::vector<cv::Member> while_members();       // while.cpp
std::vector<cv::Member> match_members();       // match.cpp

}  // namespace kernel
