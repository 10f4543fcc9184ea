"""DDR playback: plyiddr, lodiddr and wnt, in pages of the waveform's step."""
import math

import pytest
np = pytest.importorskip("numpy")

from corvane.kelvo._ir import (FixIR, IRArbWaveform, IRLoadDDRImm, IRPlayDDRImm, IRWaitDDR, LoadDDRIR,
                               OverlapIR, SimulationIR)


class Kernel:
    """Stand-in for the kernel: the DDR play reads only its compile_params."""

    def __init__(self, **compile_params):
        self.compile_params = compile_params


def waveform(samples=40000, offset=0):
    wave = IRArbWaveform("wave", np.zeros(samples))
    wave.offset = offset
    return wave


EXAMPLE_PARAMS = {"da_srate": 4e9, "base_clock": 3.2e-8}


def ddr_play(wave=None, wave_delay=2.56e-7, mode=3, pre_load=False, params=EXAMPLE_PARAMS):
    ir = IRPlayDDRImm(waveform() if wave is None else wave, kernel=Kernel(**params))
    ir.wave_delay, ir.mode, ir.pre_load = wave_delay, mode, pre_load
    return ir


def test_worked_example():
    wave = waveform()
    play = ddr_play(wave)
    assert str(play) == "plyiddr 0, 14464, 3, 32, 3, 0, 0"
    play.pre_load = True
    assert str(play) == "plyiddr 32768, 14464, 2, 32, 3, 0, 1"
    assert str(IRLoadDDRImm(wave)) == "lodiddr 0, 14464, 1, 0"
    assert (play.wait_time, play.duration, play.overhead) == (312, 40000, 2)


@pytest.mark.parametrize("samples,offset,plain,preloaded,load", [
    # whole pages: the last page is full, not empty
    (32768, 0, "plyiddr 0, 32768, 2, 0, 0, 0, 0", "plyiddr 32768, 32768, 1, 0, 0, 0, 1", "lodiddr 0, 32768, 1, 0"),
    # shorter than a page
    (1000, 65536, "plyiddr 65536, 2000, 1, 0, 0, 0, 0", "plyiddr 98304, 2000, 0, 0, 0, 0, 1",
     "lodiddr 65536, 2000, 1, 0"),
])
def test_pages(samples, offset, plain, preloaded, load):
    wave = waveform(samples, offset)
    assert str(ddr_play(wave, wave_delay=0, mode=0)) == plain
    assert str(ddr_play(wave, wave_delay=0, mode=0, pre_load=True)) == preloaded
    assert str(IRLoadDDRImm(wave)) == load


@pytest.mark.parametrize("params,wave_delay,delay", [
    ({"da_srate": 4e9, "base_clock": 3.2e-8}, 0, 0),
    ({"da_srate": 4e9, "base_clock": 3.2e-8}, 2.56e-7, 32),
    ({"da_srate": 4e9, "base_clock": 3.2e-8}, 2.6e-7, 32),  # rounded down
    ({"da_srate": 4e9, "base_clock": 4e-9}, 2.56e-7, 256),  # unit 1: whole nanoseconds
    ({}, 2.56e-7, 32),  # fallbacks 4e9 and 3.2e-8: unit 8
    ({"da_srate": 8e9}, 2.56e-7, 64),  # base_clock falls back alone: 32 ns / 8 samples per ns
])
def test_delay_in_delay_units(params, wave_delay, delay):
    assert str(ddr_play(wave_delay=wave_delay, params=params)).split(", ")[3] == str(delay)


@pytest.mark.parametrize("params,wait_time", [
    ({"da_srate": 8e9, "base_clock": 4e-9}, 1250),
    ({"da_srate": 4e9, "base_clock": 3.2e-8}, 312),
    ({}, 156),  # fallbacks 8e9 and 3.2e-8: 256 samples per cycle
    ({"da_srate": 4e9}, 312),  # base_clock falls back alone: 128 samples per cycle
])
def test_wait_time_in_whole_cycles(params, wait_time):
    assert ddr_play(params=params).wait_time == wait_time


def test_missing_da_srate_times_with_8e9_but_prints_with_4e9():
    play = ddr_play(params={"base_clock": 4e-9})
    assert play.wait_time == 40000 // 32
    assert str(play).split(", ")[3] == "256"  # unit 1: 4 ns / 4 samples per ns


def test_fields_set_later_reach_the_text():
    wave = waveform()
    play = ddr_play(wave, wave_delay=0, mode=0)
    play.b_width, play.mode, play.fifo_id = 4, 1, 2
    wave.offset = 4096
    load = IRLoadDDRImm(wave)
    assert str(play) == "plyiddr 4096, 28928, 5, 0, 1, 2, 0"
    assert str(load) == "lodiddr 4096, 14464, 1, 0"  # the load keeps its own b_width of 2


def test_load_prints_one_page_whatever_the_length():
    for samples in (10, 40000, 10 ** 6):
        assert str(IRLoadDDRImm(waveform(samples))).split(", ")[2] == "1"


