"""A delay written in a kernel lasts its width: the instructions around it
start as far apart as around a wait of the same width, read from the
assembled program text."""
import pytest

from corvane.kelvo._errors import TimingError

from chain_words import compile_kernel

pytest.importorskip("numpy")  # every test here compiles kernels that use numpy

LONGEST = 2**31 - 1  # the largest count of one witi

HEAD = """\
def k(amp: kv.Var):
    r: kv.Reg = 0
    lo: kv.Frame = kv.frame(4.5e9, 0.0, 1)
    pulse: kv.Envelope = kv.ins_envelope(np.hanning(1024))
"""
PLAY = "kv.play(lo, pulse, amp)"


def program(body, pause):
    """The kernel with PAUSE in its body replaced by `pause`, assembled."""
    source = HEAD + "".join(f"    {line.replace('PAUSE', pause)}\n" for line in body)
    return compile_kernel(source, [0.5])


def line_cycles(text):
    """Cycles from the start of a fill line to the start of the next one:
    a no-operation takes one, witi n takes n and its own two."""
    mnemonic, *operands = text.split()
    assert mnemonic in ("nop", "witi"), f"{text!r} between the two instructions"
    return 1 if mnemonic == "nop" else int(operands[0]) + 2


def instructions(chain):
    """The lines that assembled to words, in program order."""
    return [line for line in chain.lines if line.words]


def cycles_to(lines, start, second):
    """Cycles from the start of lines[start] to the start of the first line
    after it that begins with `second`, all lines between being fill."""
    end = next(i for i in range(start + 1, len(lines)) if lines[i].text.startswith(second))
    return sum(line_cycles(line.text) for line in lines[start + 1:end])


def cycles_between(chain, first, second, issue):
    """Start of the first line beginning with `second` after the first line
    beginning with `first`, less the start of that one; `issue` is the
    cycles the first line takes itself (its instruction's overhead, or a
    block head's irhead: the rest of a head's overhead is fill)."""
    lines = instructions(chain)
    start = next(i for i, line in enumerate(lines) if line.text.startswith(first))
    return issue + cycles_to(lines, start, second)


def cycles_from_target(chain, jump, second):
    """Cycles from the first word the jump `jump` lands on (fill, here) to
    the start of the first line beginning with `second` after it."""
    (target,) = [target for line, target in chain.jumps() if line.text.startswith(jump)]
    lines = instructions(chain)
    start = lines.index(chain.line_at(target))
    return line_cycles(lines[start].text) + cycles_to(lines, start, second)


# body, the instruction before the pause, the one after it, and the issue
# cycles of the first
STRAIGHT = {
    "after a play": ([PLAY, "PAUSE", PLAY], "plyi", "plyi", 2),
    "after a capture": (["kv.capture([0], 1e-6, 0, 1e-6)", "PAUSE", PLAY], "capi", "plyi", 1),
    "after a trigger": (["kv.trigger('S2')", "PAUSE", PLAY], "gtg", "plyi", 1),
    "after a register move": (["r = 5", "PAUSE", PLAY], "movi %A0 5", "plyi", 1),
    "after a register sum": (["r = r + 2", "PAUSE", PLAY], "addi", "plyi", 1),
    "before a frame reset": ([PLAY, "PAUSE", "kv.frame_reset()"], "plyi", "drst", 2),
    "at the start of a trigger block": (["kv.wait_trigger()", "PAUSE", PLAY], "wtg", "plyi", 1),
    # a loop's condition falls through into its body
    "at the start of a loop body": (["while r != 3:", "    PAUSE", f"    {PLAY}", "    r = r + 1", PLAY], "beqi",
                                    "plyi", 1),
    "at the end of a loop body": (["while r != 3:", "    r = r + 1", "    PAUSE", PLAY], "addi", "jali", 1),
    "at the end of an if": (["if r == 0:", f"    {PLAY}", "    PAUSE", PLAY], "plyi", "plyi", 2),
}


@pytest.mark.parametrize("width", [4e-7, 1.2e-8, 1e-5])
@pytest.mark.parametrize("context", list(STRAIGHT))
def test_a_delay_takes_the_time_of_a_wait_of_its_width(context, width):
    body, first, second, issue = STRAIGHT[context]

    def timing(pause):
        # a wait too short for the reset after it is refused by the checkers,
        # and so is the delay of its width, with the same text
        try:
            chain = program(body, pause)
        except TimingError as error:
            return str(error)
        return cycles_between(chain, first, second, issue)

    assert timing(f"kv.delay({width})") == timing(f"kv.wait({width})")


def test_a_play_a_delay_of_400_ns_and_a_play_start_132_cycles_apart():
    # the play keeps its 34 cycles; the 100 cycles of the delay end as the
    # second play has issued (2 cycles)
    chain = program([PLAY, "PAUSE", PLAY], "kv.delay(4e-7)")
    assert cycles_between(chain, "plyi", "plyi", 2) == 34 + 100 - 2


def test_a_delay_first_in_an_if_takes_the_time_of_a_wait():
    # the branch lands on the if's body; from there to its play
    body = ["if r == 0:", "    PAUSE", f"    {PLAY}", PLAY]
    delayed, waited = program(body, "kv.delay(4e-7)"), program(body, "kv.wait(4e-7)")
    assert cycles_from_target(delayed, "beqi", "plyi") == cycles_from_target(waited, "beqi", "plyi") >= 100 - 2


@pytest.mark.parametrize("seconds", [10.0, 3 * LONGEST * 4e-9 + 1e-6])
def test_a_delay_longer_than_one_witi_count_assembles_and_takes_the_time_of_a_wait(seconds):
    delayed = program([PLAY, "PAUSE", PLAY], f"kv.delay({seconds!r})")
    waited = program([PLAY, "PAUSE", PLAY], f"kv.wait({seconds!r})")
    cycles = round(seconds / 4e-9)
    assert cycles_between(delayed, "plyi", "plyi", 2) == cycles_between(waited, "plyi", "plyi", 2) == 34 + cycles - 2
    counts = [int(line.text.split()[1]) for line in delayed.lines if line.text.startswith("witi")]
    assert max(counts) == LONGEST


def test_between_ddr_plays_a_delay_hands_its_width_to_the_next_play_as_a_wait_does():
    # a DDR program runs its plays back to back: the time between two
    # is the second one's delay operand (in ns, with mode bit 2)
    def plays(pause):
        source = ("def k():\n    wave: kv.ArbWave = kv.arb_wave('chirp', np.linspace(-1, 1, 256))\n"
                  f"    kv.play_ddr(wave)\n    {pause}\n    kv.play_ddr(wave)\n")
        chain = compile_kernel(source, [], {"da_srate": 4e9})
        return [line.text for line in chain.lines if line.text.startswith("plyiddr")]

    assert plays("kv.delay(1e-6)") == plays("kv.wait(1e-6)") == ["plyiddr 0, 512, 1, 0, 0, 0, 0",
                                                                "plyiddr 0, 512, 1, 1000, 2, 0, 0"]
