// The sequencer's instruction set: one row per class of the assembler's
// registry, in definition order, with everything about it: its registry key,
// Python class and base, the words it produces and their format, the byte
// image, operand hook and encoder it uses, and the encoding constants its
// class carries. The hooks and encoders themselves are tables of their own,
// indexed by the enums below (hooks.hpp, encoders.cpp); each encoder's row
// there shows the opcode it writes.
//
// Pure data with no Python in it, so any module may include it. Code that
// must count instruction words as the assembler does (a translator writing
// "$N" jump targets, for instance) reads the counts here through
// word_count(); nothing else holds them.
//
// Values are given resolved along the bases, as a reader checks them; the
// class bodies that the assembler builds set a value, or define an
// operation, only where it differs from the base's (or where `restates`
// says the body repeats it).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace vorel::assembler {

// Operand hooks (`_init`): how a class takes its operands.
enum class Hook : std::uint8_t {
    base, section, no_operands,
    caps, mov, movi, dbg, swi, target_offset, add, addi, target_src,
    reg, addr, blt, blti, jeq, value_addr, cse, lop, target,
    num, mask, src, chnl, reg_value, value, chnl_integer, src_mode_integer,
    gtsi, gtg, cap, capi, pth, prot, fms, fmsi, ply, plyi, plyiddr, lodiddr,
    count
};

// Field lists (`_raw`): how a class turns its operands into field values.
enum class Encoder : std::uint8_t {
    base, nop, stop, caps,
    mov, movi, dbg, swi, sw, lw, add, addi, not_,
    jal, jali, jr, j, blt, blti, jeq, jeqi, jj, jji, csei, jsw, lop, lopi, jmov,
    wtg, wit, witi, wnt, nlw, nsw, wjr, eclr, elw, cten, ctdis,
    clrpulse, ctrd, rdriedge, ctmov, ctsto, rdpulsecnt, slcpulsecntchnl, slctrigsrc,
    gtsi, gtg, cap, capi, capi16, pth, prot, fmsi, plyi, plyiddr, frst, drst,
    count
};

// Byte images (`__bytes__`): how a class lays its field values out.
enum class Image : std::uint8_t {
    little_endian,  // BaseAbi: bytes_fmt × abi_count, least significant byte first
    gtsi,           // bytes_fmt once, most significant first, each 8 bytes reversed
    gtg,            // bytes_fmt × abi_count, most significant first, all reversed
    count
};

inline constexpr int unset = -1;  // a constant the class does not have

struct Constants {
    int op_id = unset;        // opcode byte
    int op_code = unset;      // function byte among mnemonics sharing op_id
    int loop_reg = unset;     // loop register 0..3
    int long_id = unset;      // second-word marker byte
    int enable_judg = unset;  // carried by the capture classes, read by nothing
};

// Values a class body sets although they equal its base's.
enum Restates : std::uint8_t { restates_nothing = 0, restates_words = 1, restates_format = 2 };

struct Instruction {
    std::string_view key;         // registry key: the lower-case mnemonic
    std::string_view class_name;  // Python class
    std::string_view base;        // base class, empty for the root
    int words;                    // abi_count: instruction words it produces
    std::string_view format;      // bytes_fmt: field letters of one word
    Image image;                  // __bytes__
    Hook hook;                    // _init
    Encoder encoder;              // _raw
    Constants constants;
    std::uint8_t restates = restates_nothing;
};