@pytest.mark.parametrize("params", [{"da_srate": 8e9, "base_clock": 4e-9}, {"da_srate": 1e8, "base_clock": 3.2e-8}])
def test_no_delay_unit_is_refused_naming_the_compile_parameters(params):
    play = ddr_play(params=params)
    with pytest.raises(ValueError, match="da_srate") as refused:
        str(play)
    assert "base_clock" in str(refused.value) or "nanosecond" in str(refused.value)


def test_kernel_defaults_are_refused_with_both_parameters_named():
    with pytest.raises(ValueError, match=r"base_clock \(4e-09\) and da_srate \(8000000000.0\)"):
        str(ddr_play(params={"da_srate": 8e9, "base_clock": 4e-9}))


def test_no_sample_per_cycle_is_refused():
    with pytest.raises(ValueError, match="da_srate.*base_clock"):
        ddr_play(params={"da_srate": 1e8, "base_clock": 1e-9}).wait_time


@pytest.mark.parametrize("step", [0, 0.0])
def test_zero_page_size_is_refused(step):
    wave = waveform()
    wave.step = step
    for ir in (ddr_play(wave), IRLoadDDRImm(wave)):
        with pytest.raises(ValueError, match="step"):
            str(ir)


@pytest.mark.parametrize("step", [None, "32768", []])
def test_page_size_that_is_no_number_is_a_type_error(step):
    wave = waveform()
    wave.step = step
    for ir in (ddr_play(wave), IRLoadDDRImm(wave)):
        with pytest.raises(TypeError):
            str(ir)


def test_play_needs_a_kernel_load_and_wait_do_not():
    play = IRPlayDDRImm(waveform())
    for request in (str, lambda ir: ir.wait_time):
        with pytest.raises(AttributeError, match="no kernel"):
            request(play)
    assert (play.duration, play.overhead) == (40000, 2)
    load, wait = IRLoadDDRImm(waveform()), IRWaitDDR()
    assert (str(wait), wait.overhead, wait.wait_time) == ("wnt", 1, 3)
    assert (load.overhead, load.wait_time) == (2, 6)


def test_sim_data_is_the_waveform_itself():
    wave = waveform(16)
    play = IRPlayDDRImm(wave)
    assert play.sim_data() is wave.waveform
    assert play.sim_data(1, key=2) is wave.waveform


def test_fields_in_order():
    wave = waveform()
    kernel = Kernel()
    play = IRPlayDDRImm(wave=wave, kernel=kernel, mode=7)
    assert list(vars(play)) == ["tag", "real_wait_time", "line", "kernel", "index_map", "sim_ir_type", "wait_trig",
                                "b_width", "mode", "wave", "wave_delay", "fifo_id", "pre_load"]
    assert (play.wave, play.kernel) == (wave, kernel)
    assert (play.wave_delay, play.b_width, play.mode, play.fifo_id, play.pre_load, play.wait_trig) == \
        (0, 2, 0, 0, False, False)
    load = IRLoadDDRImm(wave)
    assert list(vars(load))[5:] == ["wave", "b_width", "fifo_id"]
    assert list(vars(IRWaitDDR(kernel=kernel)))[5:] == []


def test_structure():
    assert IRPlayDDRImm.__bases__ == (FixIR, LoadDDRIR, SimulationIR)
    assert IRLoadDDRImm.__bases__ == (OverlapIR,) and IRWaitDDR.__bases__ == (OverlapIR,)
    assert not isinstance(IRLoadDDRImm(waveform()), LoadDDRIR)
    assert not isinstance(IRWaitDDR(), LoadDDRIR)
    with pytest.raises(TypeError):
        IRWaitDDR(1)
    with pytest.raises(TypeError, match="wave"):
        IRPlayDDRImm()


def test_delay_and_pages_agree_with_python_arithmetic():
    rng = np.random.default_rng(3)
    # delay units 8, 1 and 3 (12 ns over 4 samples per ns)
    params = [{"da_srate": 4e9, "base_clock": 3.2e-8}, {"da_srate": 4e9, "base_clock": 4e-9},
              {"da_srate": 4e9, "base_clock": 1.2e-8}]
    for wave_delay, samples, b_width, index in zip(rng.uniform(-1e-6, 1e-5, 300), rng.integers(0, 200000, 300),
                                                   rng.choice([1, 2, 4], 300), rng.integers(0, 3, 300)):
        wave_delay, samples, b_width = float(wave_delay), int(samples), int(b_width)
        play = ddr_play(waveform(samples), wave_delay=wave_delay, mode=0, params=params[index])
        play.b_width = b_width
        unit = round(round(params[index]["base_clock"] * 1e9) / round(params[index]["da_srate"] * 1e-9))
        total = samples * b_width
        last_page = total % 32768 or 32768
        expected = ["0", str(last_page), str(math.ceil(total / 32768)), str(int(wave_delay * 1e9 // unit))]
        assert str(play)[len("plyiddr "):].split(", ")[:4] == expected
