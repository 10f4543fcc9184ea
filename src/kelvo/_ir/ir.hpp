// Shared declarations of the IR module: the class family, the interned field
// names, the library classes other files build on, and the definition
// functions that module.cpp calls in catalogue order.
#pragma once

#include "classes.hpp"
#include "numerics.hpp"
#include "pyref.hpp"

#include <vector>

namespace ir {

inline constexpr const char* module_name = "corvane.kelvo._ir";

// The operations every IR class provides natively; pipeline stages dispatch
// through these for library classes.
enum Slot : std::size_t { pack_cmd, check_attr, overhead, wait_time };

cv::Family& family();

// Field names.
namespace field {
inline const cv::Str tag{"tag"};
inline const cv::Str real_wait_time{"real_wait_time"};
inline const cv::Str line{"line"};
inline const cv::Str kernel{"kernel"};
inline const cv::Str index_map{"index_map"};
}  // namespace field

// Classes that later classes name as bases or raise.
extern cv::ClassRef AssemblyError;
extern cv::ClassRef GenTagMixin;
extern cv::ClassRef IRBase;

// The module's standard-library objects, bound at load.
struct Library {
    py::object abc_meta;  // abc.ABCMeta
    py::object abc_base;  // abc.ABC
    py::object int_flag;  // enum.IntFlag
    py::object numpy;
};
const Library& library();

// A class of the IR family: module, owner type and native record filled in.
cv::ClassSpec ir_class(const char* name, std::vector<PyObject*> bases, std::vector<cv::Member> members);

// Create the class, bind it in the module under its name and keep it in `ref`.
void define(py::module_& module, cv::ClassRef& ref, const cv::ClassSpec& spec);

// str(ir): the instruction text, late resolution included.
py::object text_of(PyObject* ir);

// Definitions, in the order module.cpp runs them.
void bind_library_names(py::module_& module);
void define_config(py::module_& module);
void define_AssemblyError(py::module_& module);
void define_GenTagMixin(py::module_& module);
void define_K12MAPPING(py::module_& module);
void define_COUNT_MAP(py::module_& module);
void define_IRBase(py::module_& module);
void bind_exports(py::module_& module);

}  // namespace ir
