"""Immediate envelope playback: plyi and plyic lines, their costs and lengths."""
import pytest
np = pytest.importorskip("numpy")

from corvane.kelvo._ir import (FixIR, IRBase, IREnvelope, IRPlayContinue, IRPlayImm, IRPlaycImm, SimulationIR)

PLAYS = [IRPlayImm, IRPlayContinue, IRPlaycImm]


class Kernel:
    """Stand-in for the kernel: the plays read only its compile_params."""

    def __init__(self, **compile_params):
        self.compile_params = compile_params


def placed(start, stop):
    envelope = IREnvelope(np.zeros(stop - start))
    envelope.envelope_slice = slice(start, stop, 1)
    return envelope


def play(cls, envelope=None, amp=0.5, freq=1e8, phase=np.pi / 2, **kernel_params):
    envelope = placed(64, 192) if envelope is None else envelope
    kernel = Kernel(**kernel_params)
    return cls(0, envelope, amp, 0, freq, phase, kernel=kernel)


@pytest.mark.parametrize("cls,da_srate,text,wait_time", [
    (IRPlayImm, 8e9, "plyi 0 2 4 16383 0 53687091 512", 6),
    (IRPlayContinue, 8e9, "plyi 0 2 0 16383 0 53687091 512", 6),
    (IRPlaycImm, 8e9, "plyic 0 2 4 16383 0 53687091 512", 6),
    (IRPlayImm, 4e9, "plyi 0 4 8 16383 0 53687091 512", 10),
    (IRPlayContinue, 4e9, "plyi 0 4 0 16383 0 107374182 512", 10),
    (IRPlaycImm, 4e9, "plyic 0 2 4 16383 0 53687091 512", 6),
])
def test_worked_examples(cls, da_srate, text, wait_time):
    ir = play(cls, da_srate=da_srate, base_clock=4e-9)
    assert str(ir) == text
    assert (ir.wait_time, ir.overhead, ir.duration) == (wait_time, 2, 128)


@pytest.mark.parametrize("cls", PLAYS)
def test_missing_compile_parameters_fall_back_to_8e9_and_4e_9(cls):
    usual = play(cls, da_srate=8e9, base_clock=4e-9)
    for params in ({}, {"da_srate": 8e9}, {"base_clock": 4e-9}):
        ir = play(cls, **params)
        assert (str(ir), ir.wait_time) == (str(usual), usual.wait_time)


@pytest.mark.parametrize("start,stop,operands,wait_time,duration", [
    (0, 100, "0 3", 5, 100),   # a remainder below one block is not played
    (0, 32, "0 1", 3, 32),
    (0, 2, "0 0", 2, 2),       # an envelope not yet placed
    (2 ** 70, 2 ** 70 + 64, f"{2 ** 65} 2", 4, 64),
])
def test_length_and_address_in_whole_blocks(start, stop, operands, wait_time, duration):
    envelope = IREnvelope(np.zeros(4))
    envelope.envelope_slice = slice(start, stop, 1)
    for cls in PLAYS:
        ir = play(cls, envelope)
        assert (ir.wait_time, ir.duration) == (wait_time, duration)
    assert str(play(IRPlayImm, envelope)).startswith(f"plyi 0 {operands} ")
    assert str(play(IRPlaycImm, envelope)).startswith(f"plyic 0 {operands} ")


@pytest.mark.parametrize("amp,stored", [(1.0, 32767), (0.5, 16383), (-0.5, -16383), (1.5, 49150), (1, 32767),
                                       (10 ** 30, 32767 * 10 ** 30), (True, 32767)])
def test_amplitude_is_truncated_not_clamped(amp, stored):
    ir = play(IRPlayImm, amp=amp)
    assert ir.amp == stored and type(ir.amp) is int
    assert str(ir).split()[4] == str(stored)


@pytest.mark.parametrize("freq,word", [(1e9, 536870912), (-5e7, -26843546), (0, 0), (1e8, 53687091)])
def test_frequency_word_is_neither_wrapped_nor_masked(freq, word):
    for cls in PLAYS:
        assert str(play(cls, freq=freq)).split()[6] == str(word)


@pytest.mark.parametrize("phase,word", [(-np.pi / 2, -512), (2 * np.pi, 2048), (np.pi / 2, 512), (0, 0)])
def test_phase_word_counts_2048_per_turn(phase, word):
    for cls in PLAYS:
        assert str(play(cls, phase=phase)).split()[7] == str(word)


def test_frame_and_bias_print_as_passed():
    ir = IRPlaycImm(2.0, placed(0, 64), 1, 0.25, 0, 0)
    assert str(ir) == "plyic 2.0 0 2 32767 0.25 0 0"


