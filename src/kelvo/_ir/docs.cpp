// One line per class of the module, saying what it is in the tool chain's
// terms; help() and __doc__ show it, and each constructor's __init__ too.
// The classes are listed in catalogue order.
#include "ir.hpp"

#include <string_view>
#include <utility>

namespace ir {

namespace {

// Maps a class name to its sentence, both as string literals, so a lookup needs no allocation and
// no set-up at load time. Names are compared with case: IRAdd and IRADD are different classes with
// entries of their own. The texts are written by hand and nothing here ties them to the code that
// prints an instruction; when a mnemonic or operand changes, as in the "ctsto " text of
// IRMov2Debug, the entry has to be changed with it. Long sentences are adjacent literals that the
// compiler joins, so the space before a closing quote counts.
constexpr std::pair<std::string_view, const char*> class_docs[] = {
    {"AssemblyError",
     "Raised by an IR object that cannot be put into program text (an envelope or a capture the hardware cannot "
     "take)."},
    {"GenTagMixin", "Source of IR tags: ten lower-case hexadecimal characters, new on every read of generate_tag."},
    {"K12MAPPING",
     "The trigger-channel names: DIR maps each name to its channel number (1 is bit 0 of a trigger mask)."},
    {"COUNT_MAP", "The pulse-counter channel names: DIR maps each name to its counter number."},
    {"IRBase",
     "Abstract base of every IR object: tag, line, kernel, real_wait_time and index_map, and the text protocol "
     "(str(ir) is the instruction line)."},
    {"PreIR",
     "Timing category of set-up instructions, which the ordering rules move ahead of every timed instruction."},
    {"UnfixIR", "Timing category of a timing-block head: the instructions after it go into its ir_sub."},
    {"FixIR",
     "Timing category of fixed-length actions, each followed by fill (no-operations and delays) for its "
     "real_wait_time."},
    {"LoadDDRIR", "Timing category of DDR plays: wait_trig, b_width and mode, which the DDR rule sets."},
    {"OverlapIR",
     "Timing category of instructions issued while a fixed-length action runs, followed by no-operations for their "
     "real_wait_time."},
    {"HalfPreIR", "Timing category of instructions never reordered in a run: overhead 1 and an assignable wait_time."},
    {"FakeIR", "Timing category of markers that emit no instruction of their own."},
    {"SimulationIR",
     "Timing category of instructions the timing simulator models: sim_ir_type, duration and sim_data."},
    {"ReconstitutionIR", "Timing category of instructions followed by no-operations for their wait_time."},
    {"JumpImmIR",
     "Timing category of jumps to an IR object: target, and cmd_idx resolved through the kernel's instr_target_map."},
    {"IRFrame", "Set-up of one frame (oscillator) with its frequency and phase: \"fmsi\"."},
    {"IRArbWaveform", "Data object: a named waveform for the DDR store, collected by the translator."},
    {"IREnvelope",
     "Data object: the samples of one envelope (I and Q, scaled by amp), collected into the envelope table."},
    {"IRNop", "The no-operation: \"nop\", one clock cycle."},
    {"IRProt", "Rotation factor of a set of frequency slots on the input side: \"prot\"."},
    {"IRPth", "Threshold of a set of frequency slots on the input side: \"pth\"."},
    {"IRDemodule", "Data object: the demodulation table of the kernel, collected by the translator."},
    {"IRWaveform", "Data object: the waveform table of the kernel, collected by the translator."},
    {"IRFreqlist", "Data object: the frequency-list table of the kernel, collected by the translator."},
    {"IRWaitTrig", "Wait for a trigger, \"wtg\"; heads the wait-for-trigger block that follows it."},
    {"IRJumpImmediate", "Jump to a literal word address: \"jali $<address>\"; heads a timing block."},
    {"IRJumpImmTiming", "Jump to an IR object, resolved through the kernel's instr_target_map: \"jali $<address>\"."},
    {"IRTimingPlaceholder", "Marker that heads a timing block and emits no instruction."},
    {"IRJumpConditional", "Jump to a marker when a register equals a constant: \"beqi\" (\"jeqi\" with intra_enable)."},
    {"IRJumpConditionalNeq", "Jump to a marker when a register differs from a constant: \"bneqi\"."},
    {"IRJumpConditionalLt", "Conditional jump on less-than; it writes no text."},
    {"IRJumpConditionalGt", "Jump to a marker on the greater-than comparison: \"blti\"."},
    {"IRJumpConditionalLte", "Conditional jump on less-or-equal; it writes no text."},
    {"IRJumpConditionalGte", "Conditional jump on greater-or-equal; it writes no text."},
    {"IRJumpInside", "Jump to the marker it holds, resolved through the object's index_map: \"jali $<address>\"."},
    {"IRLoadDDRImm", "Load the first page of a DDR waveform ahead of its play: \"lodiddr\"."},
    {"IRPlayDDRImm", "Play a waveform from the DDR store, page by page: \"plyiddr\"."},
    {"IRPlayImm", "Play a placed envelope on a frame with amplitude, bias, frequency and phase: \"plyi\"."},
    {"IRPlayContinue", "Play that continues the envelope before it on a frame: \"plyi\"."},
    {"IRPlaycImm", "Play of a placed envelope in the \"plyic\" form."},
    {"IRCapture",
     "One acquisition on the AD side on frequency slots 0 to 7, with acquisition, delay and play windows in seconds: "
     "\"capi\"."},
    {"IRWait",
     "A wait of `width` seconds; it prints nothing, the ordering rules fill it with delays and no-operations."},
    {"IRWaitPoints",
     "A wait of `points` samples of the target channel; it prints nothing, the ordering rules fill it."},
    {"IRDelay", "A delay of `width` seconds that the sequencer runs: \"witi <cycles>\"."},
    {"IRFrameAdd", "Frequency and phase update of a set of frames: \"Fmai\"."},
    {"IRFrameRst", "Reset of the frames: \"drst\"."},
    {"IRAdd", "Register addition kept for reconstitution; it writes no instruction and costs 2 cycles."},
    {"IRMov", "Initial value of a declared register: \"movi %A<register> <value>\" (set-up, moved ahead)."},
    {"IRMovReassign", "Assignment of a value to a register in the kernel body: \"movi %A<register> <value>\"."},
    {"IRNsw", "Store a register to the feedback output: \"nsw %A<register>\"."},
    {"IRNlw", "Load feedback into a register: \"nlw %A<feedback_rd_chnl>\"."},
    {"IRJmov", "Move a register into the jump register: \"jmov %A<register>\"."},
    {"IRCtrdprotocol", "Read a pulse counter into a register, protocol read-out: \"ctrd %A<register> 1\"."},
    {"IRWaitDDR", "The fixed-length DDR wait after every DDR play: \"wnt\"."},
    {"IRLoadEvent", "Load an event register: \"elw %A<register>\"."},
    {"IRClearEvent", "Clear an event: \"eclr <event>\"."},
    {"IRJumpEvent", "Jump to an IR object when a register holds an event: \"beqi %A<register> <event> $<address>\"."},
    {"IRNativeLoop", "Hardware loop of `count` passes back to `target`: \"lopi <count> $<address>\"."},
    {"IRLoop", "Hardware loop of `count` passes back to `target` (\"lopi\"), with the loop's planned wait_time."},
    {"IRPlaceholder",
     "Jump-target marker: stands for the instruction after it; the translator hands its tag on and removes it."},
    {"IRJumpImmNormal", "Jump to a target IR object in the kernel body: \"jali $<address>\"."},
    {"IRTriggerConfigure", "Trigger configuration of named channels with shots, period, offset and width: \"gtsi\"."},
    {"IRTrigger", "Generate triggers on the named channels: \"gtg <mask>\"."},
    {"IRADDIM", "Sum of a register and an immediate into a register: \"addi\"."},
    {"IRADD", "Sum of two registers into a register: \"add\"."},
    {"IRSHBase", "Common base of the register shifts."},
    {"IRSHLI", "Shift a register left by an immediate: \"slli\"."},
    {"IRSHRI", "Shift a register right by an immediate: \"srli\"."},
    {"IRSHR", "Shift a register right by a register: \"srl\"."},
    {"IRSHL", "Shift a register left by a register: \"sll\"."},
    {"IRMatchHeader", "One entry of a match's case table: \"csei <value> $<address>\"."},
    {"IRMatch", "Dispatch of a match on a register through its case table: \"jsw %A<register>\"."},
    {"IRCaseEndJump",
     "Jump from the end of a case body to its marker, resolved through index_map: \"jali $<address>\"."},
    {"IRMov2Debug", "Store a register index for debugging (from kv.send): \"ctsto <index>\"."},
    {"IRStartCount", "Start the named pulse counters: \"cten 0x<mask>\"."},
    {"IRStopCount", "Stop the named pulse counters: \"ctdis 0x<mask>\"."},
    {"IRCtrd", "Read a pulse counter into a register: \"ctrd %A<register> 0\"."},
    {"IRCrCheck", "Read the counter check into a register: \"ctrd %A<register> 2\"."},
    {"IRCtrd8ch", "Read the eight-channel count into a register: \"ctrd %A<register> 3\"."},
    {"IRClrPulse", "Clear the pulse counts: \"clrpulse\"."},
    {"IRRdRiEdge", "Read back the rising edge: \"rdriedge\"."},
    {"IRRdPulseCnt", "Read back the pulse count: \"rdpulsecnt\"."},
    {"IRSlcPulseCntChnl", "Select the counted channel: \"slcpulsecntchnl <counter number>\"."},
    {"IRSlcTrigSrc", "Select trigger sources by counter-channel name, with a mode: \"slctrigsrc <mask> <mode>\"."},
    {"IRDbg", "Show a general register for debugging: \"dbg %A<register>\"."},
};

}  // namespace

// Finds the text by a linear scan that compares the whole name, so "IRCtrd" does not stop at
// IRCtrdprotocol or IRCtrd8ch, and a name with a module prefix matches nothing. The argument is a
// view compared by length and content; it need not end in a zero byte and is not kept after the
// call. The result points at a string literal, which stays valid after the call and must not be
// freed or written to. The function changes no state, so the same name gives the same pointer from
// the table on every call.
const char* class_doc(std::string_view name) {
    // The bindings refer to the table's own pairs, so no entry is copied, and `doc` is returned as
    // the stored pointer, not as a reference to a loop variable. The first match ends the scan: if
    // a name were entered twice, the later text would never be shown and nothing would report it.
    // The order of entries otherwise affects only the number of comparisons; AssemblyError is
    // found at the first one, while IRDbg, the last entry, is reached after all the others have
    // been compared.
    for (const auto& [class_name, doc] : class_docs)
        if (class_name == name) return doc;
    // A name without an entry is no error here: the caller gets a null pointer and has to test it
    // before building a string from it. For example, "kelvo_config" is in the export list but has
    // no text in the table, so it ends here, as does an empty name. A class added without an entry
    // gives the same null, with no message from this function. The reverse also holds: an entry
    // does not publish a class, since IRSHBase, K12MAPPING and COUNT_MAP have texts but are absent
    // from the export list.
    return nullptr;
}

}  // namespace ir
