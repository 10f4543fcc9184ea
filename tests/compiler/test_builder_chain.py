"""The builder tool chain end to end: the example's channel program compiled,
loaded into the command assembler and assembled; the memory images hold the
records' byte forms, and every jump's index names the record its target tag
named in the compiled queue."""
import pytest
np = pytest.importorskip("numpy")

from corvane.compiler import kelvo

DRIVE = 3  # the first drive channel of probe channel 1 in the default map
OPCODES = {"QInsWait": 0x00, "QInsPlayWave": 0x04, "QInsFrame": 0x11, "QInsJump": 0x18, "QInsIncPhase": 0x21,
           "QInsJumpWithReg": 0x28, "QInsPlayZero": 0x44, "QInsWaitTrig": 0xF4, "QInsEnd": 0xF8}


def channel_program():
    channel = kelvo.InsChannel()
    frame = channel.ins_frame(1.25e8)
    envelope = channel.ins_envelope(np.hanning(16))
    pulse = frame * envelope
    channel.ins_variable("shots", 0)
    channel.wait_for_trigger()
    channel.play_wave(pulse, amp=0.5)
    channel.capture(1.6e-7)
    with channel.ins_if("shots == 0") as first_shot:
        first_shot.inc_phase(frame, np.pi / 2)
        first_shot.play_wave(pulse)
    with channel.ins_else() as later_shots:
        later_shots.play_zero(2e-8)
    with channel.ins_loop(4) as repeat:
        repeat.play_wave(pulse, amp=0.25)
        repeat.play_zero(1e-8)
    channel.ins_add("shots", 1)
    return channel


@pytest.fixture(scope="module")
def chain():
    queue = channel_program().compile()
    assembler = kelvo.Assembler()
    assembler.set_chnl_cmdq(DRIVE, queue)
    envelopes, drives, probes = assembler.assemble()
    return queue, assembler, envelopes, drives, probes


def words(records, dtype):
    return np.frombuffer(b"".join(bytes(record) for record in records), dtype=dtype)


def test_drive_image_holds_the_linked_records(chain):
    queue, assembler, _, drives, _ = chain
    linked = assembler.drive_cmdq[DRIVE]
    image = drives[1]
    assert image.shape == (6, 81920) and image.dtype == np.uint32
    packed = words(linked, "<u4")
    assert np.array_equal(image[0, :len(packed)], packed)
    assert not image[0, len(packed):].any() and not image[1:].any()
    assert not drives[2].any()

    # one drive record per compiled record, envelope definitions left out and
    # the capture replaced by silence under its tag
    compiled = [r for r in queue if not isinstance(r, kelvo.QInsEnvelop)]
    assert [r.tag for r in linked] == [r.tag for r in compiled]
    kinds = [type(r).__name__ for r in compiled]
    assert [type(r).__name__ for r in linked] == ["QInsPlayZero" if k == "QInsCapture" else k for k in kinds]
    assert image[0].view(np.uint8)[0:4 * len(packed):32].tolist() == [
        OPCODES.get(type(r).__name__, 0x38 if getattr(r, "type", "") == "=" else 0x48) for r in linked]


def test_every_jump_lands_where_its_builder_target_named(chain):
    queue, assembler, _, drives, _ = chain
    row = drives[1][0].view(np.uint8)
    position = {record.tag: i for i, record in enumerate(assembler.drive_cmdq[DRIVE])}
    jumps = [(i, r) for i, r in enumerate(assembler.drive_cmdq[DRIVE]) if hasattr(r, "target")]
    assert len(jumps) == 4
    for i, record in jumps:
        index = int.from_bytes(row[32 * i + 6:32 * i + 10].tobytes(), "little")
        assert index == position[record.target]
    (_, condition), (_, over), (_, exit_jump), (_, back) = jumps
    compiled = {r.tag: r for r in queue}
    assert type(compiled[condition.target]) is kelvo.QInsIncPhase
    assert type(compiled[back.target]) is kelvo.QInsPlayWave and compiled[back.target].amp == 0.25
    assert type(compiled[over.target]) is kelvo.QInsMov and compiled[over.target].value == 0  # loop counter reset
    assert type(compiled[exit_jump.target]) is kelvo.QInsWait


