// Declarations shared by the assembler module's files.
#pragma once

#include "classes.hpp"
#include "pyref.hpp"

#include <string_view>
#include <vector>

namespace vorel::assembler {

inline constexpr const char* module_name = "corvane.compiler.assembler";

// Attribute names that several files read of instruction classes and objects.
namespace attr {
inline const cv::Str mnemonic{"mnemonic"};
inline const cv::Str abi_count{"abi_count"};
inline const cv::Str line_num{"line_num"};
inline const cv::Str raw{"raw"};
inline const cv::Str get_event_id{"get_event_id"};
inline const cv::Str flag{"flag"};
inline const cv::Str bytes_fmt{"bytes_fmt"};
inline const cv::Str abi_param{"abi_param"};
}  // namespace attr

// The one-line docstring of the instruction class `name` (docs.cpp), or NULL.
const char* class_doc(std::string_view name);

// define(module, ref, definition): make the class, bind it in the module under its name, keep it in `ref`.
using cv::define;

// The library's classes that the driver names.
extern cv::ClassRef Abi;
extern cv::ClassRef BaseAbi;
extern cv::ClassRef CommentFlag;
extern cv::ClassRef SectionFlag;

// BaseAbi's own members, in definition order.
std::vector<cv::Member> base_members();

// Definitions, in the order module.cpp runs them.
void define_AsmSyntaxError(py::module_& module);
void define_Abi(py::module_& module);
void define_instruction_classes(py::module_& module);

}  // namespace vorel::assembler
