// Operand hooks (`_init`): the named operands each instruction class takes
// and the fields it stores them in.
//
// Every hook also accepts surplus operands (the words of a trailing comment)
// and named values (`line_num`); the one binding failure is a named operand
// with no operand left, which becomes the operand-count AsmSyntaxError.
// Hooks resolve nothing: they store the operand texts, a few upper-cased or
// converted to integers, for the field lists to resolve when packing.
#pragma once

#include "classes.hpp"
#include "messages.hpp"

#include <string_view>
#include <vector>

namespace vorel::assembler {

enum class Hook : std::uint8_t {
    base, section, no_operands,
    caps, mov, movi, dbg, swi, target_offset, add, addi, target_src,
    reg, addr, blt, blti, jeq, value_addr, cse, lop, target,
    num, mask, src, chnl, reg_value, value, chnl_integer, src_mode_integer,
    gtsi, gtg, cap, capi, pth, prot, fms, fmsi, ply, plyi, plyiddr, lodiddr,
    count
};

enum class Store : std::uint8_t {
    as_written,
    upper,    // text.upper(): register names accepted in any case
    integer,  // int(text), converted while the line is parsed
    fixed,    // a constant text in place of an operand
};

struct StoredField {
    const char* name;
    int operand;  // index among the named operands; -1 for a fixed text
    Store how;
    const char* text = nullptr;  // the fixed text
};

struct HookSpec {
    enum Kind : std::uint8_t { stores, refuses, section_label };
    Hook id;
    std::vector<const char*> operands;  // named operands, in order
    std::vector<StoredField> fields;    // what it stores, in order
    Kind kind = stores;
    bool converts = false;  // some field is an integer converted at parse time
};

const HookSpec& hook_spec(Hook hook);

// The `_init` member of a class that defines `hook`.
cv::Member init_member(Hook hook);

// The parse-time part of a hook for a line assembled natively: the operand
// count, the refusal of "cse", "fms", "fma" and "ply", and the integer
// conversions of "slcpulsecntchnl" and "slctrigsrc".
void check_operands(const HookSpec& hook, const Site& site, std::string_view mnemonic,
                    const std::string_view* operands, std::size_t count);

// A label name: a label line's token, or the operand of a "sectionflag" line.
// Names beginning with "$" would overwrite position entries.
void check_label_name(const Site& site, std::string_view name);

}  // namespace vorel::assembler
