"""Drive records: definitions, registers, flow and playback, and the byte
form of the envelope definition."""
import math
import re
import struct
import subprocess
import sys
import textwrap
from fractions import Fraction

import pytest
np = pytest.importorskip("numpy")

from corvane.compiler import command_assembler as ca
from records_fakes import Waveform, config, waveforms  # noqa: F401  (fixtures)


def linked(record, **attributes):
    """The record with the attributes the command assembler sets on it."""
    for name, value in attributes.items():
        setattr(record, name, value)
    return record


def drive(*head):
    """32 bytes that begin with `head`."""
    return bytes(head) + bytes(32 - len(head))


@pytest.mark.parametrize("record, expected", [
    (ca.QInsWait("t"), drive()),
    (ca.QInsWaitTrig("t"), drive(0xF4)),
    (ca.QInsEnd("t"), drive(0xF8)),
    (ca.QInsMov("t", 3, 5, "+"), drive(0x48, 3, 5, 0, 0, 0)),
    (ca.QInsMov("t", 3, 5), drive(0x38, 3, 5)),
    (ca.QInsMov("t", 255, 2**32 - 1), drive(0x38, 255, 0xFF, 0xFF, 0xFF, 0xFF)),
    (linked(ca.QInsJumpWithJudge("t", 1, 3, "x"), ins_idx=7), drive(0x28, 0x10, 1, 0, 3, 0, 7, 0, 0, 0)),
    (linked(ca.QInsJumpWithReg("t", 2, 7, "x"), ins_idx=4), drive(0x28, 2, 7, 0, 0, 0, 4, 0, 0, 0)),
    (linked(ca.QInsJump("t", "x"), ins_idx=9), drive(0x18, 0, 0, 0, 0, 0, 9)),
    (ca.QInsJump("t", "x"), drive(0x18)),  # before linking: a jump to the first record
    (linked(ca.QInsFrame("t", 1e9), frame_idx=2), drive(0x11, 8, 0, 0, 0, 0x20)),
    (linked(ca.QInsFrame("t", -1e9), frame_idx=63), drive(0x11, 252, 0, 0, 0, 0xE0)),
    (linked(ca.QInsIncPhase("t", math.pi / 2, "f"), frame_idx=2), drive(0x21, 9, 0, 0, 0, 0x40)),
    (linked(ca.QInsIncPhase("t", -math.pi / 2, "f"), frame_idx=63), drive(0x21, 253, 0, 0, 0, 0xC0)),
    (ca.QInsResetF("t", "ALL"), drive(0x51)),
    (linked(ca.QInsResetF("t", "Single", "f"), frame_idx=3), drive(0x41, 12)),
    (ca.QInsResetF("t", "phase"), drive(0x31)),
])
def test_drive_record_bytes(record, expected):
    assert bytes(record) == expected
    assert bytes(record) == expected  # packing changes nothing
    assert record.overhead == 0.0


def test_derived_attributes_after_construction():
    reset = ca.QInsResetF("t", "all")
    assert (reset.frame, reset.frame_idx, reset.type2head) == ("", 0, {"all": 0x51, "single": 0x41, "phase": 0x31})
    assert reset.type2head is not ca.QInsResetF("u", "all").type2head
    assert ca.QInsMov("t", 0, 0).type2head == {"=": 0x38, "+": 0x48}
    assert ca.QInsJumpWithJudge("t", 0, 0, "x").ins_idx == 0
    assert ca.QInsEnvelop("t", np.zeros(2)).envelop_slice == slice(0, None, 1)
    wave = ca.QInsPlayWave("t", "f", "e", 1.0, 0.0, 0.0)
    assert (wave.frame_idx, wave.envelop_slice) == (0, slice(0, None, 1))
    assert not hasattr(ca.QInsFrame("t", 1.0), "frame") and not hasattr(ca.QInsWait("t"), "frame_idx")


@pytest.mark.parametrize("record, listed", [
    (ca.QInsMov("t", 3, 5, "-"), "QInsMov.type can only be one of dict_keys(['=', '+'])"),
    (ca.QInsResetF("t", "all "), "QInsResetF.type can only be one of dict_keys(['all', 'single', 'phase'])"),
    # a word that is no text is no word of the table either
    (ca.QInsResetF("t", None), "QInsResetF.type can only be one of dict_keys(['all', 'single', 'phase'])"),
    (ca.QInsResetF("t", 0x51), "QInsResetF.type can only be one of dict_keys(['all', 'single', 'phase'])"),
    (ca.QInsMov("t", 3, 5, ["="]), "QInsMov.type can only be one of dict_keys(['=', '+'])"),
])
def test_unknown_type_word(record, listed):
    with pytest.raises(ca.AssemblyError, match="^" + re.escape(listed) + "$"):
        bytes(record)


