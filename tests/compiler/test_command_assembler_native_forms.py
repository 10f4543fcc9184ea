"""The images and the probe timing of library records, which the assembler
works out from their fields without their Python-level operations, against
what those operations give: every value kind, refusals, replaced operations
and a configuration changed in the middle of a queue."""
import pytest
np = pytest.importorskip("numpy")

from cmdasm_queues import closing, envelope, frame
from records_fakes import config  # noqa: F401  (fixture)
from corvane.compiler import command_assembler as ca

DRIVE = 4


def drive_row(queue, asm=None):
    """The packed bytes of the drive records of channel 4, and the assembler."""
    asm = asm or ca.Assembler()
    asm.set_chnl_cmdq(DRIVE, queue)
    _, drives, _ = asm.assemble()
    count = len(asm.drive_cmdq[DRIVE])
    return drives[1][1].view(np.uint8)[:32 * count].tobytes(), asm


def expected_row(asm):
    """The same bytes through each record's own byte form."""
    return b"".join(bytes(record) for record in asm.drive_cmdq[DRIVE])


def every_kind(**values):
    """A queue with a record of every drive class; `values` replace the
    plain values of the QInsMov and QInsPlayWave."""
    mov = values.get("mov", (3, 0x8000FFFF))
    wave = values.get("wave", (0.5, 2.5e8, 0.75))
    return [
        frame("f", 1e8), frame("g", -3e8), envelope("e", 40, 0.25), envelope("h", 96, 1.0),
        ca.QInsWaitTrig("t"), ca.QInsResetF("r", "Phase", "g"), ca.QInsIncPhase("i", -7.5, "g"),
        ca.QInsMov("m", *mov, "+"), ca.QInsMov("n", 255, 0, "="),
        ca.QInsPlayWave("p", "f", "e", *wave), ca.QInsPlayWave("q", "g", "h", 1.0, 0, 0),
        ca.QInsPlayZero("z", 2.4e-08), ca.QInsPlayZero("y", 0),
        ca.QInsCapture("c", 1.6e-07), ca.QInsJump("j", "a"), ca.QInsJumpWithReg("k", 2, 7, "a"),
        ca.QInsJumpWithJudge("l", 5, 0xFFFF, "a"), ca.QInsWait("a"), *closing(),
    ]


class Index:
    """An integer that is not an int: packed through __index__."""

    def __init__(self, n):
        self.n = n

    def __index__(self):
        return self.n


@pytest.mark.parametrize("values", [
    {},
    {"mov": (np.uint8(3), np.int64(0x8000FFFF))},
    {"mov": (Index(3), Index(7))},
    {"mov": (True, 1)},
    {"wave": (np.float32(0.5), np.float64(2.5e8), 0.75)},
    {"wave": (0.999, 2**70, -1e300)},
    {"wave": (0, 1, 2)},
], ids=["plain", "numpy", "index", "bool", "numpy-floats", "extremes", "ints"])
def test_images_are_the_records_own_byte_forms(values):
    row, asm = drive_row(every_kind(**values))
    assert row == expected_row(asm)


@pytest.mark.parametrize("record, message", [
    (ca.QInsMov("m", 1, 2**32), "DriveCommandRecord field 'value' requires 0 <= number <= 4294967295, got 4294967296"),
    (ca.QInsMov("m", -1, 0), "DriveCommandRecord field 'reg_addr' requires 0 <= number <= 255, got -1"),
    (ca.QInsMov("m", 1, 2.0), "DriveCommandRecord field 'value' requires an integer, got 2.0 (float)"),
    (ca.QInsJumpWithJudge("l", 0, 0x10000, "l"), "DriveCommandRecord field 'value' requires 0 <= number <= "
                                                      "4294967295, got 4294967296"),
])
def test_values_that_do_not_fit_are_refused_as_before(record, message):
    asm = ca.Assembler()
    asm.set_chnl_cmdq(DRIVE, [record, *closing()])
    with pytest.raises(ValueError) as refused:
        asm.assemble()
    assert str(refused.value) == (f"The record 0 of the drive queue of channel {DRIVE}, {record!r}, "
                                  f"cannot be packed: {message}")


@pytest.mark.parametrize("record, message", [
    (ca.QInsPlayZero("z", float("nan")), "QInsPlayZero.width must be a finite number, not nan"),
    (ca.QInsPlayZero("z", -1e-6), "QInsPlayZero.width = -1e-06 gives a silence (in units) of -250, outside its "
                                  "field 0..4294967295"),
    (ca.QInsIncPhase("i", float("inf"), "f"), "QInsIncPhase.phase must be a finite number, not inf"),
])
def test_field_refusals_name_the_record_field(record, message):
    asm = ca.Assembler()
    with pytest.raises(ValueError) as refused:
        asm.set_chnl_cmdq(DRIVE, [frame("f"), record, *closing()])
        asm.assemble()
    assert str(refused.value) == message


