"""The instruction queue and the channel object: the records each operation
appends, register numbering, implicit waits, declarations by index, clear."""
import re

import pytest
np = pytest.importorskip("numpy")

from corvane.compiler import kelvo
from builder_stand_ins import names

TAG = re.compile(r"^[0-9a-f]{10}$")


@pytest.fixture
def channel():
    return kelvo.InsChannel(freqs=[4e8], envelopes=[np.ones(8)])


def fields(record):
    return {name: getattr(record, name) for name in type(record).__match_args__ if name != "tag"}


@pytest.mark.parametrize("call, cls, expected", [
    (lambda q, f, s: q.ins_variable("a", 7), "QInsMov", lambda f, s: {"reg": 0, "value": 7, "type": "="}),
    (lambda q, f, s: q.ins_add(reg="a", value=2), "QInsMov", lambda f, s: {"reg": 0, "value": 2, "type": "+"}),
    (lambda q, f, s: q.ins_reset_frame("phase", f), "QInsResetF", lambda f, s: {"type": "phase", "frame": f.tag}),
    (lambda q, f, s: q.inc_phase(f, 1.5), "QInsIncPhase", lambda f, s: {"phase": 1.5, "frame": f.tag}),
    (lambda q, f, s: q.play_wave(s), "QInsPlayWave",
     lambda f, s: {"frame": s.frame.tag, "envelop": s.envelope.tag, "amp": 1, "attach_freq": 0, "attach_phase": 0}),
    (lambda q, f, s: q.play_wave(s, 0.5, 1e6, phase=2), "QInsPlayWave",
     lambda f, s: {"frame": s.frame.tag, "envelop": s.envelope.tag, "amp": 0.5, "attach_freq": 1e6, "attach_phase": 2}),
    (lambda q, f, s: q.play_zero(1e-7), "QInsPlayZero", lambda f, s: {"width": 1e-7}),
    (lambda q, f, s: q.wait(), "QInsWait", lambda f, s: {}),
    (lambda q, f, s: q.capture(1e-06), "QInsCapture", lambda f, s: {"width": 1e-06, "probe_delay": 0}),
    (lambda q, f, s: q.capture(1e-06, delay=2e-8), "QInsCapture", lambda f, s: {"width": 1e-06, "probe_delay": 2e-8}),
    (lambda q, f, s: q.wait_for_trigger(), "QInsWaitTrig", lambda f, s: {}),
])
def test_each_operation_appends_and_returns_its_record(channel, call, cls, expected):
    frame = channel.f_set[0]
    signal = frame * channel.e_set[0]
    record = call(channel, frame, signal)
    expected = expected(frame, signal)
    assert type(record) is getattr(kelvo, cls)
    assert fields(record) == expected and [type(v) for v in fields(record).values()] == [
        type(v) for v in expected.values()]
    assert TAG.match(record.tag)
    assert channel.i_set[-1] is record and channel.last_ins is record and channel.length == 1


def test_play_wave_needs_a_signal(channel):
    with pytest.raises(RuntimeError) as raised:
        channel.play_wave(channel.f_set[0])
    assert str(raised.value) == "The parameter wave should be Signal, not <class 'corvane.compiler.kelvo.Frame'>"
    half = channel.f_set[0] * kelvo.Signal(channel, {})
    with pytest.raises(RuntimeError, match="^The parameter wave has no envelope$"):
        channel.play_wave(half)
    assert channel.i_set == [] and channel.last_ins is None


def test_registers_in_first_use_order_and_the_seventeenth_refused(channel):
    regs = [channel.ins_variable("a", 1).reg, channel.ins_add("b", 2).reg, channel.ins_add("a", 3).reg]
    assert regs == [0, 1, 0]
    assert [channel._map_var(f"v{i}") for i in range(14)] == list(range(2, 16))
    for _ in range(2):
        with pytest.raises(RuntimeError, match="^Up to 16 variables can be configured$"):
            channel.ins_variable("seventeenth", 0)
    assert channel.symbol_idx == 17 and channel.length == 3
    assert channel.ins_add("b", 1).reg == 1
    channel.clear()
    assert channel.symbol_set == {} and channel.symbol_idx == -1
    assert channel.ins_variable("new", 0).reg == 0


