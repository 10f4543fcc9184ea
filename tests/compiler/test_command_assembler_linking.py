"""Linking a drive channel's queue into its drive queue and the probe mirror:
the worked example record by record, reference resolution, channel delays,
drive and probe kept in step, and the captures the mirror cannot time."""
import re

import pytest
np = pytest.importorskip("numpy")

from cmdasm_queues import (branch, closing, drive_starts, envelope, frame, loop, play, probe_starts, silence,
                           step_counts, tag, waits)
from corvane.compiler import command_assembler as ca
from corvane.compiler import kelvo

STEP = 1.6e-08


def worked_example():
    F, E = frame("F"), envelope("E", 100)
    W, P = ca.QInsWaitTrig("W"), ca.QInsPlayWave("P", "F", "E", 0.5, 0.0, 0.0)
    C, X, END = ca.QInsCapture("C", 1e-07), ca.QInsWait("X"), ca.QInsEnd("END")
    return [F, E, W, P, C, X, END]


def test_worked_example_stage_by_stage():
    asm = ca.Assembler()
    queue = worked_example()
    asm.envelop_symbol[3], rest = asm.extract_envelop(3, queue)
    asm.frame_symbol[3] = ca.Assembler.extract_frame(rest)
    F, W, P, C, X, END = rest
    drive, probe, drive_symbol, probe_symbol = asm._link_wave(3, rest)

    zero = drive[3]
    assert drive == [F, W, P, ca.QInsPlayZero("C", 6 * STEP), X, END]
    assert all(a is b for a, b in zip(drive, rest) if a is not zero)
    assert P.frame_idx == 0 and P.envelop_slice == slice(0, 256, 200) and P.overhead == 1.6e-08
    assert drive_symbol == {"F": 0, "W": 1, "P": 2, "C": 3, "X": 4, "END": 5}

    kinds = [ca._QInsPWaitTrig, ca._QInsPTrigDelay, ca._QInsPWaitTrig, ca._QInsPTrigDelay, ca.QInsCapture,
             ca._QInsPTrigDelay, ca._QInsPTrigDelay, ca._QInsPJump]
    assert [type(r) for r in probe] == kinds
    assert [r.delay for r in probe if type(r) is ca._QInsPTrigDelay] == [0.0, P.overhead, 0.0, 0.0]
    assert probe[4] is C and C.tag not in ("C", *drive_symbol)
    assert probe[7].target == probe[0].tag
    assert probe_symbol == {r.tag: i for i, r in enumerate(probe)}
    assert asm.capture_count[1] == [0, 1] and asm.capture_points[1] == [[], [6 * STEP]]

    merged, merged_symbol = asm._optimize_probe_q(probe)
    assert len(probe) == 8
    assert [type(r) for r in merged] == [ca._QInsPWaitTrig, ca._QInsPWaitTrig, ca._QInsPTrigDelay, ca.QInsCapture,
                                        ca._QInsPJump]
    PW0, PW1, M, C2, J = merged
    assert (PW0, PW1, C2, J) == (probe[0], probe[2], C, probe[7]) and M.delay == P.overhead
    assert M.tag not in probe_symbol and merged_symbol == {r.tag: i for i, r in enumerate(merged)}

    assert asm._optimize_drive_q(drive, drive_symbol) == (drive, drive_symbol)
    linked = asm._link_jump(drive, merged, drive_symbol, merged_symbol)
    assert linked[0] is drive and linked[1] is merged and J.ins_idx == 0


