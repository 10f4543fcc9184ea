// Shared declarations of the translator module: the class tests it takes
// from the IR's class records, the field names it reads and writes, and the
// pieces of program-text generation that the translators share.
#pragma once

#include "../_ir/ir.hpp"
#include "classes.hpp"
#include "pyref.hpp"

#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

namespace translate {

inline constexpr const char* module_name = "corvane.kelvo._translate";

using ir::is_a;
using ir::Kind;

// Names of the fields the translators read and write that the IR's own
// field names (ir::field) do not hold.
namespace field {
inline const cv::Str envelope{"envelope"};
inline const cv::Str envelope_slice{"envelope_slice"};
inline const cv::Str wave{"wave"};
inline const cv::Str freq_list{"freq_list"};
inline const cv::Str name{"name"};
inline const cv::Str waveform{"waveform"};
inline const cv::Str offset{"offset"};
}  // namespace field

// Method names the translators call on themselves, so that a derived
// translator may replace any of them.
namespace method {
inline const cv::Str get_envelope{"get_envelope"};
inline const cv::Str get_waveform{"get_waveform"};
inline const cv::Str get_freqlist{"get_freqlist"};
inline const cv::Str get_demodulation{"get_demodulation"};
inline const cv::Str gen_program{"gen_program"};
inline const cv::Str get_longest_len{"get_longest_len"};
inline const cv::Str get_arb{"get_arb"};
}  // namespace method

// ---- Word counts (words.cpp) ----------------------------------------------

// The instruction words that the assembler makes of one line whose
// instruction text is `text`: the count of its mnemonic in the assembler's
// instruction table; 0 for a text that is empty, blank or a comment or
// label line; 1 for a mnemonic the table does not know.
int words_of_text(PyObject* text);

// MULTI_WORD: the classes published as taking more than one word, with
// the counts of their mnemonics that their records hold.
py::object multi_word_table();

// ---- Unfolding (unfold.cpp) -----------------------------------------------

// The unfolded list without its markers, and for every marker removed its
// tag and the position in `list` of the first object after it (list size
// for a marker at the end), in order.
struct Unfolded {
    py::object list;
    std::vector<std::pair<Py_ssize_t, py::object>> markers;
};
Unfolded unfold(PyObject* ir_list);

// The list type check of the operations declared to take a list: exactly a
// list, or a TypeError naming the argument.
void require_exact_list(PyObject* value, const char* func, const char* argument);
// The same where a list of a derived type is accepted.
void require_list(PyObject* value, const char* func, const char* argument);

// ---- Program text (program.cpp) -------------------------------------------

py::object get_longest_len(PyObject* module, cv::Args& args);  // static method
py::object gen_program(PyObject* self, cv::Args& args);
extern const cv::Signature get_longest_len_params, gen_program_params;

// ---- Data tables (tables.cpp) ---------------------------------------------

py::object get_envelope(PyObject* self, cv::Args& args);
py::object get_waveform(PyObject* self, cv::Args& args);
py::object get_freqlist(PyObject* self, cv::Args& args);
py::object get_demodulation(PyObject* self, cv::Args& args);
extern const cv::Signature get_envelope_params, get_waveform_params, get_freqlist_params, get_demodulation_params;

// The four tables and the list that remains, as the four extractors give
// them one after the other.
struct DataTables {
    py::object envelopes, waveforms, freq_lists, demodulations, instructions;
};
// What the library's four extractors make of `ir_list`, in one walk of it;
// nothing (and nothing done) where an object of it is not exactly of a
// library class, whose class tests and fields may run code of the user's.
std::optional<DataTables> library_tables(PyObject* ir_list);

// ---- Translators ------------------------------------------------------------

// Whether the translator object holds no attributes of its own, so none of
// them shadows a method of its class.
bool holds_no_attributes(PyObject* self);

// The `kernel` keyword of translate_ir, refused with "kernel is None" when
// it is absent or None.
PyObject* required_kernel(cv::Args& args);

py::object unfold_ir(PyObject* module, cv::Args& args);
extern const cv::Signature unfold_ir_params;
void define_NormalTranslator(py::module_& module);
void define_PlayDDRTranslator(py::module_& module);
extern cv::ClassRef NormalTranslator;

}  // namespace translate
