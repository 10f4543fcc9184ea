"""Compilation of a channel program: order of the queue, the closing records,
copies and shared records, end-marker resolution and lookup()."""
import json

import pytest
np = pytest.importorskip("numpy")

from corvane.compiler import kelvo
from builder_stand_ins import body, jump_targets, names


@pytest.fixture
def channel():
    return kelvo.InsChannel()


def test_definitions_in_index_order_then_body_then_closing(channel):
    frames = {idx: channel.ins_frame(1e8 * (idx + 1), idx=idx) for idx in (2, 0, 1)}
    envelopes = {idx: channel.ins_envelope(np.ones(idx + 1), idx=idx) for idx in (1, 0)}
    frame = frames[0]
    frame.freq = 9e8  # the value assigned last is the one compiled
    channel.wait_for_trigger()
    play = channel.play_wave(frame * envelopes[1])
    queue = channel.compile()
    assert names(queue) == ["QInsFrame"] * 3 + ["QInsEnvelop"] * 2 + ["QInsWaitTrig", "QInsPlayWave", "QInsWait",
                                                                      "QInsEnd"]
    assert queue[:3] == [frames[i].format() for i in range(3)] and queue[0].freq == 9e8
    assert all(queue[i] is frames[i].format() for i in range(3))
    assert all(queue[3 + i] is envelopes[i].format() for i in range(2))
    assert queue[6] == play and queue[6] is not play
    assert names(channel.i_set) == ["QInsWaitTrig", "QInsPlayWave"]  # the closing records are the queue's own


@pytest.mark.parametrize("program, closed", [
    ("", ["QInsWait", "QInsEnd"]),
    ("wait", ["QInsWait", "QInsEnd"]),
    ("end", ["QInsWait", "QInsEnd"]),
    ("zero", ["QInsPlayZero", "QInsWait", "QInsEnd"]),
    # a loop's expansion ends with two waits: the queue gets only the end
    ("loop", ["...", "QInsJump", "QInsWait", "QInsWait", "QInsEnd"]),
])
def test_closing_records(program, closed):
    channel = kelvo.InsChannel(freqs=[1e8])
    {"": lambda: None, "wait": channel.wait, "end": channel.end, "zero": lambda: channel.play_zero(1e-7),
     "loop": lambda: channel.ins_loop(2)}[program]()
    entries = list(channel.i_set)
    first, second = channel.compile(), channel.compile()
    run = names(body(first))
    if closed[0] == "...":
        run, closed = run[-len(closed) + 1:], closed[1:]
    assert run == closed
    # the program keeps its instructions, so a second compile gives equal records
    assert channel.i_set == entries
    assert second == first and all(a is not b for a, b in zip(body(first), body(second)))


def test_empty_program_cannot_be_compiled(channel):
    with pytest.raises(IndexError):
        channel.compile()
    assert channel.i_set == []


def test_copies_are_the_queue_s_own(channel):
    channel.ins_frame(1e8)
    mov = channel.ins_variable("a", 1)
    queue = channel.compile()
    copy = queue[1]
    assert copy == mov and copy is not mov and copy.tag == mov.tag
    copy.value = 99
    assert mov.value == 1
    queue[0].freq = 2e8
    assert channel.f_set[0].format().freq == 2e8


def test_lookup_prints_the_record_texts_as_json(channel, capsys):
    channel.ins_frame(5e8)
    channel.ins_variable("名", 3)
    channel.play_zero(1e-7)
    channel.ins_reset_frame("all", channel.f_set[0])
    channel.i_set[-1].type = "ß"  # a non-ASCII text is escaped
    assert channel.lookup() is None
    printed = capsys.readouterr().out
    texts = [repr(r) for r in channel.compile()]
    assert names(channel.i_set) == ["QInsMov", "QInsPlayZero", "QInsResetF"]  # compiling added nothing to it
    assert printed == json.dumps(texts, indent=4) + "\n"
    lines = printed.splitlines()
    assert lines[0] == "[" and lines[-1] == "]" and len(lines) == len(texts) + 2
    assert lines[3] == f'    "QInsPlayZero(tag=\'{channel.i_set[1].tag}\', width=1e-07)",'
    assert "type='\\u00df'" in printed


def test_no_marker_survives_and_every_target_is_in_the_queue(channel):
    channel.ins_variable("a", 1)
    with channel.ins_if("a == 1") as outer:
        with outer.ins_loop(2) as loop:
            loop.play_zero(1e-7)
            with loop.ins_if("a == 0") as inner:
                inner.wait()
            loop.ins_else().wait()
        outer.ins_if("a == 1")
    queue = channel.compile()
    assert not any(isinstance(r, kelvo.QInsPlaceholder) for r in queue)
    assert len(jump_targets(queue)) == 8


def test_an_earlier_queue_keeps_its_targets(channel):
    channel.ins_variable("a", 1)
    with channel.ins_if("a == 1") as block:
        block.ins_if("a == 0")  # an if body that starts with a block: its first record is new at every compile
    with channel.ins_loop(3) as loop:
        loop.ins_loop(2)
    first = channel.compile()
    expected = {i: (first[i].target, first[j].tag) for i, j in jump_targets(first).items()}
    channel.lookup()
    channel.compile()
    assert {i: (first[i].target, first[j].tag) for i, j in jump_targets(first).items()} == expected


def test_a_block_that_empties_the_program_while_it_is_flattened(channel):
    """The program is walked as a Python list is: a block whose own _compile
    empties the program it belongs to ends the walk, and nothing it dropped is
    read afterwards."""
    class Emptying(kelvo.InsLoop):
        def _compile(self):
            channel.i_set.clear()
            return super()._compile()

    channel.ins_frame(1e8)
    block = Emptying.from_channel(channel)
    block.times = 2
    channel._append_ins(block)
    del block  # the program holds the only reference
    for _ in range(5):
        channel.play_zero(1e-7)
    queue = body(channel.compile())
    assert names(queue) == ["QInsMov", "QInsMov", "QInsWait", "QInsJumpWithReg", "QInsWait", "QInsWait", "QInsJump",
                            "QInsWait", "QInsWait", "QInsEnd"]


@pytest.mark.parametrize("block", ["loop", "if"])
def test_a_block_compiled_on_its_own_has_one_record_per_tag(channel, block):
    channel.ins_variable("a", 1)
    opened = channel.ins_loop(2) if block == "loop" else channel.ins_if("a == 1")
    opened.play_zero(1e-7)
    channel.compile()
    for _ in range(2):  # its closing records and its expansion keep tags of their own
        queue = opened.compile()
        assert len({record.tag for record in queue}) == len(queue)
        assert names(queue)[-2:] == ["QInsWait", "QInsEnd"]