namespace instruction_rows {
using I = Image;
using H = Hook;
using E = Encoder;

// Rows name only the constants a class has; the rest keep their defaults.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
// clang-format off
inline constexpr Instruction table[] = {
    // key              class                 base          words format    image             hook                 encoder              constants
    {"none",            "BaseAbi",            "",           0, "iBBBB",     I::little_endian, H::base,             E::base},
    {"commentflag",     "CommentFlag",        "BaseAbi",    0, "iBBBB",     I::little_endian, H::base,             E::base},
    {"sectionflag",     "SectionFlag",        "BaseAbi",    0, "iBBBB",     I::little_endian, H::section,          E::base},
    {"nop",             "NopAbi",             "BaseAbi",    1, "iBBBB",     I::little_endian, H::base,             E::nop},
    {"stop",            "StopAbi",            "NopAbi",     1, "iBBBB",     I::little_endian, H::base,             E::stop},
    // register, arithmetic and memory
    {"mov",             "MovAbi",             "NopAbi",     1, "iBBBB",     I::little_endian, H::mov,              E::mov},
    {"movi",            "MoviAbi",            "NopAbi",     1, "iBBBB",     I::little_endian, H::movi,             E::movi},
    {"dbg",             "DbgAbi",             "NopAbi",     1, "iBBBB",     I::little_endian, H::dbg,              E::dbg},
    {"swi",             "SwiAbi",             "NopAbi",     1, "iBBBB",     I::little_endian, H::swi,              E::swi},
    {"sw",              "SwAbi",              "NopAbi",     1, "iBBBB",     I::little_endian, H::target_offset,    E::sw},
    {"lw",              "LwAbi",              "NopAbi",     1, "iBBBB",     I::little_endian, H::target_offset,    E::lw},
    {"add",             "AddAbi",             "NopAbi",     1, "iBBBB",     I::little_endian, H::add,              E::add,              {.op_id = 0x09, .op_code = 0xAA}},
    {"addi",            "AddiAbi",            "NopAbi",     1, "iBBBB",     I::little_endian, H::addi,             E::addi,             {.op_id = 0x08, .op_code = 0xAA}},
    {"sub",             "SubAbi",             "AddAbi",     1, "iBBBB",     I::little_endian, H::add,              E::add,              {.op_id = 0x09, .op_code = 0x55}},
    {"subi",            "SubiAbi",            "AddiAbi",    1, "iBBBB",     I::little_endian, H::addi,             E::addi,             {.op_id = 0x08, .op_code = 0x55}},
    {"mul",             "MulAbi",             "AddAbi",     1, "iBBBB",     I::little_endian, H::add,              E::add,              {.op_id = 0x0B, .op_code = 0x00}},
    {"muli",            "MuliAbi",            "AddiAbi",    1, "iBBBB",     I::little_endian, H::addi,             E::addi,             {.op_id = 0x0A, .op_code = 0x00}},
    {"sll",             "SllAbi",             "AddAbi",     1, "iBBBB",     I::little_endian, H::add,              E::add,              {.op_id = 0x0D, .op_code = 0xAA}},
    {"slli",            "SlliAbi",            "AddiAbi",    1, "iBBBB",     I::little_endian, H::addi,             E::addi,             {.op_id = 0x0C, .op_code = 0xAA}},
    {"srl",             "SrlAbi",             "AddAbi",     1, "iBBBB",     I::little_endian, H::add,              E::add,              {.op_id = 0x0D, .op_code = 0x55}},
    {"srli",            "SrliAbi",            "AddiAbi",    1, "iBBBB",     I::little_endian, H::addi,             E::addi,             {.op_id = 0x0C, .op_code = 0x55}},
    {"not",             "NotAbi",             "NopAbi",     1, "iBBBB",     I::little_endian, H::target_src,       E::not_},
    {"and",             "AndAbi",             "AddAbi",     1, "iBBBB",     I::little_endian, H::add,              E::add,              {.op_id = 0x10, .op_code = 0xAA}},
    {"andi",            "AndiAbi",            "AddiAbi",    1, "iBBBB",     I::little_endian, H::addi,             E::addi,             {.op_id = 0x0F, .op_code = 0xAA}},
    {"or",              "OrAbi",              "AddAbi",     1, "iBBBB",     I::little_endian, H::add,              E::add,              {.op_id = 0x10, .op_code = 0x55}},
    {"ori",             "OriAbi",             "AddiAbi",    1, "iBBBB",     I::little_endian, H::addi,             E::addi,             {.op_id = 0x0F, .op_code = 0x55}},
    {"xor",             "XorAbi",             "AddAbi",     1, "iBBBB",     I::little_endian, H::add,              E::add,              {.op_id = 0x10, .op_code = 0xA5}},
    {"xori",            "XoriAbi",            "AddiAbi",    1, "iBBBB",     I::little_endian, H::addi,             E::addi,             {.op_id = 0x0F, .op_code = 0xA5}},
    {"eq",              "EqAbi",              "AddAbi",     1, "iBBBB",     I::little_endian, H::add,              E::add,              {.op_id = 0x12, .op_code = 0x00}},
    {"eqi",             "EqiAbi",             "AddiAbi",    1, "iBBBB",     I::little_endian, H::addi,             E::addi,             {.op_id = 0x11, .op_code = 0x00}},
    {"sltu",            "SltuAbi",            "AddAbi",     1, "iBBBB",     I::little_endian, H::add,              E::add,              {.op_id = 0x14, .op_code = 0x00}},
    {"sltiu",           "SltiuAbi",           "AddiAbi",    1, "iBBBB",     I::little_endian, H::addi,             E::addi,             {.op_id = 0x13, .op_code = 0x00}},
    // jumps, branches, cases and loops
    {"jal",             "JalAbi",             "NopAbi",     1, "iBBBB",     I::little_endian, H::reg,              E::jal},
    {"jali",            "JaliAbi",            "NopAbi",     1, "IHBB",      I::little_endian, H::addr,             E::jali},
    {"jr",              "JrAbi",              "JalAbi",     3, "iBBBB",     I::little_endian, H::reg,              E::jr},
    {"j",               "JAbi",               "JaliAbi",    3, "IHBB",      I::little_endian, H::addr,             E::j},
    {"blt",             "BltAbi",             "NopAbi",     1, "iBBBB",     I::little_endian, H::blt,              E::blt,              {.op_id = 0x24}},
    {"blti",            "BltiAbi",            "NopAbi",     1, "IHBB",      I::little_endian, H::blti,             E::blti,             {.op_id = 0x22}},
    {"beq",             "BeqAbi",             "BltAbi",     1, "iBBBB",     I::little_endian, H::blt,              E::blt,              {.op_id = 0x25}},
    {"beqi",            "BeqiAbi",            "BltiAbi",    1, "IHBB",      I::little_endian, H::blti,             E::blti,             {.op_id = 0x2B}},
    {"bneqi",           "BneqiAbi",           "BltiAbi",    1, "IHBB",      I::little_endian, H::blti,             E::blti,             {.op_id = 0x23}},
    {"bnqi",            "BnqiAbi",            "BltiAbi",    1, "IHBB",      I::little_endian, H::blti,             E::blti,             {.op_id = 0x23}},
    {"jeq",             "JeqAbi",             "NopAbi",     1, "iBBBB",     I::little_endian, H::jeq,              E::jeq},
    {"jeqi",            "JeqiAbi",            "NopAbi",     1, "IHBB",      I::little_endian, H::value_addr,       E::jeqi},
    {"jj",              "JjAbi",              "JeqAbi",     3, "iBBBB",     I::little_endian, H::jeq,              E::jj},
    {"jji",             "JjiAbi",             "JaliAbi",    3, "IHBB",      I::little_endian, H::addr,             E::jji},
    {"cse",             "CseAbi",             "NopAbi",     1, "iBBBB",     I::little_endian, H::cse,              E::nop},
    {"csei",            "CseiAbi",            "NopAbi",     1, "IHBB",      I::little_endian, H::value_addr,       E::csei},
    {"jsw",             "JswAbi",             "NopAbi",     1, "iBBBB",     I::little_endian, H::reg,              E::jsw},
    {"wtg",             "WtgAbi",             "NopAbi",     1, "iBBBB",     I::little_endian, H::no_operands,      E::wtg},
    // trigger generation
    {"gtsi",            "GtsiAbi",            "NopAbi",     2, "BBIHBBHHH", I::gtsi,          H::gtsi,             E::gtsi,             {.op_id = 0x3C, .long_id = 0xC0}},
    {"gtg",             "GtgAbi",             "NopAbi",     1, "BHBI",      I::gtg,           H::gtg,              E::gtg,              {.op_id = 0x3D}, restates_words},
    // waits
    {"wit",             "WitAbi",             "NopAbi",     1, "iBBBB",     I::little_endian, H::no_operands,      E::wit},
    {"witi",            "WitiAbi",            "NopAbi",     1, "iBBBB",     I::little_endian, H::num,              E::witi},
    {"wnt",             "WntAbi",             "NopAbi",     1, "iBBBB",     I::little_endian, H::no_operands,      E::wnt},
    // loops
    {"lop",             "LopAbi",             "NopAbi",     1, "iBBBB",     I::little_endian, H::lop,              E::lop,              {.loop_reg = 0}},
    {"lopi",            "LopiAbi",            "NopAbi",     1, "IHBB",      I::little_endian, H::value_addr,       E::lopi,             {.loop_reg = 0}},
    {"lopd",            "LopdAbi",            "LopAbi",     1, "iBBBB",     I::little_endian, H::lop,              E::lop,              {.loop_reg = 1}},
    {"lopid",           "LopidAbi",           "LopiAbi",    1, "IHBB",      I::little_endian, H::value_addr,       E::lopi,             {.loop_reg = 1}},
    {"lopt",            "LoptAbi",            "LopAbi",     1, "iBBBB",     I::little_endian, H::lop,              E::lop,              {.loop_reg = 2}},
    {"lopit",           "LopitAbi",           "LopiAbi",    1, "IHBB",      I::little_endian, H::value_addr,       E::lopi,             {.loop_reg = 2}},
    {"lopq",            "LopqAbi",            "LopAbi",     1, "iBBBB",     I::little_endian, H::lop,              E::lop,              {.loop_reg = 3}},
    {"lopiq",           "LopiqAbi",           "LopiAbi",    1, "IHBB",      I::little_endian, H::value_addr,       E::lopi,             {.loop_reg = 3}},
    {"jmov",            "JmovAbi",            "NopAbi",     1, "iBBBB",     I::little_endian, H::target,           E::jmov},
    // events, feedback and counters
    {"elw",             "ElwAbi",             "NopAbi",     1, "iBBBB",     I::little_endian, H::target,           E::elw},
    {"eclr",            "EclrAbi",            "NopAbi",     1, "iBBBB",     I::little_endian, H::mask,             E::eclr},
    {"nlw",             "NlwAbi",             "NopAbi",     1, "iBBBB",     I::little_endian, H::target,           E::nlw},
    {"ctrd",            "CtrdAbi",            "NopAbi",     1, "IBBBB",     I::little_endian, H::reg_value,        E::ctrd},
    {"ctmov",           "CtmovAbi",           "NopAbi",     1, "IBBBB",     I::little_endian, H::reg_value,        E::ctmov},
    {"nsw",             "NswAbi",             "NopAbi",     1, "iBBBB",     I::little_endian, H::src,              E::nsw},
    {"wjr",             "WjrAbi",             "NopAbi",     1, "iBBBB",     I::little_endian, H::base,             E::wjr},
    // capture and readout
    {"caps",            "CapSetAbi",          "NopAbi",     1, "iHBB",      I::little_endian, H::caps,             E::caps,             {.enable_judg = 0}, restates_words},
    {"cap",             "CapAbi",             "NopAbi",     1, "iBBBB",     I::little_endian, H::cap,              E::cap,              {.enable_judg = 0}, restates_words},
    {"capi",            "CapiAbi",            "NopAbi",     1, "HHHBB",     I::little_endian, H::capi,             E::capi,             {.enable_judg = 0}},
    {"capi16",          "Capi16Abi",          "NopAbi",     1, "BBBBBHB",   I::little_endian, H::capi,             E::capi16,           {.enable_judg = 0}},
    {"capj",            "CapjAbi",            "CapAbi",     1, "iBBBB",     I::little_endian, H::cap,              E::cap,              {.enable_judg = 1}},
    {"capij",           "CapijAbi",           "CapiAbi",    1, "HHHBB",     I::little_endian, H::capi,             E::capi,             {.enable_judg = 1}},
    {"pth",             "PthAbi",             "NopAbi",     2, "IHBB",      I::little_endian, H::pth,              E::pth},
    {"prot",            "ProtAbi",            "NopAbi",     2, "iHBB",      I::little_endian, H::prot,             E::prot},
    // frames and immediate playback
    {"fms",             "FmsAbi",             "NopAbi",     1, "iBBBB",     I::little_endian, H::fms,              E::nop,              {.op_id = 0x41}},
    {"fmsi",            "FmsiAbi",            "NopAbi",     2, "IHBB",      I::little_endian, H::fmsi,             E::fmsi,             {.op_id = 0x40}},
    {"fma",             "FmaAbi",             "FmsAbi",     1, "iBBBB",     I::little_endian, H::fms,              E::nop,              {.op_id = 0x43}},
    {"fmai",            "FmaiAbi",            "FmsiAbi",    2, "IHBB",      I::little_endian, H::fmsi,             E::fmsi,             {.op_id = 0x42}},
    {"ply",             "PlyAbi",             "NopAbi",     1, "iBBBB",     I::little_endian, H::ply,              E::nop},
    {"plyi",            "PlyiAbi",            "NopAbi",     2, "IBBBB",     I::little_endian, H::plyi,             E::plyi,             {.op_id = 0x45}},
    {"plyic",           "PlyicAbi",           "PlyiAbi",    2, "IBBBB",     I::little_endian, H::plyi,             E::plyi,             {.op_id = 0x46}},
    // DDR playback
    {"plyiddr",         "PlyiDDRAbi",         "NopAbi",     2, "IHBB",      I::little_endian, H::plyiddr,          E::plyiddr,          {.op_id = 0x4A}},
    {"lodiddr",         "LodiDDRAbi",         "PlyiDDRAbi", 2, "IHBB",      I::little_endian, H::lodiddr,          E::plyiddr,          {.op_id = 0x4A}, restates_words | restates_format},
    {"frst",            "FrstAbi",            "NopAbi",     1, "iBBBB",     I::little_endian, H::base,             E::frst},
    {"drst",            "DrstAbi",            "NopAbi",     1, "IBBBB",     I::little_endian, H::base,             E::drst},
    // counters and pulse counting
    {"cten",            "CtenAbi",            "NopAbi",     1, "IBBBB",     I::little_endian, H::chnl,             E::cten},
    {"ctdis",           "CtdisAbi",           "NopAbi",     1, "IBBBB",     I::little_endian, H::chnl,             E::ctdis},
    {"ctsto",           "CtstoAbi",           "NopAbi",     1, "IBBBB",     I::little_endian, H::value,            E::ctsto},
    {"clrpulse",        "ClrPulseAbi",        "NopAbi",     1, "BIHB",      I::little_endian, H::base,             E::clrpulse},
    {"rdriedge",        "RdRiEdgeAbi",        "NopAbi",     1, "BIHB",      I::little_endian, H::base,             E::rdriedge},
    {"rdpulsecnt",      "RdPulseCntAbi",      "NopAbi",     1, "BIHB",      I::little_endian, H::base,             E::rdpulsecnt},
    {"slcpulsecntchnl", "SlcPulseCntChnlAbi", "NopAbi",     1, "BIHB",      I::little_endian, H::chnl_integer,     E::slcpulsecntchnl},
    {"slctrigsrc",      "SlcTrigSrcAbi",      "NopAbi",     1, "BBIBB",     I::little_endian, H::src_mode_integer, E::slctrigsrc},
};
// clang-format on
#pragma GCC diagnostic pop
}  // namespace instruction_rows

