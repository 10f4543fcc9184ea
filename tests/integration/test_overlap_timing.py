"""Register statements, frame steps and triggers run within the time before
them: the plays, captures and triggers around them keep the times the
source says, read from the assembled program text; where the source leaves
too little time, they come as soon as the source order allows."""
import pytest

from chain_words import compile_kernel
from kernel_property import EFFECT, cost_of

pytest.importorskip("numpy")  # every test here compiles kernels that use numpy

HEAD = """\
def k():
    r0: kv.Reg = 0
    r1: kv.Reg = 1
    r2: kv.Reg = 2
    lo: kv.Frame = kv.frame(4.5e9, 0.0, 1)
    pulse: kv.Envelope = kv.ins_envelope(np.hanning(256))
"""
PLAY = "kv.play(lo, pulse, 0.5)"  # 8 cycles of envelope
CAPTURE = "kv.capture([0, 1], 6.4e-08, 0.0, 0.0)"  # 16 cycles
STEP = "kv.frame_add(lo, 1e6, 0.1)"


def effect_gaps(body):
    """Cycles from each play, capture or trigger taking effect to the next
    one, interpreting the program text with each instruction's cost."""
    chain = compile_kernel(HEAD + "".join(f"    {line}\n" for line in body), [])
    start, effects = 0, []
    for line in chain.lines:
        if not line.text:
            continue
        mnemonic = line.text.split()[0]
        if mnemonic in EFFECT:
            effects.append(start + EFFECT[mnemonic])
        cost = cost_of(line.text)
        start += cost if cost is not None else 1
    return [later - earlier for earlier, later in zip(effects, effects[1:])]


@pytest.mark.parametrize("body, gaps", [
    # the move issues within the wait, so the play starts 8 + 10 cycles after the first
    ([PLAY, "kv.wait(4e-8)", "r0 = 1", PLAY], [18]),
    ([PLAY, "kv.wait(4e-7)", "r0 = 1", "r0 = r0 + 1", CAPTURE], [108]),
    ([PLAY, "kv.wait(30.0)", "r0 = 1", PLAY], [8 + 7_500_000_000]),  # a wait of several delays
    # the trigger fires where the play ends, and the play after the move with it
    ([PLAY, "kv.trigger('S2')", "r0 = 1", PLAY], [8, 0]),
    # a run of several, with a frame step and a sum that keep their places
    ([PLAY, "kv.wait(1.2e-7)", "r0 = 1", "r1 = 2", STEP, "r2 = r0 + r1", "r1 = 5", PLAY], [38]),
    ([CAPTURE, "r0 = 3", "r1 = r1 << 2", "r2 = 7", STEP, "r0 += 1", PLAY], [16]),
    # the same inside a timing block, whose runs the rule also sorts
    (["if r0 == 0:", f"    {PLAY}", "    kv.wait(1e-7)", "    r1 = 3", f"    {STEP}", "    r2 = 1", f"    {PLAY}"],
     [33]),
    (["while r0 != 3:", f"    {PLAY}", "    r1 = 3", "    kv.trigger('S3')", "    r2 = 1", f"    {PLAY}",
      "    r0 = r0 + 1"], [8, 0]),
])
def test_overlapping_statements_keep_the_times_around_them(body, gaps):
    assert effect_gaps(body) == gaps


@pytest.mark.parametrize("body, gaps", [
    # three moves need 5 cycles before the play, a wait of 2 leaves 2: the play comes 3 late
    ([PLAY, "kv.wait(8e-9)", "r0 = 1", "r1 = 2", "r2 = 3", PLAY], [13]),
    # two triggers cannot fire in one cycle: the second fires one later, the play with it
    ([PLAY, "kv.trigger('S2')", "kv.trigger('S3')", PLAY], [8, 1, 0]),
    # a frame step after a trigger is done 4 cycles after it fires, the capture then
    ([PLAY, "kv.trigger('S2')", STEP, CAPTURE], [8, 4]),
    # the second trigger is late, so the frame steps need only be done by then: the first trigger keeps its time
    ([PLAY, STEP, STEP, "kv.trigger('S2')", "kv.trigger('S3')", CAPTURE], [8, 1, 0]),
    # the frame step makes the wait start late: the trigger written with it comes with it, late at one place
    ([PLAY, "kv.trigger('S2')", STEP, "kv.trigger('S3')", "kv.wait(4e-8)", CAPTURE], [8, 4, 10]),
])
def test_where_the_source_leaves_too_little_time_they_come_as_soon_as_its_order_allows(body, gaps):
    assert effect_gaps(body) == gaps