def test_probe_and_envelope_images(chain):
    queue, assembler, envelopes, _, probes = chain
    assert probes[1].dtype == np.int32
    assert np.array_equal(probes[1], words(assembler.probe_cmdq[1], "<i4"))
    assert sum(isinstance(r, kelvo.QInsCapture) for r in assembler.probe_cmdq[1]) == 1
    assert probes[2].size == 0
    definition = next(r for r in queue if isinstance(r, kelvo.QInsEnvelop))
    samples = np.frombuffer(bytes(definition), dtype="<i2")
    assert envelopes[1].shape == (6, 102400)
    assert np.array_equal(envelopes[1][0, 16:16 + samples.size], samples)
    assert not envelopes[1][0, 16 + samples.size:].any() and not envelopes[1][1:].any()


# ---- a program that grows after a compile --------------------------------------

STEP = 1.6e-8  # one probe step


def drive_starts(image, end_opcode=0xF8):
    """Run a straight drive row from its first record to its end: the start
    time after the last trigger wait of every record reached, by index."""
    records = image.view(np.uint8).reshape(-1, 32)
    starts, now = {}, 0.0
    for i, record in enumerate(records):
        opcode, index = record[0], int.from_bytes(record[6:10].tobytes(), "little")
        assert opcode not in (0x18, 0x28), "a straight program"
        if opcode == 0xF4:
            now = 0.0
        starts[i] = now
        if opcode == end_opcode:
            return starts
        if opcode in (0x44, 0x04):  # silence units or envelope steps, both 4 ns
            now += index * 4e-9
    raise AssertionError("the drive program has no end")


def probe_capture_starts(image):
    """Run a probe program once through: the start time after the last
    trigger wait of each capture, in order."""
    starts, now, before = [], 0.0, None
    for steps, _, _, word in image.reshape(-1, 4):
        opcode, flag = word >> 16, word & 0xFFFF
        if opcode == 3:
            return starts
        if opcode == 0:
            now = 0.0
        # a capture's first record: both sides, or the output side of a
        # delayed capture, whose other two records follow
        if opcode == 2 and (flag == 1 or (flag == 3 and before != (2, 1))):
            starts.append(now)
        now += steps * STEP
        before = (opcode, flag)
    raise AssertionError("the probe program has no jump back")


@pytest.mark.parametrize("grow", [
    lambda channel, pulse: (channel.play_zero(6.4e-8), channel.capture(3.2e-7)),
    lambda channel, pulse: (channel.play_wave(pulse), channel.capture(1.6e-7, delay=3.2e-8), channel.play_zero(1.6e-8)),
    lambda channel, pulse: (channel.wait(), channel.capture(1.6e-7), channel.end()),
    lambda channel, pulse: (channel.wait_for_trigger(), channel.play_zero(3.2e-8), channel.capture(1.6e-7)),
])
def test_a_program_grown_after_a_compile_runs_its_new_captures(grow):
    channel = kelvo.InsChannel()
    frame = channel.ins_frame(1.25e8)
    pulse = frame * channel.ins_envelope(np.ones(128) * 0.5)  # 128 samples: 16 ns, one probe step
    channel.wait_for_trigger()
    channel.play_zero(3.2e-8)
    channel.capture(1.6e-7)
    first = channel.compile()
    grow(channel, pulse)
    queue = channel.compile()

    # one closing wait and one end, at the end of the program as it stands
    kinds = [type(record).__name__ for record in queue]
    assert kinds[-2:] == ["QInsWait", "QInsEnd"] and kinds.count("QInsEnd") == 1
    assert [type(r).__name__ for r in first][-3:] == ["QInsCapture", "QInsWait", "QInsEnd"]

    assembler = kelvo.Assembler()
    assembler.set_chnl_cmdq(DRIVE, queue)
    _, drives, probes = assembler.assemble()
    reached = drive_starts(drives[1][0])
    position = {record.tag: i for i, record in enumerate(assembler.drive_cmdq[DRIVE])}
    captures = [position[record.tag] for record in queue if isinstance(record, kelvo.QInsCapture)]
    assert len(captures) == 2
    # the drive reaches every capture's silence, at the time the probe captures
    assert all(i in reached for i in captures)
    assert [reached[i] for i in captures] == pytest.approx(probe_capture_starts(probes[1]), abs=1e-12)