def test_a_frame_index_past_its_field_is_refused():
    asm = ca.Assembler()
    queue = [frame("f"), ca.QInsIncPhase("i", 0.5, "f"), *closing()]
    asm.set_chnl_cmdq(DRIVE, queue)
    asm.drive_cmdq[DRIVE][1].frame_idx = 64  # 64 * 4 + 1 passes the byte of reg_addr
    with pytest.raises(ValueError, match="field 'reg_addr' requires 0 <= number <= 255, got 257$"):
        asm.assemble()


def test_a_qnumber_width_is_read_when_packed():
    asm = ca.Assembler()
    asm.set_drive_delay(DRIVE, 0)
    box = ca.QNumber()
    box.value = 3.2e-08
    row, asm = drive_row([ca.QInsPlayZero("z", box), *closing()], asm)
    assert row[:8] == bytes([0x44, 0, 0, 0, 0, 0, 8, 0])
    box.value = 6.4e-08
    _, drives, _ = asm.assemble()
    assert drives[1][1][1] == 16 << 16


def replace_pack(cls, monkeypatch):
    monkeypatch.setattr(cls, "_pack_cmd", lambda self: [0x77, 1, 2, 3, 4, 0, 0, 5, 6])


def replace_check(cls, monkeypatch):
    def refuse(self):
        raise ca.AssemblyError(f"checked {self.tag}")
    monkeypatch.setattr(cls, "_check_attr", refuse)


def replace_field(cls, monkeypatch):
    monkeypatch.setattr(cls, "width", property(lambda self: 6.4e-08), raising=False)


def replace_frequency(cls, monkeypatch):
    monkeypatch.setattr(cls, "frequency_normalization32", staticmethod(lambda freq: 12345))


@pytest.mark.parametrize("cls, replace, word", [
    (ca.QInsPlayZero, replace_pack, [0x0002_0177, 0x0003_0000]),
    (ca.QInsPlayZero, replace_field, [0x44, 0x0010_0000]),
    (ca.QInsFrame, replace_frequency, [0x3039_0011, 0]),
])
def test_an_operation_replaced_on_a_library_class_takes_effect(cls, replace, word, monkeypatch):
    queue = [ca.QInsFrame("f", 1e8), ca.QInsPlayZero("z", 3.2e-08), *closing()]
    replace(cls, monkeypatch)
    row, asm = drive_row(queue)
    assert row == expected_row(asm)
    first = 0 if cls is ca.QInsFrame else 1
    assert list(np.frombuffer(row, np.uint32)[8 * first:8 * first + 2]) == word


def test_a_check_replaced_on_a_library_class_is_run(monkeypatch):
    asm = ca.Assembler()
    asm.set_chnl_cmdq(DRIVE, [ca.QInsMov("m0", 1, 2), *closing()])
    replace_check(ca.QInsMov, monkeypatch)
    with pytest.raises(ca.AssemblyError, match="^checked m0$"):
        asm.assemble()


def test_a_subclass_keeps_its_own_field_reading():
    class Longer(ca.QInsPlayZero):
        @property
        def width(self):
            return self.__dict__["kept"] * 2

        @width.setter
        def width(self, value):
            self.__dict__["kept"] = value

    row, asm = drive_row([Longer("z", 3.2e-08), ca.QInsPlayZero("y", 3.2e-08), *closing()])
    assert row == expected_row(asm)
    assert list(np.frombuffer(row, np.uint32)[[1, 9]]) == [16 << 16, 8 << 16]


class Retuning(ca.QInsWait):
    """A wait whose packing and timing change the output rate."""

    rate = 4e9

    def _pack_cmd(self):
        ca.global_config["OUTSrate"] = self.rate
        return super()._pack_cmd()

    @property
    def overhead(self):
        ca.global_config["OUTSrate"] = self.rate
        return 0.0


def test_records_after_a_configuration_change_read_the_new_value(config):
    queue = [frame("f"), ca.QInsPlayZero("a", 3.2e-08), Retuning("w"), ca.QInsPlayZero("b", 3.2e-08),
             ca.QInsFrame("g", 1e8), *closing()]
    asm = ca.Assembler()
    asm.set_chnl_cmdq(DRIVE, queue)
    ca.global_config["OUTSrate"] = 8e9
    _, drives, _ = asm.assemble()
    row = drives[1][1].view(np.uint8)[:32 * len(asm.drive_cmdq[DRIVE])].tobytes()
    ca.global_config["OUTSrate"] = 8e9
    before = b"".join(bytes(r) for r in asm.drive_cmdq[DRIVE][:3])
    unchanged = expected_row(asm)
    ca.global_config["OUTSrate"] = 4e9
    after = b"".join(bytes(r) for r in asm.drive_cmdq[DRIVE][3:])
    assert row == before + after != unchanged