inline constexpr const auto& instruction_set = instruction_rows::table;
inline constexpr std::size_t instruction_count = std::size(instruction_set);
static_assert(instruction_count == 98);

inline constexpr int no_row = -1;

// The index of the row of `class_name`, or no_row.
constexpr int row_of_class(std::string_view class_name) {
    for (std::size_t i = 0; i < instruction_count; ++i)
        if (instruction_set[i].class_name == class_name) return static_cast<int>(i);
    return no_row;
}

// For every row, the index of its base's row (no_row for the root).
inline constexpr std::array<int, instruction_count> base_rows = [] {
    std::array<int, instruction_count> found{};
    for (std::size_t i = 0; i < instruction_count; ++i)
        found[i] = instruction_set[i].base.empty() ? no_row : row_of_class(instruction_set[i].base);
    return found;
}();

// One root, first; every base defined before the classes derived from it;
// every key and class name once.
constexpr bool rows_well_formed() {
    if (!instruction_set[0].base.empty()) return false;
    for (std::size_t i = 1; i < instruction_count; ++i) {
        if (base_rows[i] == no_row || base_rows[i] >= static_cast<int>(i)) return false;
        for (std::size_t k = 0; k < i; ++k)
            if (instruction_set[k].key == instruction_set[i].key ||
                instruction_set[k].class_name == instruction_set[i].class_name)
                return false;
    }
    return true;
}
static_assert(rows_well_formed(), "a row's base must be an earlier row; keys and classes are unique");

// The row registered under `key` (a lower-case mnemonic), or nullptr.
constexpr const Instruction* find_instruction(std::string_view key) {
    for (const Instruction& row : instruction_set)
        if (row.key == key) return &row;
    return nullptr;
}

// Instruction words that a line of `key` (lower-case) occupies; -1 for a
// mnemonic the assembler does not know.
constexpr int word_count(std::string_view key) {
    const Instruction* row = find_instruction(key);
    return row ? row->words : -1;
}

static_assert(word_count("j") == 3 && word_count("plyi") == 2 && word_count("add") == 1 &&
              word_count("sectionflag") == 0 && word_count("bogus") == -1);

}  // namespace vorel::assembler
