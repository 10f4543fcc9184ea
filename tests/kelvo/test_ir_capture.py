"""Capture: the capi line, its slot mask, flags, widths and costs."""
import math

import pytest
np = pytest.importorskip("numpy")

from corvane.kelvo._ir import AssemblyError, FixIR, IRCapture, SimulationIR


class Kernel:
    """Stand-in for the kernel: the capture reads only its compile_params."""

    def __init__(self, **compile_params):
        self.compile_params = compile_params


USUAL = Kernel(base_clock=4e-9, ad_srate=8e9)


def capture(freq_list=(), acq=1e-6, delay=0.0, play=1e-6, kernel=USUAL, **flags):
    return IRCapture(list(freq_list), acq, delay, play, kernel=kernel, **flags)


def test_worked_example():
    ir = IRCapture([0, 2], 2.048e-6, 1e-7, 1e-6, kernel=USUAL)
    assert str(ir) == "capi 0b00000101 512 25 250 0b0111"
    assert (ir.wait_time, ir.duration, ir.overhead) == (538, 17184, 1)


@pytest.mark.parametrize("freq_list,mask", [
    ([], "00000000"),
    ([0, 7, 8, -1, 7], "10000001"),
    (range(8), "11111111"),
    ([np.int64(3), True], "00001010"),
])
def test_slot_mask_takes_slots_0_to_7_only(freq_list, mask):
    assert str(capture(freq_list)).split()[1] == "0b" + mask


@pytest.mark.parametrize("flags,para", [
    ({}, 7),
    ({"double_fre_mode": True, "raw_data_store": False, "iq_data_store": False, "judge_data_store": False}, 8),
    ({"raw_data_store": 0}, 6),
    ({"iq_data_store": []}, 5),
    ({"judge_data_store": None, "double_fre_mode": 1}, 11),
])
def test_flags(flags, para):
    ir = capture(**flags)
    assert ir.para == para
    assert str(ir).endswith(" 0b" + format(para, "04b"))


def test_flags_by_position():
    ir = IRCapture([], 1e-6, 0, 1e-6, False, True, False, True, kernel=USUAL)
    assert ir.para == 0b1010


def test_widths_round_half_to_even_cycles():
    assert str(capture(acq=2e-9, delay=6e-9, play=1e-8)).split()[2:5] == ["0", "2", "2"]


def test_longer_play_sets_the_span():
    ir = capture(acq=1e-6, delay=0, play=2e-6, kernel=Kernel(base_clock=4e-9))
    assert ir.wait_time == 501


def test_fallbacks_are_4e_9_and_4e9():
    ir = IRCapture([0, 2], 2.048e-6, 1e-7, 1e-6, kernel=Kernel())
    assert (str(ir), ir.wait_time, ir.duration) == ("capi 0b00000101 512 25 250 0b0111", 538, 8592)


def test_nothing_is_cached():
    ir = capture()
    ir.acq_width = 2e-6
    ir.fre.append(1)
    ir.kernel = Kernel(base_clock=8e-9, ad_srate=1e9)
    assert (str(ir), ir.wait_time, ir.duration) == ("capi 0b00000010 250 0 125 0b0111", 251, 2000)


def test_fields_in_order_and_widths_as_floats():
    slots = [1, 2]
    ir = IRCapture(freq_list=slots, acq_width=0, delay_width=1, play_width=0, kernel=USUAL, line=4)
    assert list(vars(ir)) == ["tag", "real_wait_time", "line", "kernel", "index_map", "sim_ir_type",
                              "fre", "acq_width", "delay_width", "play_width", "para"]
    assert ir.fre is slots and ir.line == 0 and ir.kernel is USUAL
    assert [type(ir.acq_width), type(ir.delay_width), type(ir.play_width)] == [float] * 3
    assert ir.sim_ir_type is SimulationIR.SimIRType.NORMAL


