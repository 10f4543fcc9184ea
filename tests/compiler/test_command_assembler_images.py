"""Channel intake and the memory images."""
import pytest
np = pytest.importorskip("numpy")

from cmdasm_queues import closing, envelope, frame, play, waits
from corvane.compiler import command_assembler as ca

ROW = 81920


def mov(value, reg=1):
    return ca.QInsMov(f"m{value:08x}", reg, value)


@pytest.mark.parametrize("channel", [1, 9])
def test_an_unknown_channel_is_refused_and_nothing_changes(channel):
    asm = ca.Assembler()
    queue = [envelope("e", 4), *closing()]
    with pytest.raises(ca.AssemblyError) as refused:
        asm.set_chnl_cmdq(channel, queue)
    assert str(refused.value) == f"OUT channel {channel} does not exist"
    assert all(q == [] for q in asm.raw_cmdq.values()) and queue[0].envelop_slice == slice(0, None, 1)
    assert not any(m.any() for m in asm.envelop_cache.values())


def test_images_shapes_dtypes_and_bits():
    asm = ca.Assembler()
    asm.set_chnl_cmdq(4, [frame(), envelope("e", 40, 1.0), mov(0x8000FFFF), ca.QInsWaitTrig("t"), play(),
                          ca.QInsCapture("c", 1.6e-07, 3.2e-08), *closing()])
    envelopes, drives, probes = asm.assemble()
    assert list(envelopes) == list(drives) == list(probes) == [1, 2]
    for probe_ch in (1, 2):
        assert envelopes[probe_ch].shape == (6, 102400) and envelopes[probe_ch].dtype == np.int16
        assert drives[probe_ch].shape == (6, ROW) and drives[probe_ch].dtype == np.uint32
        assert probes[probe_ch].dtype == np.int32 and probes[probe_ch].ndim == 1
    row = drives[1][1]
    assert row[8:16].tolist() == [0xFFFF0138, 0x8000, 0, 0, 0, 0, 0, 0]  # 38 01 FF FF | 00 80 ...: top bits kept
    assert drives[1][1][8 * 2] == 0xF4  # the trigger wait
    assert row.view(np.uint8)[:32 * len(asm.drive_cmdq[4])].tobytes() == b"".join(bytes(r) for r in asm.drive_cmdq[4])
    assert not row[8 * len(asm.drive_cmdq[4]):].any() and not drives[1][[0, 2, 3, 4, 5]].any()
    assert (envelopes[1][1] == asm.envelop_cache[4]).all() and envelopes[1][1] is not asm.envelop_cache[4]
    assert (envelopes[1][1][16:56] == 16383).all()
    probe = asm.probe_cmdq[1]
    assert len(probes[1]) == 4 * (len(probe) + 2)  # the delayed capture packs three records
    assert probes[1].tobytes() == b"".join(bytes(r) for r in probe)
    assert len(probes[2]) == 0


def test_top_bits_are_kept_in_both_kinds_of_word():
    asm = ca.Assembler()
    asm.set_chnl_cmdq(3, [ca.QInsJumpWithJudge("j", 0x1234, 0xFFFF, "j"), *closing()])

    class Marked(ca._QInsPWaitTrig):
        def __bytes__(self):
            return b"\xff" * 16

    asm.probe_cmdq[2].append(Marked("x"))
    _, drives, probes = asm.assemble()
    assert drives[1][0][0] == 0x12341028 and drives[1][0][1] == 0x0000FFFF
    assert probes[2].tolist() == [-1, -1, -1, -1]


def test_a_drive_row_holds_10240_records():
    asm = ca.Assembler()
    asm.set_chnl_cmdq(16, [mov(0x80000000 + i, reg=i % 16) for i in range(10240)])
    row = asm.assemble()[1][2][5]
    assert row[-8] == 0x0F38 | (0x80000000 + 10239 & 0xFFFF) << 16 and row[-7] == 0x8000


