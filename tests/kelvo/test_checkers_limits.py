"""The limit checks: amplitudes, play lengths, envelopes, frequencies, waveforms, rotations, program size."""
import pytest
np = pytest.importorskip("numpy")

from corvane.kelvo import _ir
from corvane.kelvo._checkers import (EnvelopeChecker, FmsiChecker, IRNumberChecker, PlyChecker, ProtChecker,
                                     WaveformChecker, check_envelope, check_ply)
from corvane.kelvo._errors import PlayError

from checkers_stand_ins import branch, envelope, nops, play, wait_trig

AMPLITUDE = "Play-Wave has a playback amplitude of more than 1"
LENGTH = "The play-wave length is less than 2"
ENVELOPE = "Envelope amplitude is more than 1"
TOTAL = "The total length of the envelope is more than 131072 points"
FREQUENCY = "Additional frequencies exceed 10GHz"
WAVEFORM = "dimensions of Probe waveform is should be [freq, points]"
ROTATION = "Rotation factor exceed 1"
COUNT = "The number of instructions exceeds 20K"


def stored(amp):
    ir = play(256)
    ir.amp = amp
    return ir


def frame(freq):
    return _ir.IRFrame(freq, 0, 0)


def waveform(shape):
    return _ir.IRWaveform(np.zeros(shape))


def rotation(factor):
    return _ir.IRProt([0], factor)


def in_block(item, position, size):
    members = nops(size)
    members[position] = item
    return [nops(1)[0], branch(members)]


def count(total):
    return [_ir.IRWaitTrig()] + nops(total - 1)


CASES = [
    # checker, list, records as (message, position of the item: top level, or (head, member))
    (PlyChecker, lambda: [play(256, amp=1.0)], []),
    (PlyChecker, lambda: [stored(32768)], [(AMPLITUDE, 0)]),
    (PlyChecker, lambda: [play(256, amp=1.0001)], [(AMPLITUDE, 0)]),
    (PlyChecker, lambda: [play(256, amp=-5.0)], []),
    (PlyChecker, lambda: [play(64)], []),
    (PlyChecker, lambda: [play(63)], [(LENGTH, 0)]),
    (PlyChecker, lambda: [play(0)], [(LENGTH, 0)]),
    (PlyChecker, lambda: [nops(1)[0], play(10, amp=40000 / 32767)], [(AMPLITUDE, 1), (LENGTH, 1)]),
    (PlyChecker, lambda: [play(10, 2.0, cls=_ir.IRPlayContinue), play(10, 2.0, cls=_ir.IRPlaycImm)], []),
    (PlyChecker, lambda: in_block(play(10), 3, 6), [(LENGTH, (1, 3))]),
    (PlyChecker, lambda: [branch([branch([play(10)])])], []),
    (EnvelopeChecker, lambda: [envelope([1.0, -1.0, 0.5])], []),
    (EnvelopeChecker, lambda: [envelope([0.0, 1.0001])], [(ENVELOPE, 0)]),
    (EnvelopeChecker, lambda: [envelope([-1.5, 0.5])], [(ENVELOPE, 0)]),
    (EnvelopeChecker, lambda: [envelope([0.5, np.nan])], [(ENVELOPE, 0)]),
    (EnvelopeChecker, lambda: [envelope(65536), envelope(65536)], []),
    (EnvelopeChecker, lambda: [envelope(65536), envelope(65537), nops(1)[0]], [(TOTAL, 1)]),
    (EnvelopeChecker, lambda: [envelope(50000), envelope(50000), envelope(50000)], [(TOTAL, 1)]),
    (EnvelopeChecker, lambda: [nops(1)[0], _ir.IREnvelope(np.zeros(70000), np.zeros(70000))], [(TOTAL, 1)]),
    (EnvelopeChecker, lambda: [envelope([2.0]), envelope(131072)], [(ENVELOPE, 0), (TOTAL, 1)]),
    # The total is not lost on a one-item list, and an empty envelope has no amplitude to report.
    (EnvelopeChecker, lambda: [envelope(200000)], [(TOTAL, 0)]),
    (EnvelopeChecker, lambda: [envelope(0), nops(1)[0]], []),
    (EnvelopeChecker, lambda: [wait_trig([envelope([3.0] * 140000)])], []),
    (FmsiChecker, lambda: [frame(1e10), frame(-2e10)], []),
    (FmsiChecker, lambda: [frame(1.00001e10), frame(2e10)], [(FREQUENCY, 0), (FREQUENCY, 1)]),
    (FmsiChecker, lambda: in_block(frame(2e10), 2, 5), [(FREQUENCY, (1, 2))]),
    (FmsiChecker, lambda: [branch([branch([frame(2e10)])])], []),
    (WaveformChecker, lambda: [waveform((2, 1000)), waveform(2)], []),
    (WaveformChecker, lambda: [waveform((3, 1000)), waveform((1000, 2)), waveform(5)],
     [(WAVEFORM, 0), (WAVEFORM, 1), (WAVEFORM, 2)]),
    (WaveformChecker, lambda: [branch([waveform(5)])], []),
    (WaveformChecker, lambda: [_ir.IRWaveform(np.float64(1.0))], [(WAVEFORM, 0)]),
    (ProtChecker, lambda: [rotation(1), rotation(-2)], []),
    (ProtChecker, lambda: [rotation(1.5 + 0.5j), rotation(0.5 + 1.5j)], [(ROTATION, 0), (ROTATION, 1)]),
    (ProtChecker, lambda: [rotation(1.5 + 1.5j)], [(ROTATION, 0), (ROTATION, 0)]),
    (ProtChecker, lambda: in_block(rotation(2), 1, 3), [(ROTATION, (1, 1))]),
    (IRNumberChecker, lambda: count(20480), []),
    (IRNumberChecker, lambda: count(20481), [(COUNT, 0)]),
    (IRNumberChecker, lambda: [branch(nops(20480))], [(COUNT, 0)]),
    (IRNumberChecker, lambda: [branch([branch(nops(20480))])] + ["not an IR object"] * 5, []),
]


@pytest.mark.parametrize("checker,make,expected", CASES)
def test_limits(checker, make, expected):
    ir_list = make()
    before = list(ir_list)
    checked, error = checker().check_ir(ir_list)
    assert checked == before
    assert (checked is ir_list) == (checker is not EnvelopeChecker)
    assert [record[0] for record in error] == [message for message, _ in expected]
    for record, (_, position) in zip(error, expected):
        holder, index = ((ir_list, position) if isinstance(position, int)
                         else (ir_list[position[0]].ir_sub, position[1]))
        previous = holder[index - 1] if index else None
        following = holder[index + 1] if index + 1 < len(holder) else None
        assert record[1] is previous and record[2] is holder[index] and record[3] is following
        assert record[4] is PlayError and record[5] == "0x1000"


def test_module_functions_of_the_play_and_envelope_checks():
    ir_list = [envelope([0.25] * 5), play(10)]
    error = []
    assert check_envelope(ir_list, 0, error) == (error, 5) and error == []
    assert check_ply(ir_list, 1, error) is error and [record[0] for record in error] == [LENGTH]
    for call in (lambda: check_envelope(tuple(ir_list), 0, []), lambda: check_ply(ir_list, 1, None)):
        with pytest.raises(TypeError, match="must be list"):
            call()
