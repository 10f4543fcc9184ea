"""Waits, delays and the trigger wait: cycle and sample counts, texts, fall-backs."""
from decimal import Decimal
from fractions import Fraction

import pytest
np = pytest.importorskip("numpy")

from corvane.kelvo._ir import (FixIR, IRBase, IRDelay, IRWait, IRWaitPoints, IRWaitTrig, SimulationIR,
                               UnfixIR)

BASE_FIELDS = ["tag", "real_wait_time", "line", "kernel", "index_map"]


class Kernel:
    """What an IR instruction reads of its kernel."""

    def __init__(self, **compile_params):
        self.compile_params = compile_params
        self.instr_target_map = {}


def usual():
    return Kernel(base_clock=4e-9, da_srate=8e9, ad_srate=4e9, target_chnl_type="da")


@pytest.mark.parametrize("cls,sequence", [
    (IRWait, [FixIR, SimulationIR, IRBase]),
    (IRWaitPoints, [FixIR, SimulationIR, IRBase]),
    (IRDelay, [FixIR, IRBase]),
    (IRWaitTrig, [UnfixIR, SimulationIR, IRBase]),
], ids=lambda c: getattr(c, "__name__", ""))
def test_resolution_order(cls, sequence):
    assert list(cls.__mro__[1:len(sequence) + 1]) == sequence


@pytest.mark.parametrize("make,fields", [
    (lambda k: IRWait(1e-6, kernel=k), ["sim_ir_type", "width"]),
    (lambda k: IRWaitPoints(64, kernel=k), ["sim_ir_type", "points"]),
    (lambda k: IRDelay(1e-6, kernel=k), ["width"]),
    (lambda k: IRWaitTrig(kernel=k), ["sim_ir_type", "ir_sub", "irhead", "_wait_time"]),
])
def test_fields_in_order_and_kernel_kept(make, fields):
    kernel = usual()
    ir = make(kernel)
    assert list(vars(ir)) == BASE_FIELDS + fields
    assert ir.kernel is kernel


def test_operands_are_stored_unchanged_and_bound_by_name():
    width = np.float64(2.56e-7)
    assert IRWait(width).width is width
    assert IRWait(width=1e-6, unknown=1).width == 1e-6
    assert IRWaitPoints(points=7.5).points == 7.5
    assert IRDelay(width=3).width == 3
    assert IRWait(1e-6).sim_ir_type == SimulationIR.SimIRType.NORMAL


@pytest.mark.parametrize("cls", [IRWait, IRWaitPoints, IRDelay])
def test_operand_is_required(cls):
    with pytest.raises(TypeError, match="missing 1 required positional argument"):
        cls()


# Cycles of a time: width / base_clock, rounded half to even. 14 ns is 3.4999999999999996
# cycles; 1 us is 249.99999999999997 cycles and rounds to 250.
@pytest.mark.parametrize("width,cycles", [
    (0, 0),
    (6e-9, 2),
    (10e-9, 2),
    (14e-9, 3),
    (2.56e-7, 64),
    (3e-7, 75),
    (1e-6, 250),
    (-10e-9, -2),
])
def test_cycles_of_a_time(width, cycles):
    kernel = usual()
    wait, delay = IRWait(width, kernel=kernel), IRDelay(width, kernel=kernel)
    assert wait.wait_time == cycles and delay.wait_time == cycles
    assert str(delay) == f"witi {cycles}"
    assert str(wait) == "" and len(wait) == 0


@pytest.mark.parametrize("params,cycles", [
    ({}, 64),                          # base_clock missing: 4 ns
    ({"base_clock": 4e-9}, 64),
    ({"base_clock": 3.2e-8}, 8),
    ({"base_clock": 8e-9}, 32),
])
def test_clock_fallback_and_table(params, cycles):
    kernel = Kernel(**params)
    assert IRWait(2.56e-7, kernel=kernel).wait_time == cycles
    assert str(IRDelay(2.56e-7, kernel=kernel)) == f"witi {cycles}"


