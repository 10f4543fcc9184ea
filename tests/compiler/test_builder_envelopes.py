"""The envelope generators, with and without the waveform package."""
import pytest
np = pytest.importorskip("numpy")

from corvane.compiler import kelvo
from builder_stand_ins import FakePulse, with_waveforms  # noqa: F401  (fixture)

INSTALL = ('This interface depends on the waveforms library, which can be installed using the '
           '"pip install waveforms" command')


@pytest.fixture
def channel():
    return kelvo.InsChannel(envelopes=[np.ones(2)])


@pytest.mark.parametrize("srate, points", [(None, 801), (8e9, 801), (4e9, 401), (2e9, 201)])
def test_gaussian_sampled_here_without_the_package(channel, srate, points):
    made = channel.evlp_gaussian(100e-9) if srate is None else channel.evlp_gaussian(width=100e-9, srate=srate)
    assert channel.e_set[1] is made and made.instruction is channel
    wave = made.content
    assert wave.dtype == np.float64 and wave.shape == (points,)
    assert wave[0] == pytest.approx(0.0625) and wave[-1] == pytest.approx(0.0625)
    assert wave[points // 2] == pytest.approx(1.0) and np.allclose(wave, wave[::-1])
    t = np.linspace(-50e-9, 50e-9, points)
    half = t[wave >= 0.5]
    assert half[-1] - half[0] == pytest.approx(50e-9, abs=2 * (t[1] - t[0]))
    assert made.format().envelop is wave


@pytest.mark.parametrize("generator", ["evlp_cospulse", "evlp_square"])
def test_cosine_and_square_need_the_package(channel, generator):
    with pytest.raises(RuntimeError) as raised:
        getattr(channel, generator)(100e-9)
    assert str(raised.value) == INSTALL
    assert list(channel.e_set) == [0]


@pytest.mark.parametrize("generator, shape", [
    ("evlp_gaussian", "gaussian"), ("evlp_cospulse", "cosPulse"), ("evlp_square", "square")])
def test_generators_with_the_package(channel, with_waveforms, generator, shape):
    first = getattr(channel, generator)(width=100e-9)
    second = getattr(channel, generator)(100e-9)
    assert (channel.e_set[1], channel.e_set[2]) == (first, second) and first.tag != second.tag
    pulse = first.content
    assert isinstance(pulse, FakePulse) and pulse.shape == shape and pulse.width == 100e-9
    assert pulse.shift == 50e-9 and pulse.start == 0 and type(pulse.start) is int and pulse.stop == 100e-9


def test_sample_rate_has_no_effect_with_the_package(channel, with_waveforms):
    assert channel.evlp_gaussian(1e-7, srate=1e9).content.shift == 5e-8


def test_flag_is_read_when_the_generator_runs(channel, monkeypatch):
    monkeypatch.setattr(kelvo, "HAS_WAVEFORM", True)
    with pytest.raises(AttributeError):  # the flag says yes, but no `wf` is bound
        channel.evlp_square(1e-7)


def test_generators_on_a_bare_queue():
    queue = kelvo.InstructionQ()
    for generator in ("evlp_cospulse", "evlp_square"):
        with pytest.raises(RuntimeError, match="pip install waveforms"):
            getattr(queue, generator)(1e-7)
    with pytest.raises(RuntimeError, match="^Cannot create a new envelope in the branch$"):
        queue.evlp_gaussian(1e-7)
