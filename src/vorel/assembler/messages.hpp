// AsmSyntaxError and the texts of its messages.
//
// Every operand and packing message starts with the same prefix, "in line
// <n>: <mnemonic> <operands joined by ', '>", followed by a piece naming the
// failure. A Site supplies the prefix only when an error is raised, so the
// hot path never builds one.
#pragma once

#include "classes.hpp"

#include <string>
#include <string_view>
#include <vector>

namespace vorel::assembler {

extern cv::ClassRef AsmSyntaxError;
void define_AsmSyntaxError(py::module_& module);

[[noreturn]] void raise_syntax_error(const std::string& message);

// Where an operand error is reported.
class Site {
public:
    virtual std::string prefix() const = 0;

protected:
    ~Site() = default;
};

[[noreturn]] inline void fail(const Site& site, const std::string& piece) { raise_syntax_error(site.prefix() + piece); }

// The prefix from its parts.
std::string operand_prefix(std::string_view line_num, std::string_view mnemonic,
                           const std::vector<std::string_view>& operands);

// The prefix of an instruction object, from its line_num, mnemonic and
// abi_param as they are now.
class ObjectSite final : public Site {
public:
    // `mnemonic` replaces the object's own in the prefix where given.
    explicit ObjectSite(PyObject* self, const char* mnemonic = nullptr) : self_(self), mnemonic_(mnemonic) {}
    std::string prefix() const override;

private:
    PyObject* self_;
    const char* mnemonic_;
};

// Pieces that follow the prefix.
namespace piece {
std::string operand_count(std::string_view mnemonic, const std::vector<std::string>& names);
std::string unknown_register(std::string_view text);
std::string bad_value(std::string_view text);
std::string unknown_event(std::string_view piece);
std::string bad_cache_address(std::string_view text);
std::string bad_jump_target(std::string_view tag);
std::string packing(std::string_view description);
}  // namespace piece

// "in line <n>: <raw line> \n<mnemonic> con`t be found"
[[noreturn]] void raise_unknown_mnemonic(std::string_view line_num, std::string_view raw_line,
                                         std::string_view mnemonic);

// The refusal of "cse", "fms", "fma" and "ply": not a syntax error of the
// line but an instruction the assembler does not build.
[[noreturn]] void raise_refused(std::string_view mnemonic);

}  // namespace vorel::assembler
