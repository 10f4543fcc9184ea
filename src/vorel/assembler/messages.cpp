/*
 * Builds the texts of assembler errors and raises them as Python exceptions. For an operand error,
 * a Site gives the first part of the message, a function in piece gives the rest, and
 * raise_syntax_error raises the two joined. define_AsmSyntaxError has to run before that, since it
 * sets up the class being raised. The raising functions set the Python error first and then throw,
 * because py::error_already_set picks up the error that is pending.
 */
#include "messages.hpp"

#include "assembler.hpp"
#include "text.hpp"

namespace vorel::assembler {

cv::ClassRef AsmSyntaxError;

namespace {

const cv::Str& line_num_name = attr::line_num;
const cv::Str& mnemonic_name = attr::mnemonic;
const cv::Str& abi_param_name = attr::abi_param;

void append_joined(std::string& out, const std::vector<std::string_view>& items) {
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (i > 0) out += ", ";
        out += items[i];
    }
}

}  // namespace

void define_AsmSyntaxError(py::module_& module) {
    cv::ClassSpec definition{"AsmSyntaxError", module_name, reinterpret_cast<PyObject*>(&PyType_Type),
                       {PyExc_SyntaxError}, {}};
    definition.doc = "Bad program text; the message begins with the line's index in the header-prefixed text.";
    define(module, AsmSyntaxError, definition);
}

void raise_syntax_error(const std::string& message) {
    // The message is the sole argument, so SyntaxError's own lineno stays None and the line number
    // is found only in the text.
    PyErr_SetObject(AsmSyntaxError, text_object(message).ptr());
    throw py::error_already_set();
}

std::string operand_prefix(std::string_view line_num, std::string_view mnemonic,
                           const std::vector<std::string_view>& operands) {
    std::string out = "in line ";
    out += line_num;
    out += ": ";
    out += mnemonic;
    out += ' ';
    append_joined(out, operands);
    return out;
}

std::string ObjectSite::prefix() const {
    const std::string line_num = utf8_of(cv::check(PyObject_Str(cv::get_attr(self_, line_num_name).ptr())).ptr());
    const std::string mnemonic =
        mnemonic_ ? mnemonic_ : utf8_of(cv::check(PyObject_Str(cv::get_attr(self_, mnemonic_name).ptr())).ptr());
    py::object params = cv::get_attr(self_, abi_param_name);
    // Tested before the tuple is made so that a value that is not iterable gets this message; an
    // object with only __getitem__ still passes.
    if (Py_TYPE(params.ptr())->tp_iter == nullptr && !PySequence_Check(params.ptr()))
        cv::type_error("abi_param must be a sequence");
    // A snapshot: str() of an operand may run code that changes the list.
    py::object items = cv::check(PySequence_Tuple(params.ptr()));
    // Owns the operand texts. The views are made after the loop, since a growing vector moves its
    // strings and would leave earlier views dangling.
    std::vector<std::string> texts;
    for (Py_ssize_t i = 0; i < PyTuple_GET_SIZE(items.ptr()); ++i)
        texts.push_back(utf8_of(cv::check(PyObject_Str(PyTuple_GET_ITEM(items.ptr(), i))).ptr()));
    return operand_prefix(line_num, mnemonic, std::vector<std::string_view>(texts.begin(), texts.end()));
}

namespace piece {

// For "mov" and the names dst and src the second line reads "mov [dst], [src]".
std::string operand_count(std::string_view mnemonic, const std::vector<std::string>& names) {
    std::string out = " \n";
    out += mnemonic;
    out += ' ';
    for (std::size_t i = 0; i < names.size(); ++i) {
        if (i > 0) out += ", ";
        out += '[';
        out += names[i];
        out += ']';
    }
    return out;
}

std::string unknown_register(std::string_view text) { return " \nreg " + std::string(text) + " con`t be found"; }
std::string bad_value(std::string_view text) { return " \nreg " + std::string(text) + " con`t be format"; }
std::string unknown_event(std::string_view piece) { return " \nevent " + std::string(piece) + " con`t be found"; }
std::string bad_cache_address(std::string_view text) {
    return " \ncache addr " + std::string(text) + " con`t be format";
}
std::string bad_jump_target(std::string_view tag) { return " \nabi addr " + std::string(tag) + " con`t be format"; }
// Starts with a space and no newline, so the description stays on the line of the prefix.
std::string packing(std::string_view description) { return " " + std::string(description); }

}  // namespace piece

// Needs no Site: the line is quoted as written instead of being rebuilt from operands.
void raise_unknown_mnemonic(std::string_view line_num, std::string_view raw_line, std::string_view mnemonic) {
    std::string out = "in line ";
    out += line_num;
    out += ": ";
    out += raw_line;
    out += " \n";
    out += mnemonic;
    out += " con`t be found";
    raise_syntax_error(out);
}

// NotImplementedError does not derive from SyntaxError, so a handler for bad program text does not
// catch this refusal.
void raise_refused(std::string_view mnemonic) {
    const std::string name(mnemonic);
    PyErr_SetObject(PyExc_NotImplementedError,
                    text_object("'" + name + "' is not an instruction this assembler builds; use '" + name +
                                "i', its immediate form")
                        .ptr());
    throw py::error_already_set();
}

}  // namespace vorel::assembler
