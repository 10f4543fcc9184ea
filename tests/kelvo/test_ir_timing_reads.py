"""Timing values read the kernel's compile parameters at every request: a
table the host replaces between two requests is the one the second reads."""
import pytest
np = pytest.importorskip("numpy")

from corvane.kelvo._ir import IRCapture, IRDelay, IREnvelope, IRPlayContinue, IRPlayImm, IRWait

from ir_stand_ins import StandInKernel


def placed_play(cls, kernel):
    envelope = IREnvelope(np.zeros(128))
    envelope.envelope_slice = slice(64, 192, 1)
    return cls(0, envelope, 0.5, 0, 1e8, 0, kernel=kernel)


MAKE = {
    "IRPlayImm": lambda kernel: placed_play(IRPlayImm, kernel),
    "IRPlayContinue": lambda kernel: placed_play(IRPlayContinue, kernel),
    "IRDelay": lambda kernel: IRDelay(4e-8, kernel=kernel),
    "IRWait": lambda kernel: IRWait(4e-8, kernel=kernel),
    "IRCapture": lambda kernel: IRCapture([0], 8e-8, 0, 0, kernel=kernel),
}


# waits: the wait_time under the first table, then under the one that replaces it
@pytest.mark.parametrize("name,first,second,waits", [
    ("IRPlayImm", {"da_srate": 8e9, "base_clock": 4e-9}, {"da_srate": 4e9, "base_clock": 4e-9}, (6, 10)),
    ("IRPlayImm", {"da_srate": 8e9, "base_clock": 4e-9}, {"da_srate": 8e9}, (6, 6)),
    ("IRPlayContinue", {"da_srate": 8e9, "base_clock": 4e-9}, {"da_srate": 8e9, "base_clock": 8e-9}, (6, 4)),
    ("IRDelay", {"base_clock": 4e-9}, {"base_clock": 2e-9}, (10, 20)),
    ("IRWait", {"base_clock": 4e-9}, {}, (10, 10)),
    ("IRCapture", {"base_clock": 4e-9}, {"base_clock": 8e-9}, (21, 11)),
])
def test_a_replaced_table_is_read_at_the_next_request(name, first, second, waits):
    kernel = StandInKernel(**first)
    ir = MAKE[name](kernel)
    before = (ir.wait_time, str(ir))
    kernel.compile_params = dict(second)
    after = (ir.wait_time, str(ir))
    assert (before[0], after[0]) == waits
    if waits[0] != waits[1] and str(ir):
        assert before[1] != after[1]


@pytest.mark.parametrize("name", ["IRPlayImm", "IRDelay", "IRCapture"])
def test_a_kernel_taken_away_leaves_no_timing(name):
    kernel = StandInKernel(da_srate=8e9, base_clock=4e-9)
    ir = MAKE[name](kernel)
    ir.wait_time
    ir.kernel = None
    with pytest.raises(AttributeError, match="no kernel"):
        ir.wait_time
