// Internal interface of the kernel module: the helpers that every file of
// src/kelvo/kernel/ uses to implement operations of the kernel object.
//
// How to add operations to `Kernel` (the statement lowering does this):
//   1. write them in a new file of this folder as cv::MethodImpl functions
//      (py::object f(PyObject* self, cv::Args& args)) and list them in a
//      function `std::vector<cv::Member> <concept>_members()` of that file;
//   2. declare that function below, next to the others;
//   3. add one line `<concept>_members(),` to the member table in
//      module.cpp, and the file to meson.build.
//
// Helpers take the kernel object as `self` (the kernel or a scope). Fields
// and node fields are read through the interned names below; errors raised
// here are C++ exceptions carrying the pending Python error (pyref.hpp).
#pragma once

#include "../_ir/ir.hpp"
#include "classes.hpp"
#include "pyref.hpp"

#include <initializer_list>
#include <string>
#include <vector>

namespace kernel {

inline constexpr const char* module_name = "corvane.kelvo.kernel";

// Fields of the kernel object.
namespace field {
inline const cv::Str name{"name"};
inline const cv::Str parent{"parent"};
inline const cv::Str func_args{"func_args"};
inline const cv::Str func_kwargs{"func_kwargs"};
inline const cv::Str top_src{"top_src"};
inline const cv::Str top_node{"top_node"};
inline const cv::Str var_symbol{"var_symbol"};
inline const cv::Str frame_symbol{"frame_symbol"};
inline const cv::Str frame_idx{"frame_idx"};
inline const cv::Str envelope_symbol{"envelope_symbol"};
inline const cv::Str waveform_symbol{"waveform_symbol"};
inline const cv::Str freq_list_symbol{"freq_list_symbol"};
inline const cv::Str demodulation_symbol{"demodulation_symbol"};
inline const cv::Str register_symbol{"register_symbol"};
inline const cv::Str register_idx{"register_idx"};
inline const cv::Str instruction_list{"instruction_list"};
inline const cv::Str instr_target_map{"instr_target_map"};
inline const cv::Str jail_tag{"jail_tag"};
inline const cv::Str loop_exit_stack{"loop_exit_stack"};
inline const cv::Str compile_loop_depth{"_compile_loop_depth"};
inline const cv::Str compile_params{"compile_params"};
inline const cv::Str pass_params{"pass_params"};
inline const cv::Str simulator_class{"_Simulator"};
}  // namespace field

// Fields of IR objects that the front end and the lowering write: the IR's
// own field names.
namespace ir_field = ir::field;

// Fields of syntax-tree nodes.
namespace node {
inline const cv::Str body{"body"};
inline const cv::Str name{"name"};
inline const cv::Str args{"args"};
inline const cv::Str posonlyargs{"posonlyargs"};
inline const cv::Str kwonlyargs{"kwonlyargs"};
inline const cv::Str defaults{"defaults"};
inline const cv::Str kw_defaults{"kw_defaults"};
inline const cv::Str arg{"arg"};
inline const cv::Str annotation{"annotation"};
inline const cv::Str target{"target"};
inline const cv::Str targets{"targets"};
inline const cv::Str value{"value"};
inline const cv::Str simple{"simple"};
inline const cv::Str func{"func"};
inline const cv::Str keywords{"keywords"};
inline const cv::Str attr{"attr"};
inline const cv::Str id{"id"};
inline const cv::Str ctx{"ctx"};
inline const cv::Str left{"left"};
inline const cv::Str right{"right"};
inline const cv::Str op{"op"};
inline const cv::Str operand{"operand"};
inline const cv::Str ops{"ops"};
inline const cv::Str test{"test"};
inline const cv::Str lineno{"lineno"};
inline const cv::Str col_offset{"col_offset"};
inline const cv::Str end_lineno{"end_lineno"};
inline const cv::Str end_col_offset{"end_col_offset"};
inline const cv::Str orelse{"orelse"};
inline const cv::Str iter{"iter"};
inline const cv::Str comparators{"comparators"};
inline const cv::Str slice{"slice"};
inline const cv::Str subject{"subject"};
inline const cv::Str cases{"cases"};
inline const cv::Str pattern{"pattern"};
inline const cv::Str guard{"guard"};
}  // namespace node

// The syntax-tree node classes and library objects the front end uses,
// bound when the module loads.
struct Library {
    py::object ast;          // the ast module
    py::object AST;          // ast.AST, the base of every node class
    py::object node_visitor;  // ast.NodeVisitor
    py::object Module, FunctionDef, Name, Attribute, Call, Constant, Subscript, BinOp, Compare, UnaryOp, USub,
        UAdd, Expr, Load;
    py::object load;         // an ast.Load() instance for new name nodes
    py::object parse;        // ast.parse
    py::object unparse;      // ast.unparse
    py::object copy;         // copy.copy
    py::object getsource;    // inspect.getsource
};
const Library& lib();

// A new syntax tree of a kernel's source text, node for node what ast.parse
// makes of it: a copy of a kept tree for a text seen before.
py::object parsed_tree(PyObject* text);

// The module's global namespace: the global names of compile-time
// evaluation (borrowed).
PyObject* globals();
// A name of that namespace, looked up at each use so that later bindings
// (a host function registered as a built-in, a patched class) take effect.
py::object global(const cv::Str& name);

// The kernel module's classes.
extern cv::ClassRef KelvoKernel;
extern cv::ClassRef Kernel;
extern cv::ClassRef ScopeKernel;
extern cv::ClassRef SimulationKernel;
extern cv::ClassRef KernelParseError;

// ---- Kernel fields ---------------------------------------------------------

inline py::object get(PyObject* self, const cv::Str& name) { return cv::get_attr(self, name); }
inline void set(PyObject* self, const cv::Str& name, PyObject* value) { cv::set_attr(self, name, value); }
inline void set(PyObject* self, const cv::Str& name, const py::handle& value) { cv::set_attr(self, name, value); }

// Symbol tables by field name: `key in self.<table>`, self.<table>[key]
// (raises KeyError when missing), self.<table>[key] = value.
bool contains(PyObject* self, const cv::Str& table, PyObject* key);
py::object entry(PyObject* self, const cv::Str& table, PyObject* key);
void store(PyObject* self, const cv::Str& table, PyObject* key, PyObject* value);

// Append one item to the kernel's instruction_list.
void append(PyObject* self, PyObject* item);
// Give an IR object the line of `line_node` (when it has one) and the
// kernel `self`, then append it.
void append_ir(PyObject* self, PyObject* ir, PyObject* line_node);
// Mark an IR result: line = the node's lineno, kernel = self.
void mark_ir(PyObject* self, PyObject* ir, PyObject* line_node);

bool is_ir(PyObject* obj);  // isinstance(obj, IRBase)

// A new scope of `self` (self.create_scope()).
py::object create_scope(PyObject* self);

// ---- Syntax-tree nodes -----------------------------------------------------

inline py::object field_of(PyObject* n, const cv::Str& name) { return cv::get_attr(n, name); }
// The field, or NULL when the node lacks it (no error).
py::object optional_field(PyObject* n, const cv::Str& name);
// len(obj), for the lists of node fields.
inline Py_ssize_t length_of(PyObject* obj) {
    const Py_ssize_t length = PyObject_Length(obj);
    if (length < 0) throw py::error_already_set();
    return length;
}
// Whether `type` is one of the ast module's own node classes (the classes
// the parser makes), whose nodes keep their fields in their __dict__.
bool ast_own_node_type(PyTypeObject* type);
// Exact node class tests: isinstance(n, ast.<Kind>).
bool is_kind(PyObject* n, const py::object& kind);
// A Name node's id, or a null object when `n` is not a Name.
py::object name_id(PyObject* n);

// ---- Values of the program text's fields (field_values.cpp) ----------------

// The registers every instruction can name: %A0 to %A7 (%A8 and up are
// register numbers 16 and up, which no comparison or jump can encode).
inline constexpr long register_count = 8;
// A signed 32-bit field: the value of movi, the immediate of addi and the
// shifts.
inline constexpr long long word_low = -2147483648LL, word_high = 2147483647LL;
// `value` as an int when it is an integer (an int or an integer of another
// kind; a bool, a float or a text is none) from `low` to `high`, else NULL.
py::object field_integer(PyObject* value, long long low, long long high);
// "an integer from <low> to <high>", for messages.
std::string integer_range(long long low, long long high);
// repr(value), for messages.
std::string shown(PyObject* value);

// ---- Dispatch --------------------------------------------------------------

// self.visit(node): the kernel's visitor dispatch, through the class's own
// `visit` (a subclass may override it).
py::object visit(PyObject* self, PyObject* n);
// "visit_" + the class name of node `n`, made once per node class (borrowed).
PyObject* handler_name(PyObject* n);
// Whether the kernel has an operation "visit_<kind of n>".
bool has_handler(PyObject* self, PyObject* n);
// self.<name>(*argv).
py::object call(PyObject* self, const cv::Str& name, std::initializer_list<PyObject*> argv);
// The library's own method that self.<name> would call, or NULL when the
// lookup finds anything else (a user's override, an attribute of the
// instance, a class with its own attribute lookup): then only the lookup
// itself is exact.
const cv::Member* own_method(PyObject* self, PyObject* name);
// member(self, *argv), called as its descriptor calls it.
py::object call_own(PyObject* self, const cv::Member* member, PyObject* const* argv, std::size_t count);

// ---- Errors ----------------------------------------------------------------

// self._raise_error(error_type, node, msg); never returns.
[[noreturn]] void raise_error(PyObject* self, PyObject* error_type, PyObject* n, const std::string& msg);
// The same with KernelParseError, the front end's error.
[[noreturn]] void parse_error(PyObject* self, PyObject* n, const std::string& msg);
// The node's source segment in top_src, or None.
py::object line_source(PyObject* self, PyObject* n);

// ---- Compile-time evaluation ------------------------------------------------

// The built-in function registry's class as its module defines it (calls.cpp).
void remember_registry(PyObject* cls);

// The value of expression node `n` with the given tables as local names
// (later tables win); failures become "Function Parse Error, ..." at `n`.
py::object kernel_eval(PyObject* self, PyObject* n, std::initializer_list<PyObject*> tables);
// The value of a declaration's initializer or a parameter's default:
// visited when the kernel has an operation for its kind, otherwise
// evaluated with var_symbol (a register name is refused at `declaring`).
py::object initial_value(PyObject* self, PyObject* expr, PyObject* declaring);

// ---- Declared types ----------------------------------------------------------

// self._get_annotation_type(n), self._get_value_type(n), self._get_binop_type(n).
py::object annotation_type(PyObject* self, PyObject* n);
py::object value_type(PyObject* self, PyObject* n);
py::object binop_type(PyObject* self, PyObject* n);
// self._set_variable_symbol(type, value, node, name).
void file_symbol(PyObject* self, PyObject* type, PyObject* value, PyObject* n, PyObject* name);

// ---- Member tables -----------------------------------------------------------

std::vector<cv::Member> object_members();   // object.cpp
std::vector<cv::Member> intake_members();   // intake.cpp
std::vector<cv::Member> symbol_members();   // symbols.cpp
std::vector<cv::Member> call_members();     // calls.cpp
std::vector<cv::Member> error_members();    // errors.cpp

// Definitions used by module.cpp.
void bind_library(py::module_& module);
void define_classes(py::module_& module, std::vector<cv::Member> kernel_members);
void define_KernelParseError(py::module_& module);
void define_VALUE_TYPE(py::module_& module);

}  // namespace kernel