def test_worked_example_loaded():
    asm = ca.Assembler()
    queue = worked_example()
    F, E, W, P, C, X, END = queue
    extra = frame("G")
    queue.insert(1, extra)
    P.frame = "G"
    assert asm.set_chnl_cmdq(3, queue) is None

    drive = asm.drive_cmdq[3]
    assert [r.tag for r in drive] == ["F", "G", "W", "P", "C", "X", "END"]
    assert drive[3].frame_idx == 1 and drive[3].envelop_slice == slice(0, 256, 200)
    assert drive[4] == ca.QInsPlayZero("C", 6 * STEP)
    assert not any(r is q for r in drive for q in queue)
    assert (F.frame_idx, extra.frame_idx, P.frame_idx, C.tag) == (0, 0, 0, "C")
    assert E.envelop_slice == slice(0, 256, 200) and P.envelop_slice == slice(0, None, 1)
    assert asm.raw_cmdq[3] is queue and asm.envelop_symbol[3] == {"E": E} and asm.envelop_symbol[3]["E"] is E
    assert asm.frame_symbol[3] == {"F": drive[0], "G": drive[1]} and asm.frame_symbol[3]["G"] is drive[1]
    assert asm.drive_symbol[3] == {"F": 0, "G": 1, "W": 2, "P": 3, "C": 4, "X": 5, "END": 6}

    probe = asm.probe_cmdq[1]
    assert [type(r) for r in probe] == [ca._QInsPWaitTrig, ca._QInsPWaitTrig, ca._QInsPTrigDelay, ca.QInsCapture,
                                       ca._QInsPJump]
    assert probe[2].delay == 1.6e-08 and probe[3].width == 1e-07 and probe[4].ins_idx == 0
    assert asm.probe_symbol[1] == {r.tag: i for i, r in enumerate(probe)}
    assert asm.capture_count[1] == [0, 1] and asm.capture_points[1] == [[], [6 * STEP]]


def test_divide_cmd_returns_without_storing_and_adds_to_the_statistics():
    asm = ca.Assembler()
    asm.set_chnl_cmdq(3, [ca.QInsCapture("a", 1.6e-07), *closing()])
    stored = (asm.drive_cmdq[3], asm.probe_cmdq[1])
    drive, probe, drive_symbol, probe_symbol = asm.divide_cmd(3, [ca.QInsWaitTrig("t"), ca.QInsCapture("b", 3.2e-08)])
    assert (asm.drive_cmdq[3], asm.probe_cmdq[1]) == stored
    assert drive_symbol == {"t": 0, "b": 1} and probe_symbol == {r.tag: i for i, r in enumerate(probe)}
    assert asm.capture_count[1] == [1, 0, 1] and asm.capture_points[1] == [[10 * STEP], [], [2 * STEP]]


def test_empty_queue():
    asm = ca.Assembler()
    asm.set_chnl_cmdq(4, [])
    assert asm.drive_cmdq[4] == [] and [type(r) for r in asm.probe_cmdq[1]] == [ca._QInsPWaitTrig, ca._QInsPJump]
    assert asm.probe_cmdq[1][1].ins_idx == 0
    assert asm.capture_count[1] == [0] and asm.capture_points[1] == [[]]


def frame_message(kind, record):
    return (f"The {kind} tag required by instruction {record!r} does not exist in the instruction queue "
            "of channel 3")


@pytest.mark.parametrize("record, kind", [
    (ca.QInsResetF("r", "all"), "frame"),                              # the empty tag is no frame's
    (ca.QInsIncPhase("i", 1.0, "nowhere"), "frame"),
    (ca.QInsPlayWave("p", "nowhere", "none", 0.5, 0.0, 0.0), "frame"),  # the frame is resolved first
    (ca.QInsPlayWave("p", "f", "none", 0.5, 0.0, 0.0), "envelop"),
])
def test_missing_frame_or_envelope(record, kind):
    asm = ca.Assembler()
    asm.set_chnl_cmdq(3, [frame("f"), envelope("e", 4), *closing()])
    before = (asm.drive_cmdq[3], asm.probe_cmdq[1], asm.capture_count[1])
    with pytest.raises(ca.AssemblyError) as refused:
        asm.set_chnl_cmdq(3, [frame("f"), envelope("e", 4), record, *closing()])
    assert str(refused.value) == frame_message(kind, record)
    assert (asm.drive_cmdq[3], asm.probe_cmdq[1], asm.capture_count[1]) == before


@pytest.mark.parametrize("record, kind, named", [
    (ca.QInsIncPhase("i", 1.0, "e"), "frame", "QInsEnvelop 'e'"),
    (ca.QInsPlayWave("p", "e", "e", 0.5, 0.0, 0.0), "frame", "QInsEnvelop 'e'"),
    (ca.QInsPlayWave("p", "f", "f", 0.5, 0.0, 0.0), "envelop", "QInsFrame 'f'"),
])
def test_a_tag_of_the_other_kind_of_definition_is_refused(record, kind, named):
    asm = ca.Assembler()
    with pytest.raises(ca.AssemblyError) as refused:
        asm.set_chnl_cmdq(3, [frame("f"), envelope("e", 4), record, *closing()])
    assert str(refused.value) == (f"The {kind} tag required by instruction {record!r} names the {named} in the "
                                  f"instruction queue of channel 3, which is no {kind} definition")
    assert asm.drive_cmdq[3] == [] and asm.capture_count[1] == []