@pytest.mark.parametrize("queue, drive_delay", [
    ([mov(i) for i in range(10241)], 0),
    ([mov(i) for i in range(10239)] + [ca.QInsWaitTrig("t")], 4e-09),  # the drive delay's silence is the 10241st
], ids=["records", "with the drive delay"])
@pytest.mark.parametrize("assembler", [ca.Assembler, type("Derived", (ca.Assembler,), {})],
                         ids=["Assembler", "a subclass"])  # a subclass loads through its own operations
def test_a_drive_queue_longer_than_its_row_is_refused_at_load(queue, drive_delay, assembler):
    asm = assembler()
    asm.set_drive_delay(16, drive_delay)
    asm.set_chnl_cmdq(3, [mov(7), *closing()])
    asm.set_chnl_cmdq(16, [mov(5), *closing()])
    before = asm.assemble()
    kept = (asm.drive_cmdq[16], asm.probe_cmdq[2], asm.raw_cmdq[16])
    with pytest.raises(ValueError) as refused:
        asm.set_chnl_cmdq(16, queue)
    assert str(refused.value) == ("The drive queue of channel 16 holds 10241 records, more than the 10240 a drive "
                                  "command memory row holds")
    assert (asm.drive_cmdq[16], asm.probe_cmdq[2], asm.raw_cmdq[16]) == kept
    after = asm.assemble()
    assert all((after[n][p] == before[n][p]).all() for n in range(3) for p in (1, 2))
    assert after[1][1][0][0] == 0x00070138 and after[1][2][5][0] == 0x00050138


def test_assemble_still_refuses_a_drive_queue_grown_past_its_row():
    asm = ca.Assembler()
    asm.set_chnl_cmdq(3, [mov(1)])
    asm.drive_cmdq[3].extend(mov(i) for i in range(10240))
    with pytest.raises(ValueError, match="The drive queue of channel 3 holds 10241 records, more than the 10240"):
        asm.assemble()


def test_a_channel_never_loaded_and_a_probe_channel_without_drive_channels():
    asm = ca.Assembler({1: [3, 4], 2: []})
    envelopes, drives, probes = asm.assemble()
    assert not drives[1].any() and not envelopes[1].any() and envelopes[1].shape == (2, 102400)
    assert drives[2].shape == (0, ROW) and envelopes[2].shape == (0, 102400) and envelopes[2].dtype == np.int16
    assert probes[1].size == 0 and probes[2].size == 0


def test_images_are_new_and_packed_at_the_call():
    asm = ca.Assembler()
    asm.set_drive_delay(3, 1.6e-08)
    asm.set_chnl_cmdq(3, [ca.QInsWaitTrig("t"), *closing()])
    first = asm.assemble()
    asm.set_drive_delay(3, 3.2e-08)
    second = asm.assemble()
    assert first[1][1][0][9] >> 16 == 4 and second[1][1][0][9] >> 16 == 8
    assert all(a[1] is not b[1] for a, b in zip(first, second))


def test_the_drive_channel_loaded_last_defines_the_probe_program():
    asm = ca.Assembler()
    asm.set_chnl_cmdq(3, [ca.QInsWaitTrig("t"), ca.QInsCapture("c", 1.6e-07), *closing()])
    linked_three = asm.drive_cmdq[3]
    asm.set_chnl_cmdq(4, [*waits(2), *closing()])
    assert asm.drive_cmdq[3] is linked_three and linked_three[1].tag == "c"
    assert [type(r) for r in asm.probe_cmdq[1]] == [ca._QInsPWaitTrig, ca._QInsPJump]
    assert asm.capture_count[1] == [0] and asm.probe_count(1) == 0 and asm.trigger_count(1) == 1


def test_the_same_queue_into_two_channels():
    asm = ca.Assembler()
    shared = envelope("e", 70)
    queue = [frame(), shared, play(), *closing()]
    asm.set_chnl_cmdq(3, queue)
    asm.set_chnl_cmdq(5, queue)
    assert (asm.envelop_cache[3] == asm.envelop_cache[5]).all() and asm.envelop_cache[3][16:86].all()
    assert asm.drive_cmdq[3][1] is not asm.drive_cmdq[5][1] and asm.drive_cmdq[3] == asm.drive_cmdq[5]


