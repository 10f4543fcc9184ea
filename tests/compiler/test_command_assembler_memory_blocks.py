"""Envelope memories written block by block: a load clears what earlier
contents left anywhere in the data region, and the envelope image copies
every sample of the memory, wherever the non-zero ones sit."""
import pytest
np = pytest.importorskip("numpy")

from cmdasm_queues import closing, envelope, frame
from corvane.compiler import command_assembler as ca

HEADER = [2, 0, 0, 4096] + [0] * 12
SAMPLES = 102400
# Places around the 4096-byte blocks the memory is looked at in: the first
# data sample, a block's last and next sample, the middle, the very last
# sample (in the memory's short last block).
STALE_AT = [16, 2047, 2048, 2049, 51200, SAMPLES - 2, SAMPLES - 1]


@pytest.mark.parametrize("stale", [[at] for at in STALE_AT] + [STALE_AT, list(range(16, SAMPLES, 997))])
def test_a_load_clears_stale_samples_anywhere_in_the_data_region(stale):
    asm = ca.Assembler()
    asm.envelop_cache[3][stale] = -7
    placed = envelope("e", 40, 0.5)
    asm.set_chnl_cmdq(3, [frame(), placed, *closing()])
    memory = asm.envelop_cache[3]
    assert memory.tolist()[:16] == HEADER
    assert (memory[16:56] == 8191).all() and not memory[56:].any()


@pytest.mark.parametrize("written", [[0], [17, 2048], [SAMPLES - 1], STALE_AT])
def test_the_envelope_image_is_the_memory_sample_for_sample(written):
    asm = ca.Assembler()
    asm.set_chnl_cmdq(3, [frame(), envelope("e", 40, 0.25), *closing()])
    asm.envelop_cache[3][written] = 12345  # the memory is the caller's to change after a load
    images, _, _ = asm.assemble()
    image = images[1]
    assert image.shape == (6, SAMPLES) and image.dtype == np.int16
    assert np.array_equal(image[0], asm.envelop_cache[3])
    assert not image[1:].any()  # the channels never loaded


def test_unplaced_records_are_alike_and_placing_one_leaves_the_others():
    placed, waiting = envelope("e1", 8), envelope("e2", 8)
    wave = ca.QInsPlayWave("p", "f", "e1", 0.5, 0.0, 0.0)
    assert placed.envelop_slice == waiting.envelop_slice == wave.envelop_slice == slice(0, None, 1)
    ca.Assembler().extract_envelop(3, [placed])
    assert placed.envelop_slice == slice(0, 64, 16)
    assert waiting.envelop_slice == wave.envelop_slice == slice(0, None, 1)
