// Shared declarations of the optimizer module: the field names the
// optimizers read and write, and the class definitions that module.cpp runs
// in order. The optimizers test objects against the IR's classes by kind
// (ir::is_a) and make them through the IR's references (ir::IRNop).
#pragma once

#include "../_ir/ir.hpp"
#include "classes.hpp"
#include "pyref.hpp"

namespace optimizations {

inline constexpr const char* module_name = "corvane.kelvo._optimizations";

namespace field {
inline const cv::Str ir_sub{"ir_sub"};
inline const cv::Str amp{"amp"};
inline const cv::Str width{"width"};
inline const cv::Str wave_delay{"wave_delay"};
inline const cv::Str mode{"mode"};
inline const cv::Str enable{"enable"};
}  // namespace field

// The library kinds of `obj`'s class (none for an object that is no IR
// instruction), read once where an item is tested against several kinds.
inline ir::Kinds kinds_of(PyObject* obj) {
    const ir::ClassFacts* facts = ir::facts_of(obj);
    return facts != nullptr ? facts->kinds : ir::Kinds();
}
inline bool has(const ir::Kinds& kinds, ir::Kind kind) { return kinds.test(static_cast<std::size_t>(kind)); }

// The IR-list parameter of optimize_ir: exactly a list, or a TypeError.
void require_list(PyObject* value, const char* func);

// Every optimizer is made with no arguments; the derived constructors run
// the base constructor first.
extern cv::ClassRef BaseOptimizer;
py::object base_init(PyObject* self, cv::Args& args);

void define_BaseOptimizer(py::module_& module);
void define_JumpImmOptimizer(py::module_& module);
void define_PlyiAmpOptimizer(py::module_& module);
void define_PlayDDROptimizer(py::module_& module);
void define_LoopOptimizer(py::module_& module);

// A class of the module: plain metaclass, BaseOptimizer's descendants
// deriving from it directly.
cv::ClassSpec optimizer_class(const char* name, std::vector<cv::Member> members, const char* doc);

}  // namespace optimizations