def test_a_jump_to_a_capture_lands_on_its_silence_and_a_missing_target_is_a_key_error():
    asm = ca.Assembler()
    capture = ca.QInsCapture("cap", 3.2e-08)
    jump = ca.QInsJump("j", "cap")
    asm.set_chnl_cmdq(3, [ca.QInsWaitTrig("w"), jump, *waits(1), capture, *closing()])
    assert asm.drive_cmdq[3][1].ins_idx == 3 and asm.drive_cmdq[3][3].tag == "cap"
    assert jump.ins_idx == 0
    with pytest.raises(KeyError, match="gone"):
        asm.set_chnl_cmdq(3, [ca.QInsJump("j", "gone"), *closing()])


def test_drive_delay_follows_each_trigger_wait_as_its_qnumber():
    asm = ca.Assembler()
    asm.set_drive_delay(3, 2e-08)
    asm.set_chnl_cmdq(3, [ca.QInsWaitTrig("w"), *closing()])
    drive = asm.drive_cmdq[3]
    assert type(drive[1]) is ca.QInsPlayZero and drive[1].width is asm.da_delay[3]
    assert [type(r) for r in asm.probe_cmdq[1]] == [ca._QInsPWaitTrig, ca._QInsPWaitTrig, ca._QInsPJump]
    units = lambda: asm.assemble()[1][1][0, 8 + 1] >> 16  # index field of record 1  # noqa: E731
    assert units() == 5
    asm.set_drive_delay(3, 4e-08)
    assert units() == 10
    asm.set_drive_delay(3, 0)
    assert units() == 0 and len(asm.drive_cmdq[3]) == 4


def test_probe_delay_is_merged_at_load_with_its_value_then():
    asm = ca.Assembler()
    asm.set_probe_delay(1, 4.8e-08)
    queue = [frame("f"), envelope("e", 100), ca.QInsWaitTrig("w"), play(), ca.QInsCapture("c", 1.6e-07),
             *closing()]
    asm.set_chnl_cmdq(3, queue)
    delays = [r for r in asm.probe_cmdq[1] if type(r) is ca._QInsPTrigDelay]
    assert [r.delay for r in delays] == [pytest.approx(6.4e-08)] and type(delays[0].delay) is float
    first = asm.assemble()[2][1].copy()
    asm.set_probe_delay(1, 0)
    assert (asm.assemble()[2][1] == first).all()
    asm.set_chnl_cmdq(3, queue)
    assert [r.delay for r in asm.probe_cmdq[1] if type(r) is ca._QInsPTrigDelay] == [1.6e-08]


def test_capture_with_probe_delay_keeps_both_sides_in_step():
    asm = ca.Assembler()
    first = ca.QInsCapture("c1", 1.6e-07, 3.2e-08)  # L 10, D 2
    asm.set_chnl_cmdq(3, [ca.QInsWaitTrig("w"), first, ca.QInsCapture("c2", 1.6e-07), *closing()])
    drive = asm.drive_cmdq[3]
    assert drive[1] == ca.QInsPlayZero("c1", 12 * STEP) and drive[2] == ca.QInsPlayZero("c2", 10 * STEP)
    assert asm.capture_points[1] == [[], [10 * STEP, 10 * STEP]]
    assert probe_starts(asm.probe_cmdq[1]) == [0, 12]
    assert [s / STEP for s in drive_starts(drive, {"c1", "c2"})] == pytest.approx([0, 12])
    assert len(asm.assemble()[2][1]) == 4 * (2 + 3 + 1 + 1)


@pytest.mark.parametrize("gap", [4e-09, 8e-09, 1.2e-08, 2.4e-08, 3.6e-08])
@pytest.mark.parametrize("probe_delay", [0, 1e-08])
def test_merged_delays_carry_their_rounding(gap, probe_delay):
    asm = ca.Assembler()
    asm.set_probe_delay(1, probe_delay)
    captures = [ca.QInsCapture(tag("c"), 3.2e-08) for _ in range(12)]
    queue = []
    for n, capture in enumerate(captures):
        queue += [ca.QInsWaitTrig(tag("t"))] * (n % 6 == 0) + [silence(gap), capture]
    asm.set_chnl_cmdq(3, queue + closing())
    drive = drive_starts(asm.drive_cmdq[3], {c.tag for c in captures})
    probe = probe_starts(asm.probe_cmdq[1])
    assert len(probe) == 12
    for drive_time, probe_steps in zip(drive, probe):
        assert abs(probe_steps * STEP - (drive_time + probe_delay)) <= STEP / 2 + 1e-15