@pytest.mark.parametrize("record, field", [
    (linked(ca.QInsFrame("t", 1e9), frame_idx=64), "reg_addr"),
    (linked(ca.QInsIncPhase("t", 0.0, "f"), frame_idx=64), "reg_addr"),
    (ca.QInsMov("t", 256, 0), "reg_addr"),
    (ca.QInsMov("t", 0, -1), "value"),
    (ca.QInsJumpWithJudge("t", 1, 2**16, "x"), "value"),
    (linked(ca.QInsJump("t", "x"), ins_idx=2**32), "index"),
])
def test_values_outside_their_fields_are_refused(record, field):
    with pytest.raises(struct.error, match=f"'{field}' requires"):
        bytes(record)


# ---- playback ---------------------------------------------------------------

def wave(amp=1.0, freq=0.0, phase=0.0, placed=slice(128, 192, 64)):
    return linked(ca.QInsPlayWave("t", "f", "e", amp, freq, phase), frame_idx=1, envelop_slice=placed)


def test_play_wave_bytes_and_overhead():
    record = wave()
    assert bytes(record) == drive(0x04, 0x04, 0x02, 0, 0, 0, 0x01, 0, 0, 0, 0x00, 0x80)
    assert record.overhead == 64 / 2 / 8e9
    attached = wave(freq=1e9, phase=math.pi)
    assert bytes(attached)[16:24] == struct.pack("<II", 2**29, 2**31)


@pytest.mark.parametrize("amp, word", [(1.0, 32768), (0.5, 16384), (0.99999, 32767), (1.99999, 65535),
                                       (-0.00001, 0), (0, 0), (1, 32768)])
def test_amplitude_words(amp, word):
    assert wave(amp)._pack_cmd()[4] == word


@pytest.mark.parametrize("record, field, value", [
    (wave(amp=-0.5), "QInsPlayWave.amp", "-0.5"),
    (wave(amp=2.0), "QInsPlayWave.amp", "2.0"),
    (wave(amp=math.nan), "QInsPlayWave.amp", "nan"),
    (wave(amp=math.inf), "QInsPlayWave.amp", "inf"),
    (wave(freq=math.nan), "QInsPlayWave.attach_freq", "nan"),
    (wave(phase=-math.inf), "QInsPlayWave.attach_phase", "-inf"),
    (wave(placed=slice(-64, 0, 0)), "QInsPlayWave.envelop_slice", "slice(-64, 0, 0)"),
    (ca.QInsPlayZero("t", math.nan), "QInsPlayZero.width", "nan"),
    (ca.QInsPlayZero("t", -1e-8), "QInsPlayZero.width", "-1e-08"),
    (ca.QInsPlayZero("t", 100.0), "QInsPlayZero.width", "100.0"),
    (linked(ca.QInsFrame("t", math.inf), frame_idx=0), "QInsFrame.freq", "inf"),
    (ca.QInsIncPhase("t", math.nan, "f"), "QInsIncPhase.phase", "nan"),
])
def test_floats_that_cannot_become_their_field(record, field, value):
    with pytest.raises(ValueError, match=re.escape(field) + ".*" + re.escape(value)):
        bytes(record)


def test_play_wave_needs_its_envelope_placement():
    record = ca.QInsPlayWave("t", "f", "e", 1.0, 0.0, 0.0)
    for use in (bytes, lambda r: r.overhead):
        with pytest.raises(TypeError, match="not linked to a placed envelope"):
            use(record)


def test_play_wave_counts_in_the_configured_envelope_step(config):
    config("envelope_step", 128)
    assert wave(placed=slice(256, 640, 300))._pack_cmd()[2:4] == [2, 3]
    config("OUTSrate", 4e9)
    assert wave(placed=slice(0, 128, 128)).overhead == 128 / 2 / 4e9


@pytest.mark.parametrize("width, units", [(1e-6, 250), (6e-9, 2), (1e-8, 2), (2e-9, 0), (-2e-9, 0), (0, 0)])
def test_play_zero_units_round_half_to_even(width, units):
    record = ca.QInsPlayZero("t", width)
    assert bytes(record) == drive(0x44, 0, 0, 0, 0, 0, units)
    assert record.overhead == units * (32 / 8e9)


def test_play_zero_reads_its_qnumber_at_every_packing(config):
    box = ca.QNumber()
    record = ca.QInsPlayZero("t", box)
    assert record._pack_cmd()[3] == 0 and record.overhead == 0.0
    box.value = 1.6e-8
    assert record._pack_cmd()[3] == 4 and record.overhead == 1.6e-8
    config("play_zero_step", 64)
    assert record._pack_cmd()[3] == 2


