// The sequencer's instruction set: every class of the assembler's registry,
// in definition order, with its registry key, base, word count, word format
// and the encoding constants its field list reads.
//
// Pure data with no Python in it, so any module may include it. Code that
// must count instruction words as the assembler does (a translator writing
// "$N" jump targets, for instance) reads the counts here through
// word_count(); nothing else holds them.
//
// Values are given resolved along the bases, as a reader checks them; the
// class bodies that the assembler builds set a value only where it differs
// from the base's (or where `restates` says the body repeats it).
#pragma once

#include <cstdint>
#include <string_view>

namespace vorel::assembler {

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
    Constants constants;
    std::uint8_t restates = restates_nothing;
};

// Rows name only the constants a class has; the rest keep their defaults.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
// clang-format off
inline constexpr Instruction instruction_set[] = {
    // key               class                 base          words format        constants
    {"none",            "BaseAbi",            "",            0, "iBBBB"},
    {"commentflag",     "CommentFlag",        "BaseAbi",     0, "iBBBB"},
    {"sectionflag",     "SectionFlag",        "BaseAbi",     0, "iBBBB"},
    {"nop",             "NopAbi",             "BaseAbi",     1, "iBBBB"},
    {"stop",            "StopAbi",            "NopAbi",      1, "iBBBB"},
    // register, arithmetic and memory
    {"mov",             "MovAbi",             "NopAbi",      1, "iBBBB"},
    {"movi",            "MoviAbi",            "NopAbi",      1, "iBBBB"},
    {"dbg",             "DbgAbi",             "NopAbi",      1, "iBBBB"},
    {"swi",             "SwiAbi",             "NopAbi",      1, "iBBBB"},
    {"sw",              "SwAbi",              "NopAbi",      1, "iBBBB"},
    {"lw",              "LwAbi",              "NopAbi",      1, "iBBBB"},
    {"add",             "AddAbi",             "NopAbi",      1, "iBBBB", {.op_id = 0x09, .op_code = 0xAA}},
    {"addi",            "AddiAbi",            "NopAbi",      1, "iBBBB", {.op_id = 0x08, .op_code = 0xAA}},
    {"sub",             "SubAbi",             "AddAbi",      1, "iBBBB", {.op_id = 0x09, .op_code = 0x55}},
    {"subi",            "SubiAbi",            "AddiAbi",     1, "iBBBB", {.op_id = 0x08, .op_code = 0x55}},
    {"mul",             "MulAbi",             "AddAbi",      1, "iBBBB", {.op_id = 0x0B, .op_code = 0x00}},
    {"muli",            "MuliAbi",            "AddiAbi",     1, "iBBBB", {.op_id = 0x0A, .op_code = 0x00}},
    {"sll",             "SllAbi",             "AddAbi",      1, "iBBBB", {.op_id = 0x0D, .op_code = 0xAA}},
    {"slli",            "SlliAbi",            "AddiAbi",     1, "iBBBB", {.op_id = 0x0C, .op_code = 0xAA}},
    {"srl",             "SrlAbi",             "AddAbi",      1, "iBBBB", {.op_id = 0x0D, .op_code = 0x55}},
    {"srli",            "SrliAbi",            "AddiAbi",     1, "iBBBB", {.op_id = 0x0C, .op_code = 0x55}},
    {"not",             "NotAbi",             "NopAbi",      1, "iBBBB"},
    {"and",             "AndAbi",             "AddAbi",      1, "iBBBB", {.op_id = 0x10, .op_code = 0xAA}},
    {"andi",            "AndiAbi",            "AddiAbi",     1, "iBBBB", {.op_id = 0x0F, .op_code = 0xAA}},
    {"or",              "OrAbi",              "AddAbi",      1, "iBBBB", {.op_id = 0x10, .op_code = 0x55}},
    {"ori",             "OriAbi",             "AddiAbi",     1, "iBBBB", {.op_id = 0x0F, .op_code = 0x55}},
    {"xor",             "XorAbi",             "AddAbi",      1, "iBBBB", {.op_id = 0x10, .op_code = 0xA5}},
    {"xori",            "XoriAbi",            "AddiAbi",     1, "iBBBB", {.op_id = 0x0F, .op_code = 0xA5}},
    {"eq",              "EqAbi",              "AddAbi",      1, "iBBBB", {.op_id = 0x12, .op_code = 0x00}},
    {"eqi",             "EqiAbi",             "AddiAbi",     1, "iBBBB", {.op_id = 0x11, .op_code = 0x00}},
    {"sltu",            "SltuAbi",            "AddAbi",      1, "iBBBB", {.op_id = 0x14, .op_code = 0x00}},
    {"sltiu",           "SltiuAbi",           "AddiAbi",     1, "iBBBB", {.op_id = 0x13, .op_code = 0x00}},
    // jumps, branches, cases and loops
    {"jal",             "JalAbi",             "NopAbi",      1, "iBBBB"},
    {"jali",            "JaliAbi",            "NopAbi",      1, "IHBB"},
    {"jr",              "JrAbi",              "JalAbi",      3, "iBBBB"},
    {"j",               "JAbi",               "JaliAbi",     3, "IHBB"},
    {"blt",             "BltAbi",             "NopAbi",      1, "iBBBB", {.op_id = 0x24}},
    {"blti",            "BltiAbi",            "NopAbi",      1, "IHBB",  {.op_id = 0x22}},
    {"beq",             "BeqAbi",             "BltAbi",      1, "iBBBB", {.op_id = 0x25}},
    {"beqi",            "BeqiAbi",            "BltiAbi",     1, "IHBB",  {.op_id = 0x2B}},
    {"bneqi",           "BneqiAbi",           "BltiAbi",     1, "IHBB",  {.op_id = 0x23}},
    {"bnqi",            "BnqiAbi",            "BltiAbi",     1, "IHBB",  {.op_id = 0x23}},
    {"jeq",             "JeqAbi",             "NopAbi",      1, "iBBBB"},
    {"jeqi",            "JeqiAbi",            "NopAbi",      1, "IHBB"},
    {"jj",              "JjAbi",              "JeqAbi",      3, "iBBBB"},
    {"jji",             "JjiAbi",             "JaliAbi",     3, "IHBB"},
    {"cse",             "CseAbi",             "NopAbi",      1, "iBBBB"},
    {"csei",            "CseiAbi",            "NopAbi",      1, "IHBB"},
    {"jsw",             "JswAbi",             "NopAbi",      1, "iBBBB"},
    {"wtg",             "WtgAbi",             "NopAbi",      1, "iBBBB"},
    // trigger generation
    {"gtsi",            "GtsiAbi",            "NopAbi",      2, "BBIHBBHHH", {.op_id = 0x3C, .long_id = 0xC0}},
    {"gtg",             "GtgAbi",             "NopAbi",      1, "BHBI",      {.op_id = 0x3D}, restates_words},
    // waits
    {"wit",             "WitAbi",             "NopAbi",      1, "iBBBB"},
    {"witi",            "WitiAbi",            "NopAbi",      1, "iBBBB"},
    {"wnt",             "WntAbi",             "NopAbi",      1, "iBBBB"},
    // loops
    {"lop",             "LopAbi",             "NopAbi",      1, "iBBBB", {.loop_reg = 0}},
    {"lopi",            "LopiAbi",            "NopAbi",      1, "IHBB",  {.loop_reg = 0}},
    {"lopd",            "LopdAbi",            "LopAbi",      1, "iBBBB", {.loop_reg = 1}},
    {"lopid",           "LopidAbi",           "LopiAbi",     1, "IHBB",  {.loop_reg = 1}},
    {"lopt",            "LoptAbi",            "LopAbi",      1, "iBBBB", {.loop_reg = 2}},
    {"lopit",           "LopitAbi",           "LopiAbi",     1, "IHBB",  {.loop_reg = 2}},
    {"lopq",            "LopqAbi",            "LopAbi",      1, "iBBBB", {.loop_reg = 3}},
    {"lopiq",           "LopiqAbi",           "LopiAbi",     1, "IHBB",  {.loop_reg = 3}},
    {"jmov",            "JmovAbi",            "NopAbi",      1, "iBBBB"},
    // events, feedback and counters
    {"elw",             "ElwAbi",             "NopAbi",      1, "iBBBB"},
    {"eclr",            "EclrAbi",            "NopAbi",      1, "iBBBB"},
    {"nlw",             "NlwAbi",             "NopAbi",      1, "iBBBB"},
    {"ctrd",            "CtrdAbi",            "NopAbi",      1, "IBBBB"},
    {"ctmov",           "CtmovAbi",           "NopAbi",      1, "IBBBB"},
    {"nsw",             "NswAbi",             "NopAbi",      1, "iBBBB"},
    {"wjr",             "WjrAbi",             "NopAbi",      1, "iBBBB"},
    // capture and readout
    {"caps",            "CapSetAbi",          "NopAbi",      1, "iHBB",    {.enable_judg = 0}, restates_words},
    {"cap",             "CapAbi",             "NopAbi",      1, "iBBBB",   {.enable_judg = 0}, restates_words},
    {"capi",            "CapiAbi",            "NopAbi",      1, "HHHBB",   {.enable_judg = 0}},
    {"capi16",          "Capi16Abi",          "NopAbi",      1, "BBBBBHB", {.enable_judg = 0}},
    {"capj",            "CapjAbi",            "CapAbi",      1, "iBBBB",   {.enable_judg = 1}},
    {"capij",           "CapijAbi",           "CapiAbi",     1, "HHHBB",   {.enable_judg = 1}},
    {"pth",             "PthAbi",             "NopAbi",      2, "IHBB"},
    {"prot",            "ProtAbi",            "NopAbi",      2, "iHBB"},
    // frames and immediate playback
    {"fms",             "FmsAbi",             "NopAbi",      1, "iBBBB", {.op_id = 0x41}},
    {"fmsi",            "FmsiAbi",            "NopAbi",      2, "IHBB",  {.op_id = 0x40}},
    {"fma",             "FmaAbi",             "FmsAbi",      1, "iBBBB", {.op_id = 0x43}},
    {"fmai",            "FmaiAbi",            "FmsiAbi",     2, "IHBB",  {.op_id = 0x42}},
    {"ply",             "PlyAbi",             "NopAbi",      1, "iBBBB"},
    {"plyi",            "PlyiAbi",            "NopAbi",      2, "IBBBB", {.op_id = 0x45}},
    {"plyic",           "PlyicAbi",           "PlyiAbi",     2, "IBBBB", {.op_id = 0x46}},
    // DDR playback
    {"plyiddr",         "PlyiDDRAbi",         "NopAbi",      2, "IHBB",  {.op_id = 0x4A}},
    {"lodiddr",         "LodiDDRAbi",         "PlyiDDRAbi",  2, "IHBB",  {.op_id = 0x4A}, restates_words | restates_format},
    {"frst",            "FrstAbi",            "NopAbi",      1, "iBBBB"},
    {"drst",            "DrstAbi",            "NopAbi",      1, "IBBBB"},
    // counters and pulse counting
    {"cten",            "CtenAbi",            "NopAbi",      1, "IBBBB"},
    {"ctdis",           "CtdisAbi",           "NopAbi",      1, "IBBBB"},
    {"ctsto",           "CtstoAbi",           "NopAbi",      1, "IBBBB"},
    {"clrpulse",        "ClrPulseAbi",        "NopAbi",      1, "BIHB"},
    {"rdriedge",        "RdRiEdgeAbi",        "NopAbi",      1, "BIHB"},
    {"rdpulsecnt",      "RdPulseCntAbi",      "NopAbi",      1, "BIHB"},
    {"slcpulsecntchnl", "SlcPulseCntChnlAbi", "NopAbi",      1, "BIHB"},
    {"slctrigsrc",      "SlcTrigSrcAbi",      "NopAbi",      1, "BBIBB"},
};
// clang-format on
#pragma GCC diagnostic pop

inline constexpr std::size_t instruction_count = sizeof instruction_set / sizeof instruction_set[0];
static_assert(instruction_count == 98);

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