def test_a_trailing_run_of_delays_is_merged_not_dropped():
    asm = ca.Assembler()
    queue = [ca._QInsPWaitTrig("w"), ca._QInsPTrigDelay("d", 1.6e-08), ca._QInsPTrigDelay("e", 3.2e-08)]
    merged, symbol = asm._optimize_probe_q(queue)
    assert [type(r) for r in merged] == [ca._QInsPWaitTrig, ca._QInsPTrigDelay] and merged[1].delay == 1.6e-08 + 3.2e-08
    assert symbol == {"w": 0, merged[1].tag: 1}


def test_a_merged_delay_longer_than_one_record_is_split():
    asm = ca.Assembler()
    asm.set_probe_delay(1, 2e-03)
    asm.set_chnl_cmdq(3, [ca.QInsWaitTrig("w"), ca.QInsCapture("c", 3.2e-08), silence(1.2e-03),
                          ca.QInsCapture("d", 3.2e-08), *closing()])
    probe = asm.probe_cmdq[1]
    steps = [step_counts(r)[0] for r in probe if type(r) is ca._QInsPTrigDelay]
    assert steps == [65535, 125000 - 65535, 65535, 75000 - 65535]
    assert probe_starts(probe) == [125000, 125000 + 2 + 75000]
    assert len(asm.assemble()[2][1]) == 4 * len(probe)


MEMORY = "would pass the 20480 records (81920 words) a probe command memory holds"
LARGEST_DELAY = 20480 * 65535 * STEP  # the most a probe command memory's delay records hold


@pytest.mark.parametrize("delay", [1e4, float("inf"), LARGEST_DELAY + STEP])
def test_a_probe_delay_whose_records_would_not_fit_the_memory_is_refused_when_set(delay):
    asm = ca.Assembler()
    asm.set_probe_delay(1, 3.2e-08)
    with pytest.raises(ValueError) as refused:
        asm.set_probe_delay(1, delay)
    message = str(refused.value)
    assert message.startswith(f"A delay of {delay!r} s given to Assembler.set_probe_delay for probe channel 1 is ")
    assert message.endswith(MEMORY)
    assert asm.ad_delay[1].value == 3.2e-08


def test_the_longest_probe_delay_fills_the_memory_with_delay_records():
    asm = ca.Assembler()
    asm.set_probe_delay(1, LARGEST_DELAY)
    asm.set_chnl_cmdq(3, [ca.QInsWaitTrig("w"), ca.QInsCapture("c", 3.2e-08), *closing()])
    probe = asm.probe_cmdq[1]
    delays = [step_counts(r)[0] for r in probe if type(r) is ca._QInsPTrigDelay]
    assert delays == [65535] * 20480 and probe_starts(probe) == [20480 * 65535]


@pytest.mark.parametrize("silences, probe_delay, value", [
    ([17.0, 17.0], 0, 34.0),          # two silences of a drive record's longest, mirrored as one delay
    ([17.0], 5.0, 22.0),              # a silence with the probe delay after the trigger wait
])
def test_a_delay_in_a_queue_whose_records_would_not_fit_the_memory_is_refused_at_load(silences, probe_delay, value):
    asm = ca.Assembler()
    asm.set_probe_delay(1, probe_delay)
    load_with_definitions(asm, [capture("good")])
    before = (asm.drive_cmdq[3], asm.probe_cmdq[1], asm.capture_count[1])
    with pytest.raises(ValueError) as refused:
        asm.set_chnl_cmdq(3, [ca.QInsWaitTrig("w"), *map(silence, silences), capture(), *closing()])
    message = str(refused.value)
    assert message.startswith(f"A delay of {value!r} s in the probe program of channel 3 after its record 1 is ")
    assert message.endswith(MEMORY)
    assert (asm.drive_cmdq[3], asm.probe_cmdq[1], asm.capture_count[1]) == before


