"""Helpers of the command-record tests: a configuration guard and a stand-in
for the optional waveform package."""
import types

import pytest
np = pytest.importorskip("numpy")

from corvane.compiler import command_assembler as ca


@pytest.fixture
def config():
    """kelvo_config of the command module; the table is restored afterwards."""
    saved = dict(ca.global_config)
    yield ca.kelvo_config
    ca.global_config.clear()
    ca.global_config.update(saved)


class Waveform:
    """A waveform object of the stand-in package: it samples to `samples`
    and remembers the rates it was sampled at."""

    def __init__(self, samples=(), start=0.0, stop=1e-8):
        self.samples = samples
        self.start = start
        self.stop = stop
        self.rates = []

    def sample(self, rate):
        self.rates.append(rate)
        return np.array(self.samples, dtype=float)


fake_waveforms = types.ModuleType("waveforms")
fake_waveforms.Waveform = Waveform


@pytest.fixture
def waveforms(monkeypatch):
    """The command module as it is when the waveform package loads."""
    monkeypatch.setattr(ca, "HAS_WAVEFORM", True)
    monkeypatch.setattr(ca, "wf", fake_waveforms, raising=False)
    return fake_waveforms
