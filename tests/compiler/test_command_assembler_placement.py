"""Envelope placement in a drive channel's envelope memory."""
import numpy as np
import pytest

from cmdasm_queues import closing, envelope, frame
from corvane.compiler import command_assembler as ca
from records_fakes import config  # noqa: F401  (fixture)

HEADER = [2, 0, 0, 4096] + [0] * 12
DATA = 102400 - 16  # samples of the default data region


def test_two_envelopes_at_their_slices_and_zeros_elsewhere():
    asm = ca.Assembler()
    first, second = envelope("e1", 100, 0.5), envelope("e2", 33, -0.25)
    f = frame()
    queue = [f, first, second, *closing()]
    symbols, rest = asm.extract_envelop(3, queue)
    assert (first.envelop_slice, second.envelop_slice) == (slice(0, 256, 200), slice(256, 384, 66))
    assert symbols == {"e1": first, "e2": second} and symbols["e1"] is first
    memory = asm.envelop_cache[3]
    assert memory.tolist()[:16] == HEADER
    assert (memory[16:116] == 8191).all() and (memory[144:177] == -4095).all()
    assert not memory[116:144].any() and not memory[177:].any()
    # the rest of the queue: copies, in order, frame definitions included
    assert [type(r) for r in rest] == [ca.QInsFrame, ca.QInsWait, ca.QInsEnd]
    assert rest[0] == f and rest[0] is not f
    rest[0].freq = 5.0
    assert f.freq == 1e8
    assert len(queue) == 5


@pytest.mark.parametrize("samples, expected", [(32, (0, 64, 64)), (0, (0, 0, 0)), (1, (0, 64, 2))])
def test_alignment_of_one_envelope_and_the_next(samples, expected):
    asm = ca.Assembler()
    placed, after = envelope("a", samples), envelope("b", 1)
    asm.extract_envelop(4, [placed, after])
    start, stop, length = expected
    assert placed.envelop_slice == slice(start, stop, length) and after.envelop_slice.start == stop


def test_a_reload_leaves_nothing_of_the_earlier_envelopes():
    asm = ca.Assembler()
    asm.extract_envelop(3, [envelope("a", 50), envelope("b", 70), envelope("c", 90)])
    asm.extract_envelop(3, [envelope("d", 10, 1.0)])
    memory = asm.envelop_cache[3]
    assert (memory[16:26] == 16383).all() and not memory[26:].any()


def test_header_follows_the_configuration_at_each_load(config):
    asm = ca.Assembler()
    config("envelope_head", np.arange(16, dtype=np.int16))
    asm.extract_envelop(3, [])
    assert asm.envelop_cache[3].tolist()[:16] == list(range(16))


def test_exact_fit_at_the_end_and_one_sample_more_refused():
    asm = ca.Assembler()
    fits = envelope("fits", DATA, 0.25)
    asm.extract_envelop(3, [fits])
    assert fits.envelop_slice == slice(0, 2 * DATA + 32, 2 * DATA)  # its stop passes the end
    assert asm.envelop_cache[3][-1] == 4095
    kept = asm.envelop_cache[3].copy()

    small, large = envelope("small", 40), envelope("large", DATA - 63)
    with pytest.raises(ValueError) as refused:
        asm.extract_envelop(3, [small, large])
    message = str(refused.value)
    assert "'large'" in message and str(2 * (DATA - 63)) in message and str(2 * DATA) in message
    assert "128" in message  # where it would start
    assert (asm.envelop_cache[3] == kept).all()
    assert small.envelop_slice == slice(0, None, 1) and large.envelop_slice == slice(0, None, 1)


@pytest.mark.parametrize("cmdq", [None, (envelope("a", 3),)])
def test_queue_must_be_a_list(cmdq):
    with pytest.raises(TypeError, match="cmdq"):
        ca.Assembler().extract_envelop(3, cmdq)


def test_unknown_channel_is_a_key_error_and_touches_nothing():
    asm = ca.Assembler()
    placed = envelope("a", 3)
    with pytest.raises(KeyError):
        asm.extract_envelop(9, [placed])
    assert placed.envelop_slice == slice(0, None, 1)


def test_an_envelope_that_cannot_be_converted_fails_the_placement():
    asm = ca.Assembler()
    good, bad = envelope("good", 8), ca.QInsEnvelop("bad", [0.5, 0.5])
    with pytest.raises(ca.AssemblyError, match="must be one of np.ndarray"):
        asm.extract_envelop(3, [good, bad])
    assert good.envelop_slice == slice(0, None, 1) and not asm.envelop_cache[3].any()