def test_long_delays_whose_records_together_would_not_fit_the_memory_are_refused():
    asm = ca.Assembler()
    queue = [ca.QInsWaitTrig("w")] + [r for n in range(3) for r in (silence(17.0), capture(f"c{n}"))]
    with pytest.raises(ValueError, match=re.escape(", with the 16213 records of its earlier long delays, " + MEMORY)):
        asm.set_chnl_cmdq(3, queue + closing())
    queue = [ca._QInsPWaitTrig("w"), ca._QInsPTrigDelay("d", 1e4), ca._QInsPJump("j", "w")]
    with pytest.raises(ValueError, match="A delay of 10000.0 s in the probe queue after its record 0 is "):
        asm._optimize_probe_q(queue)


# ---- captures the straight-line mirror cannot time --------------------------------

def capture(name="cap"):
    return ca.QInsCapture(name, 3.2e-08)


def timed_body():
    return [play()]


REFUSED = [
    ("capture after a loop that takes time", lambda: [*loop(timed_body()), capture()], "loop"),
    ("capture after an if that takes time", lambda: [*branch(timed_body()), capture()], "if/else block"),
    ("capture after an else that takes time", lambda: [*branch([], [silence(1e-08)]), capture()], "if/else block"),
    ("capture in a later segment's block", lambda: [ca.QInsWaitTrig(tag()), *loop(timed_body()), capture()], "loop"),
    ("trigger wait in the loop",
     lambda: [*loop([ca.QInsWaitTrig(tag()), *timed_body()]), ca.QInsWaitTrig(tag()), capture()], "loop"),
    ("capture inside a loop", lambda: [*loop([capture()])], "loop"),
]

ACCEPTED = [
    ("trigger wait between the loop and the capture",
     lambda: [*loop(timed_body()), ca.QInsWaitTrig(tag()), capture()]),
    ("loop body without time", lambda: [*loop([ca.QInsMov(tag(), 2, 5)]), capture()]),
    ("capture before the loop", lambda: [capture(), *loop(timed_body())]),
    ("trigger wait in a loop, no capture", lambda: [*loop([ca.QInsWaitTrig(tag()), *timed_body()])]),
]


def load_with_definitions(asm, body):
    asm.set_chnl_cmdq(3, [frame("f"), envelope("e", 64), *waits(1), *body, *closing()])


@pytest.mark.parametrize("case, make, kind", REFUSED, ids=[case[0] for case in REFUSED])
def test_captures_the_mirror_cannot_time_are_refused(case, make, kind):
    asm = ca.Assembler()
    load_with_definitions(asm, [capture("good")])
    before = (asm.drive_cmdq[3], asm.probe_cmdq[1], asm.capture_count[1], asm.capture_points[1])
    with pytest.raises(ca.AssemblyError) as refused:
        load_with_definitions(asm, make())
    message = str(refused.value)
    assert "QInsCapture(tag='cap', width=3.2e-08, probe_delay=0)" in message
    assert f"the {kind} at drive records" in message and "of channel 3" in message
    assert (asm.drive_cmdq[3], asm.probe_cmdq[1], asm.capture_count[1], asm.capture_points[1]) == before


@pytest.mark.parametrize("case, make", ACCEPTED, ids=[case[0] for case in ACCEPTED])
def test_captures_the_mirror_can_time_are_loaded(case, make):
    asm = ca.Assembler()
    load_with_definitions(asm, make())
    assert asm.probe_count(1) == sum(isinstance(r, ca.QInsCapture) for r in asm.probe_cmdq[1])


# ---- trigger waits inside if/else blocks ----------------------------------------

def branch_channel(form, capture_first):
    """A channel program with a trigger wait inside a block of kind `form` and
    a capture before the block or, behind a trigger wait, after it; returns
    the channel, the block's conditional jump and the trigger wait."""
    channel = kelvo.InsChannel(freqs=[1e8], envelopes=[np.full(64, 0.5)])
    pulse = channel.f_set[0] * channel.e_set[0]
    channel.ins_variable("n", 0)
    channel.wait_for_trigger()
    if capture_first:
        channel.capture(3.2e-08)
    if form == "loop":
        with channel.ins_loop(3) as outer:
            with outer.ins_if("n == 0") as block:
                wait = block.wait_for_trigger()
                block.play_wave(pulse)
    else:
        with channel.ins_if("n == 0") as block:
            block.play_wave(pulse)
            if form == "if":
                wait = block.wait_for_trigger()
        with channel.ins_else() as alternative:
            alternative.play_zero(1e-08)
            if form == "else":
                wait = alternative.wait_for_trigger()
    if not capture_first:
        channel.wait_for_trigger()  # the fix that works only for a block without trigger waits
        channel.capture(3.2e-08)
    return channel, block.key_ins, wait


