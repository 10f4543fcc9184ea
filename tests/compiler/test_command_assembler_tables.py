"""The command assembler's object: channel map, per-channel tables, delay
setters, the clearing of capture statistics and frame numbering."""
import copy

import pytest
np = pytest.importorskip("numpy")

from corvane.compiler import command_assembler as ca
from records_fakes import config  # noqa: F401  (fixture)

DEFAULT_MAP = {1: [3, 4, 5, 6, 7, 8], 2: [11, 12, 13, 14, 15, 16]}
DRIVE_TABLES = ["da_delay", "drive2probe", "raw_cmdq", "drive_cmdq", "envelop_cache", "frame_symbol",
                "envelop_symbol", "drive_symbol"]
PROBE_TABLES = ["ad_delay", "capture_count", "capture_points", "probe_cmdq", "probe_symbol"]


@pytest.mark.parametrize("make", [ca.Assembler, lambda: ca.Assembler(None), lambda: ca.Assembler(ch_map=None)])
def test_default_tables(make):
    asm = make()
    assert list(vars(asm)) == ["ch_map", "ad_delay", "da_delay", "capture_count", "capture_points", "drive2probe",
                               "raw_cmdq", "probe_cmdq", "drive_cmdq", "envelop_cache", "frame_symbol",
                               "envelop_symbol", "drive_symbol", "probe_symbol"]
    assert asm.ch_map == DEFAULT_MAP
    for name in DRIVE_TABLES:
        assert list(getattr(asm, name)) == [3, 4, 5, 6, 7, 8, 11, 12, 13, 14, 15, 16], name
    for name in PROBE_TABLES:
        assert list(getattr(asm, name)) == [1, 2], name
    assert asm.drive2probe[5] == 1 and asm.drive2probe[11] == 2
    memories = list(asm.envelop_cache.values())
    assert all(m.dtype == np.int16 and m.shape == (102400,) and not m.any() for m in memories)
    assert len({id(m) for m in memories}) == 12
    boxes = list(asm.da_delay.values()) + list(asm.ad_delay.values())
    assert len({id(b) for b in boxes}) == 14 and all(type(b) is ca.QNumber and b.value == 0 for b in boxes)
    assert asm.capture_count[1] == [] and asm.raw_cmdq[3] == [] and asm.probe_symbol[2] == {}
    assert isinstance(asm, ca.GenTagMixin) and asm.generate_tag != asm.generate_tag


def test_default_map_is_new_for_each_assembler():
    first, second = ca.Assembler(), ca.Assembler()
    assert first.ch_map is not second.ch_map
    first.ch_map[1].append(9)
    assert second.ch_map == DEFAULT_MAP and ca.Assembler().ch_map == DEFAULT_MAP


def test_given_map_is_kept_and_tables_do_not_follow_it():
    ch_map = {7: [1, 2], 8: [], 9: [2]}
    asm = ca.Assembler(ch_map)
    assert asm.ch_map is ch_map
    assert list(asm.drive_cmdq) == [1, 2] and list(asm.probe_cmdq) == [7, 8, 9]
    assert asm.drive2probe == {1: 7, 2: 9}  # listed twice: the later probe channel
    ch_map[8].append(5)
    assert 5 not in asm.drive2probe


def test_empty_map_gives_empty_tables():
    asm = ca.Assembler({})
    assert all(getattr(asm, name) == {} for name in DRIVE_TABLES + PROBE_TABLES)


def test_envelope_memory_size_fixed_at_construction(config):
    before = ca.Assembler()
    config("envelope_cache", 1024)
    after = ca.Assembler()
    assert before.envelop_cache[3].shape == (102400,) and after.envelop_cache[3].shape == (512,)


def test_delay_setters_keep_their_qnumber():
    asm = ca.Assembler()
    drive_box, probe_box = asm.da_delay[3], asm.ad_delay[2]
    assert asm.set_drive_delay(3, 2e-8) is None and asm.set_probe_delay(2, 4.8e-8) is None
    assert asm.da_delay[3] is drive_box and drive_box.value == 2e-8
    assert asm.ad_delay[2] is probe_box and probe_box.value == 4.8e-8


@pytest.mark.parametrize("call", [
    lambda asm: asm.set_drive_delay(1, 1e-8),   # a probe channel
    lambda asm: asm.set_probe_delay(3, 1e-8),   # a drive channel
    lambda asm: asm._clear_drive_cache(2),
])
def test_setters_refuse_other_channels_with_key_error(call):
    asm = ca.Assembler()
    with pytest.raises(KeyError):
        call(asm)
    assert all(box.value == 0 for box in [*asm.da_delay.values(), *asm.ad_delay.values()])


DRIVE_CHANNELS = "one of 3, 4, 5, 6, 7, 8, 11, 12, 13, 14, 15, 16"
QUEUE = [ca.QInsWaitTrig("t"), ca.QInsCapture("c", 3.2e-08), ca.QInsWait("w"), ca.QInsEnd("e")]

