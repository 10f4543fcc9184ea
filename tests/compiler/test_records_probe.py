"""Probe command records and the capture's byte form."""
import re
import struct

import pytest

from corvane.compiler import command_assembler as ca
from records_fakes import config  # noqa: F401  (fixture)


def probe(*words16):
    """A ProbeCommandRecord from its eight 16-bit values in byte order."""
    return struct.pack("<8H", *words16)


def linked_jump(index):
    jump = ca._QInsPJump("j", "w")
    jump.ins_idx = index
    return jump


@pytest.mark.parametrize("record, expected", [
    (ca._ProbeCommand("p"), bytes(16)),
    (ca._QInsPWaitTrig("w"), bytes(16)),
    (ca._QInsPJump("j", "w"), probe(0, 0, 0, 0, 0, 0, 0, 3)),
    (linked_jump(5), bytes.fromhex("00000000000000000500000000000300")),
    (ca._QInsPTrigDelay("d", 1e-6), bytes.fromhex("3e000000000000000000000003000100")),  # 62.499... steps
    (ca._QInsPTrigDelay("d", 8e-9), probe(0, 0, 0, 0, 0, 0, 3, 1)),  # half a step goes to 0
    (ca._QInsPTrigDelay("d", 2.4e-8), probe(2, 0, 0, 0, 0, 0, 3, 1)),
    (ca._QInsPTrigDelay("d", 1.048560e-03), probe(65535, 0, 0, 0, 0, 0, 3, 1)),
])
def test_probe_record_bytes(record, expected):
    assert bytes(record) == expected
    assert record.overhead == 1.6e-08


def test_probe_record_classes():
    assert ca._ProbeCommand.__bases__ == (object,) and not issubclass(ca._ProbeCommand, ca.CRVCommand)
    for cls in (ca._QInsPWaitTrig, ca._QInsPTrigDelay, ca._QInsPJump):
        assert cls.__bases__ == (ca._ProbeCommand,)
    assert ca._QInsPTrigDelay("d", 0).ch_flag == {"all": 3, "ad": 2, "da": 1}
    assert ca._QInsPJump("j", "w").ins_idx == 0
    assert ca._QInsPJump("j", "w") == ca._QInsPJump(tag="j", target="w")
    assert repr(ca._QInsPTrigDelay("d", 1e-7)) == "_QInsPTrigDelay(tag='d', delay=1e-07)"


def test_delay_reads_its_qnumber_when_packed():
    box = ca.QNumber()
    record = ca._QInsPTrigDelay("d", box)
    box.value = 3.2e-8
    assert bytes(record) == probe(2, 0, 0, 0, 0, 0, 3, 1)


@pytest.mark.parametrize("delay, shown", [(-1.6e-8, "-1.6e-08"), (1.048576e-03, "0.001048576"), (float("nan"), "nan")])
def test_delays_outside_the_step_field(delay, shown):
    with pytest.raises(ValueError, match=re.escape("_QInsPTrigDelay.delay") + ".*" + re.escape(shown)):
        bytes(ca._QInsPTrigDelay("d", delay))


def test_jump_index_outside_its_field():
    with pytest.raises(struct.error, match="'jump_index'"):
        bytes(linked_jump(65536))


# ---- capture ------------------------------------------------------------------

@pytest.mark.parametrize("width, probe_delay, expected", [
    (1.6e-07, 0, bytes.fromhex("0a0000000a0000000000000003000200")),
    (1.6e-07, 3.2e-08, bytes.fromhex("02000000000000000000000001000200"
                                     "080000000a0000000000000003000200"
                                     "020000000a0000000000000002000200")),
    (1.6e-07, 8e-09, probe(10, 0, 10, 0, 0, 0, 3, 2)),     # half a step goes to 0: one record
    (1.6e-07, -3.2e-08, probe(10, 0, 10, 0, 0, 0, 3, 2)),  # so does a negative delay
    (1.6e-07, -1e300, probe(10, 0, 10, 0, 0, 0, 3, 2)),  # however far below zero
    (1.6e-07, 1.6e-07, probe(10, 0, 0, 0, 0, 0, 1, 2) + probe(0, 0, 10, 0, 0, 0, 3, 2) + probe(10, 0, 10, 0, 0, 0, 2, 2)),
    (2.048e-06, 0, probe(128, 0, 128, 0, 0, 0, 3, 2)),      # the widest capture
    (4e-08, 0, probe(2, 0, 2, 0, 0, 0, 3, 2)),              # 2.5 steps go to 2
    (2.4e-08, 0, probe(2, 0, 2, 0, 0, 0, 3, 2)),            # 1.5 steps go to 2
    (0.0, 0, probe(0, 0, 0, 0, 0, 0, 3, 2)),
])
def test_capture_bytes(width, probe_delay, expected):
    record = ca.QInsCapture("c", width, probe_delay)
    assert bytes(record) == expected and bytes(record) == expected


def test_capture_record():
    record = ca.QInsCapture("c", 1e-06)
    assert len(record) == 62 and record.probe_delay == 0 and record.ch_flag == {"all": 3, "ad": 2, "da": 1}
    assert record.overhead == 0.0 and record._pack_cmd() == [0] * 9
    assert ca.QInsCapture.list2bytes is ca._ProbeCommand.list2bytes
    assert issubclass(ca.QInsCapture, ca.CRVCommand)


def test_too_wide_capture():
    message = "Wide range 2.048e-06 when 2.1e-06 exceeds the maximum capture"
    with pytest.raises(ca.AssemblyError, match="^" + re.escape(message) + "$"):
        bytes(ca.QInsCapture("c", 2.1e-06))


@pytest.mark.parametrize("record, field, shown", [
    (ca.QInsCapture("c", 1.6e-07, 1.76e-07), "QInsCapture.probe_delay", "1.76e-07"),  # longer than the capture
    (ca.QInsCapture("c", float("nan")), "QInsCapture.width", "nan"),
    (ca.QInsCapture("c", -1.6e-08), "QInsCapture.width", "-1.6e-08"),
    (ca.QInsCapture("c", 1.6e-07, float("-inf")), "QInsCapture.probe_delay", "-inf"),
])
def test_capture_values_outside_their_fields(record, field, shown):
    with pytest.raises(ValueError, match=re.escape(field) + ".*" + re.escape(shown)):
        bytes(record)


@pytest.mark.parametrize("width", [-1.6e-08, float("nan"), float("inf")])
def test_capture_length_is_never_negative(width):
    with pytest.raises(ValueError, match="QInsCapture.width"):
        len(ca.QInsCapture("c", width))


def test_captures_follow_the_capture_step_and_delays_keep_16_ns(config):
    config("capture_step", 3.2e-08)
    config("max_capture_width", 4e-06)
    capture = ca.QInsCapture("c", 3.2e-06, 6.4e-08)
    assert len(capture) == 100
    assert bytes(capture)[:16] == probe(2, 0, 0, 0, 0, 0, 1, 2)
    assert bytes(ca._QInsPTrigDelay("d", 3.2e-07)) == probe(20, 0, 0, 0, 0, 0, 3, 1)
    config("capture_step", 1e-12)
    with pytest.raises(ValueError, match="QInsCapture.width"):
        bytes(ca.QInsCapture("c", 1e-7))
    config("max_capture_width", 1e-7)
    assert str(pytest.raises(ca.AssemblyError, bytes, ca.QInsCapture("c", 2e-7)).value) == \
        "Wide range 1e-07 when 2e-07 exceeds the maximum capture"
