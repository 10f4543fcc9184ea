// Operand hooks (`_init`): the named operands each instruction class takes
// and the fields it stores them in.
//
// Every hook also accepts surplus operands (the words of a trailing comment)
// and named values (`line_num`); the one binding failure is a named operand
// with no operand left, which becomes the operand-count AsmSyntaxError.
// Hooks resolve nothing: they store the operand texts, a few upper-cased or
// converted to integers, for the field lists to resolve when packing.
//
// The table of hooks is here, as constant data, so that the encoder table
// can be checked against it at compile time.
#pragma once

#include "classes.hpp"
#include "instruction_set.hpp"
#include "messages.hpp"
#include "short_list.hpp"

#include <string_view>

namespace vorel::assembler {

enum class Store : std::uint8_t {
    as_written,
    upper,    // text.upper(): register names accepted in any case
    integer,  // int(text), converted while the line is parsed
    fixed,    // a constant text in place of an operand
};

struct StoredField {
    const char* name = nullptr;
    int operand = -1;  // index among the named operands; -1 for a fixed text
    Store how = Store::as_written;
    const char* text = nullptr;  // the fixed text
};

inline constexpr std::size_t max_operands = 8;

struct HookSpec {
    enum Kind : std::uint8_t { stores, refuses, section_label };
    Hook id;
    ShortList<const char*, max_operands> operands;  // named operands, in order
    ShortList<StoredField, max_operands> fields;    // what it stores, in order
    Kind kind = stores;
    bool converts = false;  // some field is an integer converted at parse time
};

// The index in `hook.fields` of the field named `name`, or -1.
constexpr int stored_field(const HookSpec& hook, std::string_view name) {
    for (std::size_t k = 0; k < hook.fields.size(); ++k)
        if (name == hook.fields[k].name) return static_cast<int>(k);
    return -1;
}

namespace hook_rows {

// Each named operand stored under its own name, as written.
constexpr HookSpec plain(Hook id, ShortList<const char*, max_operands> operands) {
    HookSpec hook{id, operands, {}};
    for (std::size_t i = 0; i < operands.size(); ++i)
        hook.fields.push_back({operands[i], static_cast<int>(i), Store::as_written});
    return hook;
}

constexpr HookSpec with(HookSpec hook, ShortList<StoredField, max_operands> fields) {
    hook.fields = fields;
    for (const StoredField& field : fields) hook.converts |= field.how == Store::integer;
    return hook;
}

constexpr HookSpec refusing(Hook id, ShortList<const char*, max_operands> operands) {
    return {id, operands, {}, HookSpec::refuses};
}

constexpr StoredField as_is(const char* name, int operand) { return {name, operand, Store::as_written}; }
constexpr StoredField upper_case(const char* name, int operand) { return {name, operand, Store::upper}; }
constexpr StoredField integer(const char* name, int operand) { return {name, operand, Store::integer}; }
constexpr StoredField fixed(const char* name, const char* text) { return {name, -1, Store::fixed, text}; }

// clang-format off
inline constexpr HookSpec table[] = {
    plain(Hook::base, {}),  // BaseAbi: accepts anything, keeps nothing
    {Hook::section, {}, {}, HookSpec::section_label},
    plain(Hook::no_operands, {}),
    plain(Hook::caps, {"mode", "reg"}),
    with(plain(Hook::mov, {"target", "src"}), {upper_case("target", 0), upper_case("src", 1)}),
    with(plain(Hook::movi, {"target", "src"}), {upper_case("target", 0), as_is("src", 1)}),
    with(plain(Hook::dbg, {"target"}), {upper_case("target", 0)}),
    plain(Hook::swi, {"value", "offset"}),
    plain(Hook::target_offset, {"target", "offset"}),
    plain(Hook::add, {"target", "src_a", "src_b"}),
    plain(Hook::addi, {"target", "src", "value"}),
    plain(Hook::target_src, {"target", "src"}),
    plain(Hook::reg, {"reg"}),
    plain(Hook::addr, {"addr"}),
    with(plain(Hook::blt, {"reg_a", "reg_b", "reg_c"}), {as_is("a", 0), as_is("b", 1), as_is("c", 2)}),
    plain(Hook::blti, {"reg_a", "imm", "addr"}),
    plain(Hook::jeq, {"reg", "addr_reg"}),
    plain(Hook::value_addr, {"value", "addr"}),
    refusing(Hook::cse, {"reg"}),
    plain(Hook::lop, {"threshold", "addr"}),
    plain(Hook::target, {"target"}),
    plain(Hook::num, {"num"}),
    plain(Hook::mask, {"mask"}),
    plain(Hook::src, {"src"}),
    plain(Hook::chnl, {"chnl"}),
    plain(Hook::reg_value, {"reg", "value"}),
    plain(Hook::value, {"value"}),
    with(plain(Hook::chnl_integer, {"chnl"}), {integer("chnl", 0)}),
    with(plain(Hook::src_mode_integer, {"src", "mode"}), {integer("trigin_mask", 0), integer("mode", 1)}),
    with(plain(Hook::gtsi, {"ch_choose", "shot_num", "period", "delay", "trig_width"}),
         {as_is("ch_choose", 0), as_is("num", 1), as_is("period", 2), as_is("delay", 3), as_is("trig_width", 4)}),
    plain(Hook::gtg, {"ch_choose"}),
    plain(Hook::cap, {"chnl", "mode"}),
    plain(Hook::capi, {"chnl", "delay", "cap_len", "ply_len", "mode"}),
    plain(Hook::pth, {"chnl", "threshold"}),
    plain(Hook::prot, {"chnl", "rot_i", "rot_q"}),
    refusing(Hook::fms, {"dds_id"}),
    plain(Hook::fmsi, {"dds_id", "freq", "phase"}),
    refusing(Hook::ply, {}),
    plain(Hook::plyi, {"frame", "addr", "length", "amp", "bias", "freq", "phase"}),
    with(plain(Hook::plyiddr, {"addr", "last_page", "times", "delay", "mode", "fifo", "has_load"}),
         {as_is("addr", 0), as_is("last_page", 1), as_is("times", 2), as_is("delay", 3), as_is("mode", 4),
          as_is("fifo", 5), as_is("has_load", 6), fixed("is_load", "0")}),
    with(plain(Hook::lodiddr, {"addr", "last_page", "times", "fifo"}),
         {as_is("addr", 0), as_is("last_page", 1), as_is("times", 2), as_is("fifo", 3), fixed("delay", "0"),
          fixed("mode", "0b0"), fixed("is_load", "0b1"), fixed("has_load", "0")}),
};
// clang-format on

// Every hook has its row, at the index of its enumerator.
constexpr bool complete_and_in_order() {
    if (std::size(table) != static_cast<std::size_t>(Hook::count)) return false;
    for (std::size_t i = 0; i < std::size(table); ++i)
        if (static_cast<std::size_t>(table[i].id) != i) return false;
    return true;
}
static_assert(complete_and_in_order(), "one row per Hook, in the order of the enum");

}  // namespace hook_rows

constexpr const HookSpec& hook_spec(Hook hook) { return hook_rows::table[static_cast<std::size_t>(hook)]; }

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
