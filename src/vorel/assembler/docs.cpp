// One line per class of the module, saying what it is; help() and __doc__
// show it. The instruction classes are listed in registry order, each with
// its mnemonic and operand names as a program line writes them.
#include "assembler.hpp"

#include <string_view>
#include <utility>

namespace vorel::assembler {

namespace {

// Each key must equal the class_name of an instruction-set row exactly, capitals included, as in
// "PlyiDDRAbi". The order serves readers only, since the look-up goes by name. A text split over
// two literals is joined by the compiler with nothing in between, so the first part has to end in
// its own blank, as "(two " does before "words)". Some entries lean on others or quote table
// values: "bnqi" refers to "bneqi", "lopd" names loop_reg 1, and several give a word count.
// Changing such an instruction in the table means changing its text here too.
constexpr std::pair<std::string_view, const char*> class_docs[] = {
    {"BaseAbi",
     "Base of every instruction class: one program line's operands, resolved and packed into 64-bit little-endian "
     "instruction words."},
    {"CommentFlag", "A comment line of a program: it emits no word."},
    {"SectionFlag", "A label line of a program: it names the address of the next instruction and emits no word."},
    {"NopAbi", "\"nop\": no operation for one clock cycle; the base of every encoder."},
    {"StopAbi", "\"stop\": end of the program."},
    {"MovAbi", "\"mov target, src\": copy register src into register target."},
    {"MoviAbi", "\"movi target, src\": set register target to the immediate value src."},
    {"DbgAbi", "\"dbg target\": show a register on the debug output."},
    {"SwiAbi", "\"swi value, offset\": store an immediate value at a data-cache address."},
    {"SwAbi", "\"sw target, offset\": store a register at a data-cache address."},
    {"LwAbi", "\"lw target, offset\": load a register from a data-cache address."},
    {"AddAbi", "\"add target, src_a, src_b\": target = src_a + src_b."},
    {"AddiAbi", "\"addi target, src, value\": target = src + value."},
    {"SubAbi", "\"sub target, src_a, src_b\": target = src_a - src_b."},
    {"SubiAbi", "\"subi target, src, value\": target = src - value."},
    {"MulAbi", "\"mul target, src_a, src_b\": target = src_a * src_b."},
    {"MuliAbi", "\"muli target, src, value\": target = src * value."},
    {"SllAbi", "\"sll target, src_a, src_b\": target = src_a shifted left by src_b."},
    {"SlliAbi", "\"slli target, src, value\": target = src shifted left by value."},
    {"SrlAbi", "\"srl target, src_a, src_b\": target = src_a shifted right by src_b."},
    {"SrliAbi", "\"srli target, src, value\": target = src shifted right by value."},
    {"NotAbi", "\"not target, src\": target = the bitwise complement of src."},
    {"AndAbi", "\"and target, src_a, src_b\": bitwise and of two registers."},
    {"AndiAbi", "\"andi target, src, value\": bitwise and of a register and an immediate."},
    {"OrAbi", "\"or target, src_a, src_b\": bitwise or of two registers."},
    {"OriAbi", "\"ori target, src, value\": bitwise or of a register and an immediate."},
    {"XorAbi", "\"xor target, src_a, src_b\": bitwise exclusive or of two registers."},
    {"XoriAbi", "\"xori target, src, value\": bitwise exclusive or of a register and an immediate."},
    {"EqAbi", "\"eq target, src_a, src_b\": target = 1 where the two registers are equal."},
    {"EqiAbi", "\"eqi target, src, value\": target = 1 where the register equals the immediate."},
    {"SltuAbi", "\"sltu target, src_a, src_b\": target = 1 where src_a < src_b, unsigned."},
    {"SltiuAbi", "\"sltiu target, src, value\": target = 1 where src < value, unsigned."},
    {"JalAbi", "\"jal reg\": jump to the address a register holds."},
    {"JaliAbi", "\"jali addr\": jump to a label or \"$N\" address."},
    {"JrAbi", "\"jr reg\": jump to the address a register holds (three words)."},
    {"JAbi", "\"j addr\": jump to a label or \"$N\" address (three words)."},
    {"BltAbi", "\"blt reg_a, reg_b, reg_c\": branch on less-than between registers."},
    {"BltiAbi", "\"blti reg_a, imm, addr\": branch to addr on the less-than comparison with an immediate."},
    {"BeqAbi", "\"beq reg_a, reg_b, reg_c\": branch on equality between registers."},
    {"BeqiAbi", "\"beqi reg_a, imm, addr\": branch to addr when the register equals the immediate."},
    {"BneqiAbi", "\"bneqi reg_a, imm, addr\": branch to addr when the register differs from the immediate."},
    {"BnqiAbi", "\"bnqi reg_a, imm, addr\": the same as \"bneqi\"."},
    {"JeqAbi", "\"jeq reg, addr_reg\": jump on equality to the address a register holds."},
    {"JeqiAbi", "\"jeqi value, addr\": jump to addr when the comparison that value encodes holds."},
    {"JjAbi", "\"jj reg, addr_reg\": \"jeq\" in three words."},
    {"JjiAbi", "\"jji addr\": jump to a label or \"$N\" address (three words)."},
    {"CseAbi", "\"cse\": registered; every line is refused (use \"csei\")."},
    {"CseiAbi", "\"csei value, addr\": one case-table entry: value jumps to addr."},
    {"JswAbi", "\"jsw reg\": dispatch through the case table on a register."},
    {"WtgAbi", "\"wtg\": wait for a trigger."},
    {"GtsiAbi", "\"gtsi ch_choose, shot_num, period, delay, trig_width\": trigger configuration (two words)."},
    {"GtgAbi", "\"gtg ch_choose\": generate triggers on the channels of a mask."},
    {"WitAbi", "\"wit\": a delay of one clock cycle."},
    {"WitiAbi", "\"witi num\": a delay of num clock cycles."},
    {"WntAbi", "\"wnt\": wait for the DDR waveform store."},
    {"LopAbi", "\"lop threshold, addr\": loop back to addr, counted by registers."},
    {"LopiAbi", "\"lopi value, addr\": loop back to addr value times."},
    {"LopdAbi", "\"lopd threshold, addr\": \"lop\" with loop_reg 1."},
    {"LopidAbi", "\"lopid value, addr\": \"lopi\" with loop_reg 1."},
    {"LoptAbi", "\"lopt threshold, addr\": \"lop\" with loop_reg 2."},
    {"LopitAbi", "\"lopit value, addr\": \"lopi\" with loop_reg 2."},
    {"LopqAbi", "\"lopq threshold, addr\": \"lop\" with loop_reg 3."},
    {"LopiqAbi", "\"lopiq value, addr\": \"lopi\" with loop_reg 3."},
    {"JmovAbi", "\"jmov target\": move a register into the jump register."},
    {"ElwAbi", "\"elw target\": load the events into a register."},
    {"EclrAbi", "\"eclr mask\": clear the events of a mask."},
    {"NlwAbi", "\"nlw target\": load feedback into a register."},
    {"CtrdAbi", "\"ctrd reg, value\": read a counter into a register; value selects the read-out."},
    {"CtmovAbi", "\"ctmov reg, value\": counter move into a register."},
    {"NswAbi", "\"nsw src\": store a register to the feedback output."},
    {"WjrAbi", "\"wjr\": wait for the jump register."},
    {"CapSetAbi", "\"caps mode, reg\": capture set-up; the header lines of every program."},
    {"CapAbi", "\"cap chnl, mode\": capture on the channels of a mask."},
    {"CapiAbi", "\"capi chnl, delay, cap_len, ply_len, mode\": immediate capture with its windows in clock cycles."},
    {"Capi16Abi", "\"capi16 chnl, delay, cap_len, ply_len, mode\": immediate capture in the 16-channel layout."},
    {"CapjAbi", "\"capj chnl, mode\": \"cap\" with judgement."},
    {"CapijAbi", "\"capij chnl, delay, cap_len, ply_len, mode\": \"capi\" with judgement."},
    {"PthAbi", "\"pth chnl, threshold\": threshold of the frequency slots of a mask (two words)."},
    {"ProtAbi", "\"prot chnl, rot_i, rot_q\": rotation factor of the frequency slots of a mask (two words)."},
    {"FmsAbi", "\"fms\": registered; every line is refused (use \"fmsi\")."},
    {"FmsiAbi", "\"fmsi dds_id, freq, phase\": set up the frames of a mask (two words)."},
    {"FmaAbi", "\"fma\": registered; every line is refused (use \"fmai\")."},
    {"FmaiAbi", "\"fmai dds_id, freq, phase\": update frequency and phase of the frames of a mask (two words)."},
    {"PlyAbi", "\"ply\": registered; every line is refused (use \"plyi\")."},
    {"PlyiAbi",
     "\"plyi frame, addr, length, amp, bias, freq, phase\": immediate play of a placed envelope on a frame (two "
     "words)."},
    {"PlyicAbi",
     "\"plyic frame, addr, length, amp, bias, freq, phase\": the \"plyic\" form of the immediate play (two words)."},
    {"PlyiDDRAbi",
     "\"plyiddr addr, last_page, times, delay, mode, fifo, has_load\": play a waveform from the DDR store (two "
     "words)."},
    {"LodiDDRAbi", "\"lodiddr addr, last_page, times, fifo\": load a DDR waveform ahead of its play (two words)."},
    {"FrstAbi", "\"frst\": frame reset."},
    {"DrstAbi", "\"drst\": reset of the frames the kernel tool chain writes."},
    {"CtenAbi", "\"cten chnl\": start the counters whose bits are set in the mask."},
    {"CtdisAbi", "\"ctdis chnl\": stop the counters whose bits are set in the mask."},
    {"CtstoAbi", "\"ctsto value\": move to the debug output."},
    {"ClrPulseAbi", "\"clrpulse\": clear the pulse counts."},
    {"RdRiEdgeAbi", "\"rdriedge\": read the rising edges."},
    {"RdPulseCntAbi", "\"rdpulsecnt\": read the pulse count."},
    {"SlcPulseCntChnlAbi", "\"slcpulsecntchnl chnl\": select the pulse-count channel (a decimal integer)."},
    {"SlcTrigSrcAbi", "\"slctrigsrc src, mode\": select the trigger sources (decimal integers)."},
};

}  // namespace

// The result points at a string literal, so it stays valid for the whole run and must not be
// freed. That lets define_instruction_classes put it into a class definition without copying it.
// The name is only read during the call and need not outlive it, nor be null-terminated, because
// the comparison uses the view's length. Abi and AsmSyntaxError have no entry in the table, so
// asking for either gives NULL.
const char* class_doc(std::string_view name) {
    // Compares whole names, so "MovAbi" does not stop at "MoviAbi" or the reverse; for "MovAbi"
    // the scan passes five entries and returns the text of the sixth. The first match wins, which
    // means a second entry under the same name would have no effect. The binding is by reference
    // and copies no pair. A linear scan is enough for its use in classes.cpp, where it runs once
    // per instruction class while the module is being set up, not once per program line.
    for (const auto& [class_name, doc] : class_docs)
        if (class_name == name) return doc;
    // A name without an entry is no error here. The caller stores the NULL as the class's doc
    // without testing it, so a class added to the instruction table but not to this one goes
    // unnoticed at compile time. An empty name ends here as well, since no key is empty.
    return nullptr;
}

}  // namespace vorel::assembler