# ---- envelope samples -------------------------------------------------------

def test_envelope_bytes_are_the_scaled_samples():
    samples = np.array([0.5, -0.5, 1.0])
    record = ca.QInsEnvelop("e", samples)
    expected = np.array([8191, -8191, 16383], dtype="<i2").tobytes()
    assert bytes(record) == expected and bytes(record) == expected
    assert samples.tolist() == [0.5, -0.5, 1.0] and record.envelop is samples
    assert bytes(ca.QInsEnvelop("e", np.zeros(0))) == b""


def test_envelope_follows_the_configured_quantum_and_type(config):
    config("envelope_quant", 100)
    config("envelope_dtype", np.int32)
    assert bytes(ca.QInsEnvelop("e", np.array([0.5, -1.0]))) == np.array([50, -100], dtype="<i4").tobytes()


class Custom(ca.QInsEnvelop):
    """An envelope definition class derived in Python."""


@pytest.mark.parametrize("record, message", [
    (ca.QInsEnvelop("e", [0.5, 1.0]), "The type of QInsEnvelop.envelop must be one of np.ndarray or wf.Waveform"),
    (Custom("e", "text"), "The type of Custom.envelop must be one of np.ndarray or wf.Waveform"),
    (ca.QInsEnvelop("e", Waveform([0.5])), "The type of QInsEnvelop.envelop must be one of"),  # package absent
])
def test_envelope_of_another_kind(record, message):
    with pytest.raises(ca.AssemblyError, match="^" + re.escape(message)):
        bytes(record)


@pytest.mark.parametrize("samples, shown", [
    ([2.5], "2.5"), ([0.0, math.nan], "nan"), ([-math.inf], "-inf"),
    # numbers held as objects, which a conversion to int16 would wrap
    (np.array([0.5, 3.0], dtype=object), "3.0"), (np.array([Fraction(-5, 2)], dtype=object), "Fraction(-5, 2)"),
])
def test_envelope_samples_the_type_cannot_hold(samples, shown):
    with pytest.raises(ValueError, match=r"QInsEnvelop.envelop sample \d+ = " + re.escape(shown)):
        bytes(ca.QInsEnvelop("e", np.array(samples)))


def test_envelope_samples_held_as_objects_are_stored_as_numbers():
    held = np.array([0.5, Fraction(1, 4), -1], dtype=object)
    assert bytes(ca.QInsEnvelop("e", held)) == bytes(ca.QInsEnvelop("e", np.array([0.5, 0.25, -1.0])))


def test_waveform_objects_are_sampled_at_the_output_rate(waveforms, config):
    shape = Waveform([1.0, 0.25])
    config("OUTSrate", 2e9)
    assert bytes(ca.QInsEnvelop("e", shape)) == np.array([16383, 4095], dtype="<i2").tobytes()
    assert shape.rates == [2e9]
    assert bytes(ca.QInsEnvelop("e", np.array([1.0]))) == np.array([16383], dtype="<i2").tobytes()


@pytest.mark.parametrize("start, stop", [(None, 1e-8), (0.0, None)])
def test_waveform_objects_need_start_and_stop(waveforms, start, stop):
    message = "When the type of QInsEnvelop.envelop is wf.Waveform, it must have start and stop attributes"
    with pytest.raises(ca.AssemblyError, match="^" + re.escape(message) + "$"):
        bytes(ca.QInsEnvelop("e", Waveform([0.5], start=start, stop=stop)))


@pytest.mark.parametrize("package, outcome", [
    ("import numpy\nclass Waveform: pass\n", "True"),
    ("import a_module_that_is_not_here\n", "False"),
    ("raise ValueError('broken waveforms')\n", "stopped by ValueError('broken waveforms')"),
])
def test_waveform_package_is_tried_at_load(tmp_path, package, outcome):
    (tmp_path / "waveforms.py").write_text(package)
    probe = textwrap.dedent("""
        try:
            from corvane.compiler import command_assembler as ca
        except ImportError as error:
            print("stopped by", repr(error.__cause__))
        else:
            print(ca.HAS_WAVEFORM, getattr(ca, "wf", None) is __import__("sys").modules.get("waveforms"))
    """)
    run = subprocess.run([sys.executable, "-c", probe], cwd=tmp_path, capture_output=True, text=True, check=True)
    assert run.stdout.split("\n")[0].startswith(outcome)
    if outcome == "True":
        assert run.stdout.split() == ["True", "True"]