# Samples of a wait: width * "<target_chnl_type>_srate", rounded half to even.
@pytest.mark.parametrize("params,width,samples", [
    ({}, 2.56e-7, 2048),                                                 # da, 8e9
    ({"da_srate": 8e9}, 0, 0),
    ({"da_srate": 2e9}, 2.56e-7, 512),
    ({"target_chnl_type": "ad", "ad_srate": 4e9, "da_srate": 8e9}, 2.56e-7, 1024),
    ({"target_chnl_type": "ad"}, 2.56e-7, 2048),                         # ad_srate missing: 8e9
    ({"target_chnl_type": "xx", "da_srate": 1e9}, 2.56e-7, 2048),        # xx_srate missing: 8e9
    ({"da_srate": 1}, 2.5, 2),
    ({"da_srate": 1}, 3.5, 4),
])
def test_samples_of_a_wait(params, width, samples):
    ir = IRWait(width, kernel=Kernel(**params))
    assert ir.duration == samples
    data = ir.sim_data()
    assert data.dtype == np.float64 and data.shape == (samples,)


# Cycles of a sample count: ceil(points / round(srate * 4 ns)); base_clock plays no part.
@pytest.mark.parametrize("params,points,cycles", [
    ({}, 0, 0),
    ({}, 1, 1),
    ({}, 33, 2),
    ({}, 64, 2),
    ({}, 65, 3),
    ({"da_srate": 4e9}, 16, 1),
    ({"da_srate": 4e9}, 17, 2),
    ({"target_chnl_type": "ad", "ad_srate": 4e9}, 17, 2),
    ({"base_clock": 3.2e-8}, 64, 2),
    ({}, 64.5, 3),
    # An exact count divides and rounds up exactly, as math.ceil does it.
    ({}, Fraction(10 ** 30 + 1), 31250000000000000000000000001),
    ({}, Fraction(-65, 2), -1),
    ({}, Decimal(10 ** 30 + 1), 31250000000000000000000000000),   # Decimal's 28 digits
])
def test_cycles_of_a_sample_count(params, points, cycles):
    assert IRWaitPoints(points, kernel=Kernel(**params)).wait_time == cycles


@pytest.mark.parametrize("points,samples", [
    (65, 65), (0, 0), (7.9, 7), (-7.9, -7), (np.int64(12), 12), (True, 1),
    (Fraction(10 ** 30 + 1), 10 ** 30 + 1),                 # int() of an exact count is exact
    (Decimal("12345678901234567890.7"), 12345678901234567890),
])
def test_wait_points_duration_is_the_count(points, samples):
    ir = IRWaitPoints(points, kernel=usual())
    assert ir.duration == samples and type(ir.duration) is int
    assert str(ir) == ""


def test_counts_follow_the_table_when_it_changes():
    kernel = usual()
    wait, delay, points = IRWait(2.56e-7, kernel=kernel), IRDelay(2.56e-7, kernel=kernel), IRWaitPoints(64, kernel=kernel)
    kernel.compile_params.update(base_clock=8e-9, da_srate=4e9)
    assert (wait.wait_time, wait.duration, str(delay), points.wait_time) == (32, 1024, "witi 32", 4)


def test_costs_are_read_only():
    kernel = usual()
    assert (IRWait(1e-6, kernel=kernel).overhead, IRWaitPoints(1, kernel=kernel).overhead,
            IRDelay(1e-6, kernel=kernel).overhead) == (0, 0, 2)
    for ir in (IRWait(1e-6), IRWaitPoints(1), IRDelay(1e-6)):
        with pytest.raises(AttributeError):
            ir.wait_time = 3
    assert not hasattr(IRDelay(1e-6), "duration")