def test_fields_in_order_and_envelope_shared():
    envelope = placed(0, 64)
    kernel = Kernel()
    ir = IRPlayImm(frame=1, envelope=envelope, amp=0.5, bias=3, freq=2e8, phase=0.1, kernel=kernel, line=9)
    assert list(vars(ir)) == ["tag", "real_wait_time", "line", "kernel", "index_map", "sim_ir_type",
                              "frame", "freq", "amp", "bias", "envelope", "phase", "envelope_type"]
    assert ir.envelope is envelope and ir.kernel is kernel and ir.line == 0
    assert (ir.frame, ir.freq, ir.bias, ir.phase, ir.envelope_type) == (1, 2e8, 3, 0.1, "ndarray")
    assert ir.sim_ir_type is SimulationIR.SimIRType.NORMAL


def test_envelope_type_is_copied_at_construction():
    envelope = IREnvelope(np.zeros(4), np.zeros(4))
    ir = play(IRPlayImm, envelope)
    envelope.envelope_type = "ndarray"
    assert ir.envelope_type == "complex"


def test_nothing_is_cached():
    envelope = placed(0, 64)
    ir = play(IRPlayImm, envelope)
    assert (str(ir).split()[2:4], ir.wait_time) == (["0", "2"], 4)
    envelope.envelope_slice = slice(320, 640, 1)
    ir.kernel.compile_params["da_srate"] = 4e9
    assert (str(ir).split()[2:4], ir.wait_time, ir.duration) == (["20", "20"], 22, 320)


@pytest.mark.parametrize("cls", PLAYS)
def test_simulation_data_is_duration_zeros(cls):
    data = play(cls).sim_data()
    assert data.dtype == np.float64 and data.tolist() == [0.0] * 128


@pytest.mark.parametrize("cls", [IRPlayImm, IRPlayContinue])
def test_timing_and_text_need_a_kernel(cls):
    ir = cls(0, placed(0, 64), 1, 0, 0, 0)
    for request in (str, lambda ir: ir.wait_time):
        with pytest.raises(AttributeError, match="no kernel.*da_srate"):
            request(ir)
    assert (ir.overhead, ir.duration) == (2, 64)


def test_playc_needs_no_kernel():
    ir = IRPlaycImm(0, placed(64, 192), 0.5, 0, 1e8, np.pi / 2)
    assert (str(ir), ir.wait_time) == ("plyic 0 2 4 16383 0 53687091 512", 6)


@pytest.mark.parametrize("cls", [IRPlayImm, IRPlayContinue])
@pytest.mark.parametrize("params", [{"base_clock": 1e-11}, {"da_srate": 0.0}, {"da_srate": -8e9}])
def test_no_sample_per_clock_cycle_is_refused_by_name(cls, params):
    ir = play(cls, **params)
    for request in (str, lambda ir: ir.wait_time):
        with pytest.raises(ValueError, match="da_srate.*base_clock"):
            request(ir)


@pytest.mark.parametrize("cls", PLAYS)
def test_constructor_arguments(cls):
    with pytest.raises(TypeError, match="missing 1 required positional argument: 'phase'"):
        cls(0, placed(0, 64), 1, 0, 0)
    with pytest.raises(TypeError):
        cls(0, placed(0, 64), 1, 0, 0, 0, 7)


@pytest.mark.parametrize("cls", PLAYS)
def test_structure(cls):
    assert cls.__bases__ == (FixIR, SimulationIR)
    assert cls.__mro__[1:4] == (FixIR, SimulationIR, IRBase)
    assert cls.__module__ == "corvane.kelvo._ir"
    with pytest.raises(AttributeError):
        play(cls).wait_time = 1


def test_words_agree_with_python_arithmetic_in_the_given_order():
    rng = np.random.default_rng(7)
    envelope = placed(0, 64)
    for freq, phase, da_srate in zip(rng.uniform(-2e9, 2e9, 300), rng.uniform(-20, 20, 300),
                                     rng.choice([4e9, 5e9, 8e9, 1.2e10], 300)):
        freq, phase, da_srate = float(freq), float(phase), float(da_srate)
        kernel = Kernel(da_srate=da_srate, base_clock=4e-9)
        imm = IRPlayImm(0, envelope, 1, 0, freq, phase, kernel=kernel)
        cont = IRPlayContinue(0, envelope, 1, 0, freq, phase, kernel=kernel)
        phase_word = round(phase * 65536 / (2 * np.pi) / 32)
        assert str(imm).split()[6:] == [str(round(freq * 4294967296 / 2.5e8 / 32)), str(phase_word)]
        assert str(cont).split()[6] == str(round(freq * 4294967296 / (da_srate / 32) / 32))
