"""Envelope placement in a drive channel's envelope memory."""
import pytest
np = pytest.importorskip("numpy")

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


SAMPLES = np.array([0.5, -0.5, 1.0, 0.99999, -0.00003, 0.0, -1.0])


def load_envelope_row(samples):
    """The envelope image row of drive channel 3 after loading one envelope
    and playing it, with the play's start and length words."""
    asm = ca.Assembler()
    queue = [frame("f"), ca.QInsEnvelop("e", samples), ca.QInsPlayWave("p", "f", "e", 0.5, 0.0, 0.0), *closing()]
    asm.set_chnl_cmdq(3, queue)
    envelopes, drives, _ = asm.assemble()
    play = drives[1][0, 8:16]
    return envelopes[1][0], (play[0] >> 16 | (play[1] & 0xFFFF) << 16, play[1] >> 16 | (play[2] & 0xFFFF) << 16)


@pytest.mark.parametrize("dtype", [np.float64, np.int32, "float32", np.int64])
def test_envelope_samples_of_another_dtype_are_written_by_value(config, dtype):
    config("envelope_dtype", dtype)
    row, play = load_envelope_row(SAMPLES)
    expected = np.trunc(SAMPLES * 16383).astype(np.int16)  # 16382 for 0.99999, 0 for -0.00003
    assert row[16:16 + len(SAMPLES)].tolist() == expected.tolist()
    assert row[:16].tolist() == HEADER and not row[16 + len(SAMPLES):].any()
    assert play == (0, 1)  # start 0, one envelope step: 14 bytes of the memory's samples
    config("envelope_dtype", np.int16)
    default_row, default_play = load_envelope_row(SAMPLES)
    assert (row == default_row).all() and play == default_play


@pytest.mark.parametrize("dtype, samples, shown", [
    (np.float64, [0.5, 2.5], "sample 1 = 40957.5 as envelope_dtype float64"),
    (np.float64, [-2.5], "sample 0 = -40957.5 as envelope_dtype float64"),
    (np.float64, [0.0, np.nan], "sample 1 = nan as envelope_dtype float64"),
    (np.int32, [0.1, -3.0], "sample 1 = -49149 as envelope_dtype int32"),
])
def test_envelope_samples_the_memory_cannot_hold_are_refused(config, dtype, samples, shown):
    config("envelope_dtype", dtype)
    asm = ca.Assembler()
    asm.set_chnl_cmdq(3, [envelope("kept", 4), *closing()])
    before = asm.envelop_cache[3].copy()
    with pytest.raises(ValueError) as refused:
        asm.set_chnl_cmdq(3, [ca.QInsEnvelop("e", np.array(samples)), *closing()])
    assert str(refused.value) == (f"The envelope 'e' of channel 3 has {shown}, which the envelope memory's "
                                  "16-bit samples cannot hold (-32768..32767)")
    assert (asm.envelop_cache[3] == before).all()