@pytest.mark.parametrize("acq,play,message", [
    (5e-6, 1e-6, "Acquisition width up to 4.096e-6s"),
    (1e-6, 5e-6, "Play width up to 4.096e-6s"),
    (5e-6, 5e-6, "Acquisition width up to 4.096e-6s"),  # the acquisition is checked first
    (math.nan, 1e-6, "Acquisition width up to 4.096e-6s"),
])
def test_too_wide_is_refused_with_class_name_and_message(acq, play, message):
    with pytest.raises(AssemblyError) as refused:
        IRCapture([0], acq, 0, play)
    assert refused.value.args == ("IRCapture", message)


def test_refused_capture_sets_none_of_its_own_fields():
    written = []

    class Recording(IRCapture):
        def __setattr__(self, name, value):
            written.append(name)
            super().__setattr__(name, value)

    with pytest.raises(AssemblyError):
        Recording([0], 1e-6, 0, 5e-6)
    assert set(written) == {"tag", "real_wait_time", "line", "kernel", "index_map", "sim_ir_type"}


def test_limit_itself_and_any_delay_are_accepted():
    ir = capture(acq=4.096e-6, delay=1.0, play=4.096e-6)
    assert ir.delay_width == 1.0 and ir.wait_time == 250_001_025


def test_refusal_names_a_subclass():
    class Wide(IRCapture):
        pass

    with pytest.raises(AssemblyError) as refused:
        Wide([0], 1e-5, 0, 0)
    assert refused.value.args[0] == "Wide"


@pytest.mark.parametrize("arguments,name", [
    (((0, 2), 1e-6, 0, 1e-6), "freq_list"),
    ((None, 1e-6, 0, 1e-6), "freq_list"),
    (([0], "1e-6", 0, 1e-6), "acq_width"),
    (([0], 1e-6, None, 1e-6), "delay_width"),
    (([0], 1e-6, 0, [1e-6]), "play_width"),
])
def test_ill_typed_arguments_are_refused_by_name(arguments, name):
    with pytest.raises(TypeError, match=name):
        IRCapture(*arguments)


def test_missing_width_is_an_argument_error():
    with pytest.raises(TypeError, match="play_width"):
        IRCapture([0], 1e-6, 0)


def test_timing_and_text_need_a_kernel():
    ir = IRCapture([0], 1e-6, 0, 1e-6)
    for request in (str, lambda ir: ir.wait_time, lambda ir: ir.duration):
        with pytest.raises(AttributeError, match="no kernel"):
            request(ir)
    assert ir.overhead == 1


@pytest.mark.parametrize("base_clock", [0, 0.0, -0.0])
def test_zero_clock_is_refused_by_name(base_clock):
    ir = capture(kernel=Kernel(base_clock=base_clock, ad_srate=8e9))
    for request in (str, lambda ir: ir.wait_time):
        with pytest.raises(ZeroDivisionError, match="base_clock"):
            request(ir)
    assert ir.duration == 8000


def test_sim_data_is_duration_zeros():
    assert capture(acq=1e-8, play=0).sim_data().tolist() == [0.0] * 80


def test_structure():
    assert IRCapture.__bases__ == (FixIR, SimulationIR)
    with pytest.raises(AttributeError):
        capture().overhead = 2


def test_cycles_and_samples_agree_with_python_arithmetic():
    rng = np.random.default_rng(5)
    for acq, delay, play, base_clock, ad_srate in zip(
            rng.uniform(0, 4.096e-6, 200), rng.uniform(0, 1e-5, 200), rng.uniform(0, 4.096e-6, 200),
            rng.choice([4e-9, 8e-9, 3.2e-8, 2.5e-9], 200), rng.choice([4e9, 8e9, 1e9], 200)):
        acq, delay, play, base_clock, ad_srate = map(float, (acq, delay, play, base_clock, ad_srate))
        ir = IRCapture([1], acq, delay, play, kernel=Kernel(base_clock=base_clock, ad_srate=ad_srate))
        span = max(acq + delay, play)
        assert str(ir).split()[2:5] == [str(round(width / base_clock)) for width in (acq, delay, play)]
        assert (ir.wait_time, ir.duration) == (round(span / base_clock) + 1, round(span * ad_srate))