@pytest.mark.parametrize("capture_first", [True, False], ids=["capture before", "capture after"])
@pytest.mark.parametrize("form", ["if", "else", "loop"], ids=["in the if", "in the else", "in an if in a loop"])
def test_a_trigger_wait_inside_an_if_or_else_block_of_a_capturing_queue_is_refused(form, capture_first):
    channel, key, wait = branch_channel(form, capture_first)
    queue = channel.compile()
    drive_tags = [r.tag for r in queue if not isinstance(r, ca.QInsEnvelop)]
    asm = ca.Assembler()
    load_with_definitions(asm, [capture("good")])
    before = (asm.drive_cmdq[3], asm.probe_cmdq[1], asm.capture_count[1], list(asm.envelop_cache[3]))
    with pytest.raises(ca.AssemblyError) as refused:
        asm.set_chnl_cmdq(3, queue)
    message = str(refused.value)
    assert message.startswith(f"The trigger wait QInsWaitTrig(tag={wait.tag!r}) of channel 3 lies inside the "
                              f"if/else block at drive records {drive_tags.index(key.tag)} to ")
    assert f"({type(key).__name__}(tag={key.tag!r}" in message  # the block, named by its conditional jump
    assert "of a queue that captures (QInsCapture(" in message and "whichever branch" in message
    assert message.endswith("A trigger wait between a block and a capture keeps them in step only when the block "
                            "itself holds no trigger wait.")
    assert (asm.drive_cmdq[3], asm.probe_cmdq[1], asm.capture_count[1], list(asm.envelop_cache[3])) == before


@pytest.mark.parametrize("where", ["top", "if", "else"])
def test_a_capture_after_an_end_is_refused(where):
    # the drive stops at the end (always, or in the branch that holds it);
    # the straight-line probe program would still capture
    channel = kelvo.InsChannel()
    channel.ins_variable("n", 0)
    if where == "top":
        end = channel.end()
    else:
        with channel.ins_if("n == 0") as block:
            block.play_zero(1e-08)
            end = block.end() if where == "if" else None
        with channel.ins_else() as alternative:
            alternative.play_zero(1e-08)
            end = end or alternative.end()
    channel.wait_for_trigger()
    channel.capture(3.2e-08)
    asm = ca.Assembler()
    load_with_definitions(asm, [capture("good")])
    before = (asm.drive_cmdq[3], asm.probe_cmdq[1], asm.capture_count[1])
    with pytest.raises(ca.AssemblyError) as refused:
        asm.set_chnl_cmdq(3, channel.compile())
    message = str(refused.value)
    assert message.startswith("The capture QInsCapture(") and f" of channel 3 follows the end QInsEnd(tag={end.tag!r})" in message
    assert message.endswith("the drive program stops there, where the probe program runs straight through and would "
                            "still capture, so it cannot time the capture")
    assert (asm.drive_cmdq[3], asm.probe_cmdq[1], asm.capture_count[1]) == before


def test_an_end_after_the_last_capture_loads():
    channel = kelvo.InsChannel()
    channel.ins_variable("n", 0)
    channel.wait_for_trigger()
    channel.capture(3.2e-08)
    with channel.ins_if("n == 0") as block:
        block.end()
    asm = ca.Assembler()
    asm.set_chnl_cmdq(3, channel.compile())
    assert asm.probe_count(1) == 1


def drive_capture_starts(row, capture_indices):
    """Seconds from the last trigger wait to each given record of a decoded
    drive row, counting the plays and silences straight through."""
    records = row.reshape(-1, 8)
    starts, seconds = [], 0.0
    for index, words in enumerate(records):
        opcode, length = words[0] & 0xFF, words[1] >> 16 | (words[2] & 0xFFFF) << 16
        if index in capture_indices:
            starts.append(seconds)
        if opcode == 0xF4:
            seconds = 0.0
        elif opcode == 0x04:
            seconds += length * 64 / 2 / 8e9
        elif opcode == 0x44:
            seconds += length * 4e-09
    return starts