FAILING_LOADS = [
    ("missing frame", lambda: [frame("f"), envelope("late", 8), play(frame_tag="x"), *closing()], ca.AssemblyError),
    ("envelope too large", lambda: [frame("f"), envelope("late", 8), envelope("huge", 102400), *closing()],
     ValueError),
    ("missing jump target", lambda: [frame("f"), envelope("late", 8), ca.QInsJump("j", "x"), *closing()], KeyError),
    ("capture after a timed loop",
     lambda: [frame("f"), envelope("late", 8), ca.QInsMov("s", 0, 0), ca.QInsPlayWave("pl", "f", "late", 0.5, 0, 0),
              ca.QInsMov("i", 0, 1, "+"), ca.QInsJumpWithReg("x", 0, 2, "a"), ca.QInsJump("b", "pl"), ca.QInsWait("a"),
              ca.QInsCapture("c", 3.2e-08), *closing()], ca.AssemblyError),
    ("queue not a list", lambda: (frame("f"),), TypeError),
    ("item not a record", lambda: [frame("f"), envelope("late", 8), 1, *closing()], TypeError),
    ("frame tag where an envelope goes", lambda: [frame("f"), envelope("late", 8), play("f"), *closing()],
     ca.AssemblyError),
    ("drive queue past its row", lambda: [envelope("late", 8), *(mov(i) for i in range(10241))], ValueError),
]


@pytest.mark.parametrize("case, make, error", FAILING_LOADS, ids=[case[0] for case in FAILING_LOADS])
def test_a_failed_load_leaves_the_images_of_the_last_good_load(case, make, error):
    asm = ca.Assembler()
    good = [frame("f"), envelope("e", 100), ca.QInsWaitTrig("t"), play(), ca.QInsCapture("c", 1.6e-07),
            *closing()]
    asm.set_chnl_cmdq(3, good)
    before = asm.assemble()
    tables = {name: dict(value) for name, value in vars(asm).items()}
    statistics = (list(asm.capture_count[1]), [list(s) for s in asm.capture_points[1]])

    bad = make()
    with pytest.raises(error):
        asm.set_chnl_cmdq(3, bad)
    after = asm.assemble()
    for old, new in zip(before, after):
        assert all((old[k] == new[k]).all() for k in old)
    assert {name: dict(value) for name, value in vars(asm).items()} == tables
    assert all(asm.drive_cmdq[3][i] is tables["drive_cmdq"][3][i] for i in range(len(good) - 1))
    assert (list(asm.capture_count[1]), [list(s) for s in asm.capture_points[1]]) == statistics
    assert all(r.envelop_slice == slice(0, None, 1) for r in bad if isinstance(r, ca.QInsEnvelop))


def jump_to(index):
    jump = ca._QInsPJump("far", "x")
    jump.ins_idx = index
    return jump


@pytest.mark.parametrize("which, load, record", [
    ("drive", lambda asm: asm.set_chnl_cmdq(3, [ca.QInsMov("m", 300, 1), *closing()]),
     "QInsMov(tag='m', reg=300, value=1, type='=')"),
    ("probe", lambda asm: (asm.set_chnl_cmdq(3, [ca.QInsWaitTrig("t")]),
                           asm.probe_cmdq[1].insert(2, jump_to(70000))),
     "_QInsPJump(tag='far', target='x')"),
])
def test_a_record_that_cannot_be_packed_is_a_value_error_naming_it(which, load, record):
    asm = ca.Assembler()
    load(asm)
    with pytest.raises(ValueError) as refused:
        asm.assemble()
    message = str(refused.value)
    index = 0 if which == "drive" else 2
    channel = 3 if which == "drive" else 1
    assert message.startswith(f"The record {index} of the {which} queue of channel {channel}, {record}")
    assert ", cannot be packed: " in message and "requires 0 <= number <=" in message
    assert type(refused.value.__cause__).__name__ == "error"  # struct.error, kept as the cause
