"""Whole kernels from source text to machine words: the kernel front end,
the pass driver with the default rules, checkers, optimizers and
translator, and the assembler, as a host chains them."""
import re

import pytest

from corvane.kelvo._errors import PlayError, TimingError
from corvane.kelvo.kernel import KernelParseError

from chain_words import compile_kernel

pytest.importorskip("numpy")  # every test here compiles kernels that use numpy

DECLARED = """\
    r: kv.Reg = 0
    s: kv.Reg = 0
    n: kv.Var = 0
    amps: kv.Var = [1, 2, 3]
    lo: kv.Frame = kv.frame(4.5e9, 0.0, 1)
    pulse: kv.Envelope = kv.ins_envelope(np.hanning(64))
"""


def kernel(body, name="k"):
    return f"def {name}(amp: kv.Var):\n{DECLARED}" + "".join(f"    {line}\n" for line in body)


IF_ELSE = ["r = kv.receive(3)", "if r == 3:", "    s = 11", "else:", "    s = 22", "s = 33"]
WHILE_REGISTER = ["while r != 5:", "    kv.play(lo, pulse, amp)", "    kv.wait(1e-7)", "    r = r + 1", "s = 44"]
WHILE_TRUE = ["while True:", "    s = s + 1", "    if s == 9:", "        break", "s = 55"]
MATCH = ["r = kv.receive(2)", "match r:", "    case 1:", "        s = 61", "    case 2:", "        s = 62", "s = 66"]
NESTED = ["while r != 4:", "    if r == 2:", "        s = 71", "    r = r + 1", "s = 77"]

# Each jump, by the text of its line, and the instruction it must reach
# (padding nops of the target's timing block skipped): the first word of
# the intended instruction.
@pytest.mark.parametrize("body, reaches", [
    (IF_ELSE, [(r"beqi %A0 0x030003", "movi %A1 11"), (r"jali \$\d+$", "movi %A1 33")]),
    (WHILE_REGISTER, [(r"beqi %A0 0x000005", "movi %A1 44"), (r"jali \$\d+$", "beqi %A0 0x000005")]),
    (WHILE_TRUE, [(r"beqi %A1 0x010009", "jali"), (r"jali", None)]),
    (MATCH, [(r"csei 1 ", "movi %A1 61"), (r"csei 2 ", "movi %A1 62"), (r"csei [03] ", "movi %A1 66"),
             (r"jali", "movi %A1 66")]),
    (NESTED, [(r"beqi %A0 0x000004", "movi %A1 77"), (r"beqi %A0 0x000002", "movi %A1 71")]),
], ids=["if-else", "while-register", "while-true-break", "match", "nested"])
def test_every_jump_reaches_the_intended_instruction(body, reaches):
    chain = compile_kernel(kernel(body), [0.5])
    jumps = chain.jumps()
    closing = jumps.pop()  # the program ends by jumping back to its start
    assert closing[0].text == "jali $0" and chain.landing(closing[1]) is chain.landing(3)
    seen = set()
    for pattern, expected in reaches:
        matching = [(line, target) for line, target in jumps if re.match(pattern, line.text)]
        assert matching, f"no jump {pattern}"
        for line, target in matching:
            seen.add(id(line))
            if expected is not None:
                assert chain.landing(target).text.startswith(expected), (line.text, chain.landing(target).text)
    # jumps no row names (the loop-back of while True) reach an instruction too
    for line, target in jumps:
        chain.landing(target)
    assert seen, "the table names no jump"


def test_endless_loop_breaks_to_the_statement_after_it_and_loops_back_to_its_body():
    chain = compile_kernel(kernel(WHILE_TRUE), [0.5])
    targets = {chain.landing(target).text for line, target in chain.jumps() if line.text.startswith("jali")}
    assert {"movi %A1 55", "addi %A1 %A1 1"} <= targets


@pytest.mark.parametrize("body, params, expected", [
    # compile-time for: unrolled, one add per element, no jump
    (["for n in amps:", "    r = r + n", "    kv.wait(1e-7 * n)"], None,
     ["addi %A0 %A0 1", "witi ", "addi %A0 %A0 2", "witi ", "addi %A0 %A0 3", "witi "]),
    # triggers, plays, captures and frames
    (["trig: kv.TrgConf = kv.trigger_config(0, 1e-7, 1, 1e-6, ['S2', 'FS1'])", "kv.wait_trigger()",
      "kv.trigger('S2')", "kv.play(lo, pulse, amp)", "kv.wait(1e-7)", "kv.capture([0, 1], 1e-6, 0, 1e-6)",
      "kv.wait(1e-6)"], None,
     ["fmsi 0b00000000000000000000000000000010 2415919104 0", "gtsi ", "wtg", "gtg 0x000000001",
      "plyi 1 0 2 16383 0 0 0", "capi 0b00000011 250 0 250 0b0100"]),
    # a DDR play: its clock needs a DA rate that makes a whole delay unit
    (["wave: kv.ArbWave = kv.arb_wave('chirp', np.linspace(-1, 1, 256))", "kv.play_ddr(wave)", "kv.wait(1e-6)"],
     {"da_srate": 4e9}, ["plyiddr "]),
], ids=["compile-time-for", "trigger-play-capture-frame", "ddr-play"])
def test_kernel_lines_assemble_to_their_words(body, params, expected):
    chain = compile_kernel(kernel(body), [0.5], params)
    texts = [line.text for line in chain.lines]
    position = 0
    for start in expected:  # in program order
        position = next(i for i in range(position, len(texts)) if texts[i].startswith(start)) + 1
    for line in chain.lines:
        if line.text:
            assert line.words, f"{line.text!r} made no word"
    for line, target in chain.jumps():
        chain.landing(target)


