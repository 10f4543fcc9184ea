"""Data-only IR objects: envelopes, DDR waveforms and the kernel's tables."""
import pytest
np = pytest.importorskip("numpy")

from corvane.kelvo import _ir
from corvane.kelvo._ir import (AssemblyError, IRArbWaveform, IRDemodule, IREnvelope, IRFreqlist, IRWaveform,
                               PreIR)

BASE_FIELDS = ["tag", "real_wait_time", "line", "kernel", "index_map"]


def samples_of(data, dtype="<i2"):
    return np.frombuffer(data, dtype=dtype).tolist()


# ---- IREnvelope ---------------------------------------------------------------

def test_in_phase_part_alone_is_kept_as_given():
    samples = np.linspace(0, 1, 5)
    envelope = IREnvelope(samples)
    assert envelope.envelope is samples and envelope.envelope_type == "ndarray"
    assert len(envelope) == 5
    assert list(vars(envelope)) == BASE_FIELDS + ["envelope", "envelope_type", "envelope_slice"]


def test_quadrature_part_is_joined_after_the_in_phase_part():
    envelope = IREnvelope(np.array([1.0, 2.0, 3.0]), np.array([4.0, 5.0]))
    assert envelope.envelope_type == "complex"
    assert envelope.envelope.tolist() == [1.0, 2.0, 3.0, 4.0, 5.0] and len(envelope) == 5


def test_parts_that_cannot_be_joined_are_refused():
    with pytest.raises(ValueError):
        IREnvelope(np.zeros(3), np.zeros((2, 2)))


def test_fresh_slice_whatever_the_length():
    for length in (0, 2, 1000):
        assert IREnvelope(np.zeros(length)).envelope_slice == slice(0, 2, 1)


def test_get_envelope_replaces_samples_and_keeps_the_slice():
    envelope = IREnvelope(np.zeros(4), amp=0.5, kernel=None)
    envelope.envelope_slice = slice(64, 68, 1)
    assert envelope._get_envelope(np.zeros(2), np.zeros(2)) is None
    assert (envelope.envelope_type, len(envelope), envelope.envelope_slice) == ("complex", 4, slice(64, 68, 1))


def test_empty_envelope():
    envelope = IREnvelope(np.zeros(0))
    assert len(envelope) == 0 and not envelope
    assert repr(envelope) == f"<IREnvelope: {envelope.tag}>: 0"


def test_debug_text_gives_the_size_in_bytes():
    envelope = IREnvelope(np.zeros(3), np.zeros(2, dtype=np.float64))
    assert repr(envelope).endswith(">: 40")
    assert str(envelope) == "" and (envelope.overhead, envelope.wait_time) == (0, 0)


def test_byte_image_with_the_defaults():
    assert samples_of(bytes(IREnvelope(np.array([0.5, -0.5])))) == [8191, -8191]
    assert bytes(IREnvelope(np.array([0.5]))) == b"\xff\x1f"


def test_byte_image_leaves_the_samples_unchanged():
    samples = np.array([0.5, -0.25, 1.0])
    envelope = IREnvelope(samples)
    first = bytes(envelope)
    assert bytes(envelope) == first
    assert envelope.envelope is samples and samples.tolist() == [0.5, -0.25, 1.0]


def test_byte_image_reads_the_configuration_at_each_call(monkeypatch):
    envelope = IREnvelope(np.array([0.5, -1.0]))
    monkeypatch.setitem(_ir.global_config, "envelope_quant", 32767)
    assert samples_of(bytes(envelope)) == [16383, -32767]
    monkeypatch.setitem(_ir.global_config, "envelope_dtype", np.int32)
    assert samples_of(bytes(envelope), "<i4") == [16383, -32767]


@pytest.mark.parametrize("values,expected", [
    ([32767.9, -32768.9], [32767, -32768]),  # integer parts fit: truncated toward zero
    ([0.99, -0.99], [0, 0]),
])
def test_byte_image_truncates_values_that_fit(monkeypatch, values, expected):
    monkeypatch.setitem(_ir.global_config, "envelope_quant", 1)
    assert samples_of(bytes(IREnvelope(np.array(values)))) == expected


@pytest.mark.parametrize("values", [[32768.0], [-32769.0], [0.0, np.nan], [np.inf], [-np.inf]])
def test_byte_image_refuses_samples_that_do_not_fit(monkeypatch, values):
    monkeypatch.setitem(_ir.global_config, "envelope_quant", 1)
    envelope = IREnvelope(np.array(values))
    with pytest.raises(ValueError, match="int16"):
        bytes(envelope)


def test_full_scale_beyond_one_is_refused_not_wrapped():
    assert samples_of(bytes(IREnvelope(np.array([2.0, -2.0])))) == [32766, -32766]
    with pytest.raises(ValueError, match="sample 1 .* 40957.5"):
        bytes(IREnvelope(np.array([1.0, 2.5])))