@pytest.mark.parametrize("steps, expected", [
    ("end", ["QInsWait", "QInsEnd"]),
    ("wait end", ["QInsWait", "QInsEnd"]),
    ("end end", ["QInsWait", "QInsEnd", "QInsWait", "QInsEnd"]),
    ("block end", ["InsLoop", "QInsWait", "QInsEnd"]),
    ("trig trig trig", ["QInsWaitTrig", "QInsWait", "QInsWaitTrig", "QInsWait", "QInsWaitTrig"]),
    ("trig clear trig", ["QInsWaitTrig"]),
    ("trig wait trig", ["QInsWaitTrig", "QInsWait", "QInsWait", "QInsWaitTrig"]),
])
def test_implicit_waits(channel, steps, expected):
    actions = {"end": channel.end, "wait": channel.wait, "trig": channel.wait_for_trigger,
               "clear": channel.clear, "block": lambda: channel.ins_loop(2)}
    for step in steps.split():
        actions[step]()
    assert names(channel.i_set) == expected


def test_end_right_after_clear_still_sees_the_last_entry(channel):
    channel.wait()
    channel.clear()
    channel.end()
    assert names(channel.i_set) == ["QInsEnd"]


def test_each_block_counts_its_own_trigger_waits(channel):
    channel.wait_for_trigger()
    loop = channel.ins_loop(2)
    loop.wait_for_trigger()
    assert names(loop.i_set) == ["QInsWaitTrig"] and loop.is_first_trig is False


def test_fields_of_a_new_queue_and_its_refusals():
    queue = kelvo.InstructionQ()
    assert list(vars(queue)) == ["i_set", "f_set", "e_set", "symbol_set", "symbol_idx", "is_first_trig", "last_ins"]
    assert (queue.i_set, queue.symbol_idx, queue.is_first_trig, queue.last_ins) == ([], -1, True, None)
    for make, message in [(lambda: kelvo.InstructionQ(freqs=[5e8]), "Cannot create a new frame in the branch"),
                          (lambda: kelvo.InstructionQ(envelopes=[[1]]), "Cannot create a new envelope in the branch"),
                          (lambda: queue.ins_frame(1e8, idx=0), "Cannot create a new frame in the branch"),
                          (lambda: queue.evlp_gaussian(1e-7), "Cannot create a new envelope in the branch")]:
        with pytest.raises(RuntimeError) as raised:
            make()
        assert str(raised.value) == message
    assert queue.f_set == {} and queue.e_set == {}
    with queue as entered:
        assert entered is queue
    with pytest.raises(KeyError):
        with queue:
            raise KeyError("passes")
    assert queue._append_ins(queue.wait()) is None and queue.length == 2


def test_channel_fields_and_clear(channel):
    assert list(vars(channel))[-2:] == ["if_stack", "looping"]
    assert (channel.if_stack, channel.looping) == ([], False)
    entries = channel.i_set
    channel.ins_variable("a", 1)
    with channel.ins_loop(3):
        assert channel.looping is True
        channel.clear()
        assert channel.looping is False
    assert channel.i_set is entries and entries == []
    assert list(channel.f_set) == [0] and list(channel.e_set) == [0]


def test_declaration_indices():
    samples = np.ones(4)
    channel = kelvo.InsChannel(freqs=[4e8, 5e8], envelopes=[samples])
    assert list(channel.f_set) == [0, 1] and list(channel.e_set) == [0]
    assert all(w.instruction is channel for w in [*channel.f_set.values(), *channel.e_set.values()])
    assert channel.e_set[0].content is samples
    replaced = channel.f_set[0]
    steps = [(None, 2), (7, 7), (None, 8), (0, 0), (True, True)]
    for idx, key in steps:
        frame = channel.ins_frame(1e8) if idx is None else channel.ins_frame(1e8, idx=idx)
        assert channel.f_set[key] is frame
    assert channel.f_set[0] is not replaced
    assert channel.ins_envelope(np.ones(2)) is channel.e_set[1]
    channel.clear()
    assert channel.ins_frame(2e8) is channel.f_set[9]


@pytest.mark.parametrize("declare, idx, message", [
    ("ins_frame", 1.5, "frame的idx应为整数，而不是<class 'float'>"),
    ("ins_envelope", "2", "envelop的idx应为整数，而不是<class 'str'>"),
    ("ins_frame", np.int64(2), "frame的idx应为整数，而不是<class 'numpy.int64'>"),
])
def test_declaration_index_must_be_an_integer(channel, declare, idx, message):
    with pytest.raises(ValueError) as raised:
        getattr(channel, declare)(1e8, idx=idx)
    assert str(raised.value) == message
    assert list(channel.f_set) == [0] and list(channel.e_set) == [0]