def test_two_word_instructions_move_every_later_address_on():
    chain = compile_kernel(kernel(["kv.play(lo, pulse, amp)", "kv.wait(1e-7)", "if r == 1:", "    s = 5", "s = 6"]), [0.5])
    play = next(line for line in chain.lines if line.text.startswith("plyi"))
    assert len(play.words) == 2 and play.words[1] >> 56 == 0xC0
    (branch, target), = [(line, target) for line, target in chain.jumps() if line.text.startswith("beqi")]
    assert branch.address > play.address and chain.landing(target).text == "movi %A1 5"


AMPLITUDE_TEXT = ('in kernel loud, line 9, "kv.play(lo, pulse, 1.5)":\n'
                  "[error 0x1000]-PlayError Play-Wave has a playback amplitude of more than 1")


def test_amplitude_above_range_is_reported_at_its_source_line():
    with pytest.raises(PlayError) as info:
        compile_kernel(kernel(["kv.wait(1e-7)", "kv.play(lo, pulse, 1.5)", "kv.wait(1e-7)"], name="loud"), [0.5])
    assert str(info.value) == AMPLITUDE_TEXT


def test_the_first_checkers_error_is_the_one_raised():
    # a play out of range (PlyChecker) that a frame reset follows before
    # the play has ended (OverlapChecker, earlier in the default list): the
    # overlap is raised, at the reset, although the play stands first
    body = ["kv.play(lo, pulse, 1.5)", "kv.frame_reset()"]
    with pytest.raises(TimingError) as info:
        compile_kernel(kernel(body, name="both"), [0.5])
    assert str(info.value) == ('in kernel both, line 9, "kv.frame_reset()":\n'
                               "[error 0x1000]-TimingError Instructions can not arrange")
    assert not isinstance(info.value, PlayError)
    with pytest.raises(PlayError):  # the play alone fails its own check
        compile_kernel(kernel(body[:1], name="both"), [0.5])


def test_a_front_end_error_names_the_kernel_line_and_segment():
    with pytest.raises(KernelParseError) as info:
        compile_kernel(kernel(["s = s - r"], name="bad"))
    assert str(info.value) == 'in kernel bad, line 8, "s = s - r":\nUnallowed exp declaration'


@pytest.mark.parametrize("enabled", [True, False])
@pytest.mark.parametrize("body", [["s = 1"], ["kv.play(lo, pulse, 1.5)"], ["s = s - r"]], ids=["ok", "checker", "front"])
def test_the_collector_is_left_as_the_host_had_it(enabled, body):
    import gc
    was = gc.isenabled()
    try:
        gc.enable() if enabled else gc.disable()
        try:
            compile_kernel(kernel(body), [0.5])
        except (PlayError, KernelParseError):
            pass
        assert gc.isenabled() is enabled
    finally:
        gc.enable() if was else gc.disable()


# Arguments the later stages could not use are refused at the call's line:
# the fuzzer found each of these failing first in a rule, the translator or
# the assembler, with a message that named no kernel line.
@pytest.mark.parametrize("call, detail", [
    ("kv.load_ddr(3)", "load_ddr() needs a DDR waveform (kv.arb_wave(...)), not int"),
    ("kv.play_ddr(pulse)", "play_ddr() needs a DDR waveform (kv.arb_wave(...)), not IREnvelope"),
    ("kv.ins_envelope(0)", "ins_envelope() needs a sequence of samples, not one int"),
    ("kv.play(3.5, pulse, amp)", "a play needs a frame (kv.frame(...)) or a frame number, not float"),
    ("kv.frame(4.5e9, 0.0, 2**32)", "frame() needs a frame number from 0 to 31, not 4294967296"),
    ("kv.frame(4.5e9, 0.0, 1.0)", "frame() needs a frame number from 0 to 31, not 1.0"),
])
def test_unusable_built_in_arguments_are_refused_at_their_line(call, detail):
    with pytest.raises(KernelParseError) as info:
        compile_kernel(kernel([call, "kv.wait(1e-7)"], name="odd"), [0.5])
    assert str(info.value) == f'in kernel odd, line 8, "{call}":\nFunction Parse Error, {detail}'