def delays(asm):
    """The delays of the probe program of channel 4, in 16 ns steps."""
    return [int(np.frombuffer(bytes(r), np.uint16)[0]) for r in asm.probe_cmdq[1]
            if isinstance(r, ca._QInsPTrigDelay)]


def test_probe_delays_follow_overheads_and_a_changed_rate(config):
    queue = [frame("f"), envelope("e", 64), ca.QInsWaitTrig("t"), ca.QInsPlayWave("p", "f", "e", 0.5, 0, 0),
             Retuning("w"), ca.QInsPlayWave("q", "f", "e", 0.5, 0, 0), ca.QInsPlayZero("z", 3.2e-07),
             ca.QInsCapture("c", 1.6e-07), *closing()]
    ca.global_config["OUTSrate"] = 8e9
    asm = ca.Assembler()
    asm.set_chnl_cmdq(DRIVE, queue)
    # 128 bytes: 8 ns at 8e9, then 16 ns at 4e9 after the retuning wait; the silence's 320 ns,
    # at 32 samples a unit of 8 ns at 4e9, after them
    assert delays(asm)[0] == round((8e-09 + 16e-09 + 3.2e-07) / 1.6e-08)


def test_a_subclass_overhead_times_the_probe():
    class Slow(ca.QInsWait):
        @property
        def overhead(self):
            return 1.6e-06

    asm = ca.Assembler()
    asm.set_chnl_cmdq(DRIVE, [ca.QInsWaitTrig("t"), Slow("s"), ca.QInsPlayZero("z", 1.6e-07),
                              ca.QInsCapture("c", 1.6e-07), *closing()])
    assert delays(asm)[0] == 110


def test_linking_sees_a_field_a_library_class_gains_after_use(monkeypatch):
    def load():
        wait = ca.QInsWait("w")
        wait.target = "end"
        asm = ca.Assembler()
        asm.set_chnl_cmdq(DRIVE, [wait, ca.QInsPlayZero("z", 3.2e-08), ca.QInsEnd("end")])
        return asm.drive_cmdq[DRIVE][0]

    assert not hasattr(load(), "ins_idx")  # a target alone makes no jump
    monkeypatch.setattr(ca.QInsWait, "ins_idx", 0, raising=False)
    assert vars(load())["ins_idx"] == 2


@pytest.mark.parametrize("samples, stored", [
    (np.array([0.5, 2.0001, -2.00013]), [8191, 32767, -32768]),
    (np.array([1.0, 0.0, -1.0, 0.25])[::2], [16383, -16383]),
    (np.array([1, -1]), [16383, -16383]),
], ids=["edges", "strided", "ints"])
def test_envelope_samples_stored_as_int16(samples, stored):
    asm = ca.Assembler()
    asm.set_chnl_cmdq(DRIVE, [ca.QInsEnvelop("e", samples), *closing()])
    assert asm.envelop_cache[DRIVE][16:16 + len(stored)].tolist() == stored


@pytest.mark.parametrize("samples, shown", [
    ([0.0, 2.5], "sample 1 = 2.5 scales to 40957.5"),
    ([np.nan], "sample 0 = nan scales to nan"),
    ([1.0, -np.inf], "sample 1 = -inf scales to -inf"),
    ([-2.0002], "sample 0 = -2.0002 scales to -32769.2766"),
    ([1, 3], "sample 1 = 3 scales to 49149"),
])
def test_envelope_samples_int16_cannot_hold_are_refused(samples, shown):
    asm = ca.Assembler()
    with pytest.raises(ValueError) as refused:
        asm.set_chnl_cmdq(DRIVE, [ca.QInsEnvelop("e", np.array(samples)), *closing()])
    assert str(refused.value) == f"QInsEnvelop.envelop {shown}, which int16 cannot hold (-32768..32767)"


@pytest.mark.parametrize("head", [
    np.arange(16, dtype=np.int16),
    np.arange(32, dtype=np.int16)[::2],
    np.arange(16, dtype=np.int16).reshape(4, 4),
    np.arange(16, dtype=">i2"),
    list(range(16)),
], ids=["plain", "strided", "square", "big-endian", "list"])
def test_the_header_is_written_from_any_form_of_the_configured_samples(config, head):
    ca.global_config["envelope_head"] = head
    asm = ca.Assembler()
    asm.set_chnl_cmdq(DRIVE, [*closing()])
    assert asm.envelop_cache[DRIVE][:16].tolist() == np.ravel(head).tolist()


def test_a_header_of_other_than_16_samples_is_refused(config):
    ca.global_config["envelope_head"] = np.arange(15, dtype=np.int16)
    with pytest.raises(ValueError, match=r"^global_config\['envelope_head'\] must hold 16 samples, not 15$"):
        ca.Assembler().set_chnl_cmdq(DRIVE, [*closing()])