@pytest.mark.parametrize("read", [
    lambda: IRWait(1e-6).wait_time,
    lambda: IRWait(1e-6).duration,
    lambda: IRWaitPoints(64).wait_time,
    lambda: IRWaitPoints(64).duration,
    lambda: IRDelay(1e-6).wait_time,
    lambda: str(IRDelay(1e-6)),
])
def test_timing_without_a_kernel_fails(read):
    with pytest.raises(AttributeError, match="no kernel"):
        read()


def test_texts_of_waits_need_no_kernel():
    assert str(IRWait("not a number")) == "" and str(IRWaitPoints(None)) == ""


@pytest.mark.parametrize("read,error", [
    (lambda k: IRWait("1e-6", kernel=k).wait_time, TypeError),
    (lambda k: IRWait(None, kernel=k).duration, TypeError),
    (lambda k: str(IRDelay([1], kernel=k)), TypeError),
    (lambda k: IRWaitPoints("64", kernel=k).wait_time, TypeError),
    (lambda k: IRWaitPoints("64", kernel=k).duration, TypeError),
    (lambda k: IRWait(float("nan"), kernel=k).wait_time, ValueError),
    (lambda k: IRWait(1e-6, kernel=Kernel(base_clock=0)).wait_time, ZeroDivisionError),
    (lambda k: str(IRDelay(1e-6, kernel=Kernel(base_clock=0.0))), ZeroDivisionError),
    (lambda k: IRWaitPoints(64, kernel=Kernel(da_srate=1.25e8)).wait_time, ZeroDivisionError),
])
def test_ill_formed_operands_and_parameters(read, error):
    with pytest.raises(error):
        read(usual())


def test_wait_points_with_fast_enough_rate_still_counts():
    assert IRWaitPoints(2, kernel=Kernel(da_srate=1.25e8 + 1e6)).wait_time == 2


# ---- IRWaitTrig ---------------------------------------------------------------

def test_fresh_trigger_wait():
    ir = IRWaitTrig()
    assert (ir.wait_time, ir.overhead, ir.duration) == (20, 4, 0)
    assert ir.sim_ir_type == SimulationIR.SimIRType.WAIT
    assert (ir.irhead, ir.ir_sub) == (1, [])
    assert ir.sim_data().shape == (0,)


@pytest.mark.parametrize("value", [0, 12, 2.5, "kept as it comes"])
def test_trigger_wait_time_is_stored_as_written(value):
    ir = IRWaitTrig()
    ir.wait_time = value
    assert ir.wait_time is value and ir._wait_time is value
    assert ir.duration == 0 and str(ir) == "wtg"


@pytest.mark.parametrize("kernel", [None, Kernel(), usual()])
def test_trigger_wait_text_needs_no_kernel(kernel):
    ir = IRWaitTrig(kernel=kernel)
    assert str(ir) == "wtg" and ir._pack_cmd() == "wtg" and len(ir) == 3


def test_trigger_wait_takes_named_parameters_only():
    with pytest.raises(TypeError):
        IRWaitTrig(1)
    assert IRWaitTrig(ir_sub=[1]).ir_sub == []


def test_timing_trigger_counter_and_debug_classes_are_created_in_catalogue_order():
    from corvane.kelvo import _ir
    catalogue = ["IRWaitTrig", "IRTimingPlaceholder", "IRWait", "IRWaitPoints", "IRDelay", "IRCtrdprotocol",
                 "IRPlaceholder", "IRTriggerConfigure", "IRTrigger", "IRMov2Debug", "IRStartCount", "IRStopCount",
                 "IRCtrd", "IRCrCheck", "IRCtrd8ch", "IRClrPulse", "IRRdRiEdge", "IRRdPulseCnt",
                 "IRSlcPulseCntChnl", "IRSlcTrigSrc", "IRDbg"]
    created = [name for name in vars(_ir) if name in catalogue]
    assert created == catalogue
    assert all(name in _ir.__all__ for name in catalogue)