def probe_capture_starts(image):
    """16 ns steps from the last probe trigger wait to each capture of a
    decoded probe image."""
    starts, steps = [], 0
    for step_count, _, _, flag_opcode in image.reshape(-1, 4):
        opcode, flag = flag_opcode >> 16, flag_opcode & 0xFFFF
        if opcode == 0:
            steps = 0
            continue
        if opcode == 2 and flag in (1, 3):
            starts.append(steps)  # a capture's first record
        steps += step_count
    return starts


@pytest.mark.parametrize("trigger_wait_after", [True, False])
def test_a_trigger_wait_between_a_block_without_trigger_waits_and_a_capture_keeps_them_in_step(trigger_wait_after):
    channel = kelvo.InsChannel(freqs=[1e8], envelopes=[np.full(64, 0.5)])
    pulse = channel.f_set[0] * channel.e_set[0]
    channel.ins_variable("n", 0)
    channel.wait_for_trigger()
    channel.capture(3.2e-08)
    with channel.ins_if("n == 0") as block:
        block.play_wave(pulse)
    with channel.ins_else() as alternative:
        alternative.play_zero(2e-07)
    if trigger_wait_after:
        channel.wait_for_trigger()
    channel.play_zero(4.8e-08)
    channel.capture(3.2e-08)
    queue = channel.compile()
    asm = ca.Assembler()
    if not trigger_wait_after:
        with pytest.raises(ca.AssemblyError, match="follows, in the same trigger segment, the if/else block"):
            asm.set_chnl_cmdq(3, queue)
        return
    asm.set_chnl_cmdq(3, queue)
    _, drives, probes = asm.assemble()
    silences = [i for i, r in enumerate(asm.drive_cmdq[3]) if r.tag in {q.tag for q in queue
                                                                         if isinstance(q, ca.QInsCapture)}]
    drive = drive_capture_starts(drives[1][0], set(silences))
    assert drive == pytest.approx([0.0, 4.8e-08])
    assert [steps * STEP for steps in probe_capture_starts(probes[1])] == pytest.approx(drive)


@pytest.mark.parametrize("delay", ["1e-8", [1e-8]])
def test_a_probe_delay_that_is_no_number_is_refused_when_set(delay):
    asm = ca.Assembler()
    with pytest.raises(TypeError) as refused:
        asm.set_probe_delay(2, delay)
    assert str(refused.value) == (f"Assembler.set_probe_delay() argument 'delay' must be a number of seconds, "
                                  f"not {delay!r} ({type(delay).__name__})")
    assert asm.ad_delay[2].value == 0
    asm.set_probe_delay(2, None)  # a false delay adds no delay record, as 0 does
    asm.set_chnl_cmdq(11, [ca.QInsWaitTrig("w"), *closing()])
    assert [type(r) for r in asm.probe_cmdq[2]] == [ca._QInsPWaitTrig, ca._QInsPWaitTrig, ca._QInsPJump]


@pytest.mark.parametrize("call", [
    lambda asm: asm._optimize_probe_q([ca._QInsPWaitTrig("w"), 1]),
    lambda asm: asm._link_wave(3, [ca.QInsWait("w"), 1]),
    lambda asm: asm.divide_cmd(3, [1]),
])
def test_an_item_that_is_no_record_is_a_type_error(call):
    asm = ca.Assembler()
    with pytest.raises(TypeError, match=r"(must be a command record|must have a tag), not 1 \(int\)"):
        call(asm)
    assert asm.capture_count[1] == []


class OwnRecord:
    """A record of the caller's own that is no CRVCommand: a tag, an overhead
    and a byte form are what loading and packing read of it."""

    overhead = 4e-09

    def __init__(self, tag):
        self.tag = tag

    def __bytes__(self):
        return bytes([0x44]) + bytes(31)


def test_a_record_of_the_caller_s_own_class_is_loaded_and_packed():
    asm = ca.Assembler()
    asm.set_chnl_cmdq(3, [frame("f"), OwnRecord("own"), *closing()])
    envelopes, drives, probes = asm.assemble()
    assert drives[1][0][8:16].tolist() == [0x44, 0, 0, 0, 0, 0, 0, 0]
    assert isinstance(asm.drive_cmdq[3][1], OwnRecord) and asm.drive_symbol[3]["own"] == 1