def test_integer_samples_are_scaled_without_wrapping():
    assert samples_of(bytes(IREnvelope(np.array([1, -2], dtype=np.int16)))) == [16383, -32766]
    with pytest.raises(ValueError, match="int16"):
        bytes(IREnvelope(np.array([3], dtype=np.int16)))  # 49149 would wrap in int16 arithmetic


def test_float32_samples_keep_their_own_arithmetic():
    samples = np.array([0.1, 0.7, -0.3], dtype=np.float32)
    assert bytes(IREnvelope(samples)) == (samples * 16383).astype(np.int16).tobytes()


@pytest.mark.parametrize("dtype,values,expected", [
    # half precision rounds the products to its own grid before the cast
    (np.float16, [0.5, 0.1, -0.7, 0.3337], [8192, 1638, -11472, 5468]),
    (np.float32, [0.5, 0.1, -0.7], [8191, 1638, -11468]),
    (np.float64, [0.5, 0.1, -0.7], [8191, 1638, -11468]),
])
def test_float_samples_are_scaled_in_their_own_precision(dtype, values, expected):
    samples = np.array(values, dtype=dtype)
    assert samples_of(bytes(IREnvelope(samples))) == expected
    assert samples.dtype == dtype and samples.tolist() == np.array(values, dtype=dtype).tolist()


def test_complex_samples_have_no_fixed_point_form():
    with pytest.raises(ValueError, match="complex"):
        bytes(IREnvelope(np.array([0.5j])))


def test_byte_image_of_something_else_than_an_array():
    envelope = IREnvelope([0.5, -0.5])
    with pytest.raises(AssemblyError) as refused:
        bytes(envelope)
    assert refused.value.args == ("The type of IREnvelope.envelop must be one of np.ndarray or wf.Waveform",)
    with pytest.raises(AttributeError):
        len(envelope)


# ---- IRArbWaveform -------------------------------------------------------------

def test_arb_waveform_fields():
    samples = np.zeros(8, dtype=np.int16)
    kernel = object()
    wave = IRArbWaveform("pulse", samples, kernel=kernel, other=1)
    assert list(vars(wave)) == BASE_FIELDS + ["name", "waveform", "wave_type", "offset", "step"]
    assert (wave.name, wave.waveform, wave.wave_type, wave.offset, wave.step) == ("pulse", samples, np.int16, 0, 32768)
    assert wave.kernel is kernel
    assert (str(wave), wave.overhead, wave.wait_time) == ("", 0, 0)


def test_arb_waveform_name_must_be_text():
    with pytest.raises(TypeError, match="name"):
        IRArbWaveform(b"pulse", np.zeros(2))


def test_arb_waveform_name_is_checked_before_the_base_draws_a_tag():
    written = []

    class Recording(IRArbWaveform):
        def __setattr__(self, name, value):
            written.append(name)
            super().__setattr__(name, value)

    with pytest.raises(TypeError, match="name"):
        Recording(None, np.zeros(2))
    assert written == []
    Recording("pulse", np.zeros(2))
    assert written == BASE_FIELDS + ["name", "waveform", "wave_type", "offset", "step"]


def test_arb_waveform_needs_an_element_type():
    with pytest.raises(AttributeError):
        IRArbWaveform("pulse", [0.0, 1.0])


# ---- IRWaveform, IRDemodule, IRFreqlist ---------------------------------------------

@pytest.mark.parametrize("cls,field,value", [
    (IRWaveform, "wave", np.zeros(4)),
    (IRDemodule, "wave", np.zeros(4)),
    (IRFreqlist, "freq_list", [1e8, 2e8]),
])
def test_tables(cls, field, value):
    for ir in (cls(value), cls(**{field: value})):
        assert getattr(ir, field) is value and ir.kernel is None
        assert list(vars(ir)) == BASE_FIELDS + [field]
        assert (ir.overhead, ir.wait_time) == (1, 1)
    with pytest.raises(TypeError, match="kernel"):
        cls(value, kernel=object())
    with pytest.raises(TypeError):
        cls()


@pytest.mark.parametrize("wave,text", [
    (np.zeros(4096), "(4096,)"), (np.zeros((2, 3)), "(2, 3)"), (np.float64(1), "()"),
])
def test_waveform_text_is_the_shape(wave, text):
    assert str(IRWaveform(wave)) == text


def test_demodule_and_freqlist_print_nothing():
    assert str(IRDemodule(np.zeros(4))) == "" and str(IRFreqlist([])) == ""


@pytest.mark.parametrize("value", [(1e8,), None, np.array([1e8])])
def test_freqlist_must_be_a_list(value):
    with pytest.raises(TypeError, match="freq_list"):
        IRFreqlist(value)


def test_structure():
    for cls in (IRArbWaveform, IREnvelope, IRDemodule, IRWaveform, IRFreqlist):
        assert cls.__bases__ == (PreIR,)
    assert {"__len__", "__repr__", "__bytes__", "_get_envelope"} <= set(vars(IREnvelope))
    assert "_pack_cmd" not in vars(IRDemodule) and "_pack_cmd" in vars(IRWaveform)