WRONG_CHANNELS = [
    ("set_chnl_cmdq", "ch_id", "drive channel", DRIVE_CHANNELS, lambda asm, ch: asm.set_chnl_cmdq(ch, QUEUE)),
    ("set_drive_delay", "ch_id", "drive channel", DRIVE_CHANNELS, lambda asm, ch: asm.set_drive_delay(ch, 1e-8)),
    ("set_probe_delay", "ch_id", "probe channel", "one of 1, 2", lambda asm, ch: asm.set_probe_delay(ch, 1e-8)),
    ("extract_envelop", "ch_id", "drive channel", DRIVE_CHANNELS, lambda asm, ch: asm.extract_envelop(ch, QUEUE)),
    ("divide_cmd", "ch_id", "drive channel", DRIVE_CHANNELS, lambda asm, ch: asm.divide_cmd(ch, QUEUE)),
    ("_link_wave", "drive_ch", "drive channel", DRIVE_CHANNELS, lambda asm, ch: asm._link_wave(ch, QUEUE)),
    ("_clear_drive_cache", "drive_ch", "drive channel", DRIVE_CHANNELS, lambda asm, ch: asm._clear_drive_cache(ch)),
    ("probe_count", "probe_ch", "probe channel", "one of 1, 2", lambda asm, ch: asm.probe_count(ch)),
    ("trigger_count", "probe_ch", "probe channel", "one of 1, 2", lambda asm, ch: asm.trigger_count(ch)),
]


@pytest.mark.parametrize("channel", ["3", False, 2.5, None, b"\x03"])
@pytest.mark.parametrize("operation, argument, kind, allowed, call", WRONG_CHANNELS,
                         ids=[row[0] for row in WRONG_CHANNELS])
def test_a_channel_of_the_wrong_type_is_refused_at_the_call(operation, argument, kind, allowed, call, channel):
    asm = ca.Assembler()
    asm.set_chnl_cmdq(3, QUEUE)
    tables = {name: copy.copy(table) for name, table in vars(asm).items()}
    memories = [memory.copy() for memory in asm.envelop_cache.values()]
    with pytest.raises(TypeError) as refused:
        call(asm, channel)
    assert str(refused.value) == (f"Assembler.{operation}() argument '{argument}' must be a {kind}, {allowed}, "
                                  f"not {channel!r} ({type(channel).__name__})")
    assert {name: copy.copy(table) for name, table in vars(asm).items()} == tables
    assert all((a == b).all() for a, b in zip(asm.envelop_cache.values(), memories))
    assert all(box.value == 0 for box in [*asm.da_delay.values(), *asm.ad_delay.values()])


def test_channels_of_the_map_s_own_kinds_are_taken():
    asm = ca.Assembler({"in": ["out", 7]})
    asm.set_chnl_cmdq("out", QUEUE)
    asm.set_chnl_cmdq(np.int64(7), QUEUE)  # any integer type for an integer channel
    asm.set_probe_delay("in", 1.6e-08)
    assert asm.probe_count("in") == 1 and asm.ad_delay["in"].value == 1.6e-08
    with pytest.raises(ca.AssemblyError, match="OUT channel 8 does not exist"):
        asm.set_chnl_cmdq(8, QUEUE)
    with pytest.raises(TypeError, match="must be a drive channel, one of 'out', 7, not 7.5"):
        asm.set_chnl_cmdq(7.5, QUEUE)


def test_a_channel_the_tables_hold_is_taken_whatever_its_type():
    # 3.0 and True are the keys 3 and 1 of the tables, as they always were
    by_int, by_other = ca.Assembler(), ca.Assembler()
    by_int.set_drive_delay(3, 1.6e-08)
    by_int.set_probe_delay(1, 3.2e-08)
    by_int.set_chnl_cmdq(3, QUEUE)
    by_other.set_drive_delay(3.0, 1.6e-08)
    by_other.set_probe_delay(True, 3.2e-08)
    by_other.set_chnl_cmdq(np.float64(3.0), QUEUE)
    assert by_other.probe_count(1.0) == by_int.probe_count(1) == 1
    assert by_other.trigger_count(True) == by_int.trigger_count(1)
    for ours, theirs in zip(by_other.assemble(), by_int.assemble()):
        assert all(np.array_equal(ours[ch], theirs[ch]) for ch in theirs)
    # and a map of the caller's with float channels takes their integers
    floats = ca.Assembler({1.0: [3.0]})
    floats.set_chnl_cmdq(3, QUEUE)
    assert floats.probe_count(1) == 1


def test_clear_drive_cache_replaces_the_lists():
    asm = ca.Assembler()
    counts, points = asm.capture_count[1], asm.capture_points[1]
    counts.append(4)
    points.append([1e-7])
    asm._clear_drive_cache(5)
    assert asm.capture_count[1] == [] and asm.capture_points[1] == []
    assert counts == [4] and points == [[1e-7]]


def test_extract_frame_numbers_frame_definitions_in_queue_order():
    f1, f2, twin = ca.QInsFrame("a", 1e8), ca.QInsFrame("b", 2e8), ca.QInsFrame("a", 3e8)
    queue = [f1, ca.QInsWait("w"), ca.QInsPlayWave("p", "a", "e", 0.5, 0, 0), f2, twin]
    frames = ca.Assembler.extract_frame(queue)
    assert (f1.frame_idx, f2.frame_idx, twin.frame_idx) == (0, 1, 2)
    assert list(frames) == ["a", "b"] and frames["a"] is twin and frames["b"] is f2
    assert len(queue) == 5 and queue[2].frame_idx == 0
    assert ca.Assembler().extract_frame([ca.QInsWait("w")]) == {}


@pytest.mark.parametrize("cmdq", [None, (ca.QInsFrame("a", 1e8),)])
def test_extract_frame_refuses_what_is_not_a_list(cmdq):
    with pytest.raises(TypeError, match="cmdq"):
        ca.Assembler.extract_frame(cmdq)
