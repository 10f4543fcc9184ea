"""Helpers of the channel-builder tests: a stand-in for the optional waveform
package and readers of compiled queues."""
import types

import pytest

from corvane.compiler import kelvo


class FakePulse:
    """A pulse of the stand-in package: its shape, width and total shift."""

    def __init__(self, shape, width, shift=0.0):
        self.shape = shape
        self.width = width
        self.shift = shift
        self.start = None
        self.stop = None

    def __rshift__(self, time):
        return FakePulse(self.shape, self.width, self.shift + time)


fake_waveforms = types.ModuleType("waveforms")
fake_waveforms.gaussian = lambda width: FakePulse("gaussian", width)
fake_waveforms.cosPulse = lambda width: FakePulse("cosPulse", width)
fake_waveforms.square = lambda width: FakePulse("square", width)


@pytest.fixture
def with_waveforms(monkeypatch):
    """The builder module as it is when the waveform package loads."""
    monkeypatch.setattr(kelvo, "HAS_WAVEFORM", True)
    monkeypatch.setattr(kelvo, "wf", fake_waveforms, raising=False)
    return fake_waveforms


def names(queue):
    """The class names of a queue's records."""
    return [type(record).__name__ for record in queue]


def position(queue, tag):
    """The index of the record tagged `tag` (exactly one must exist)."""
    found = [i for i, record in enumerate(queue) if record.tag == tag]
    assert len(found) == 1, (tag, found)
    return found[0]


def jump_targets(queue):
    """{index of each jump: index of the record it names}."""
    return {i: position(queue, record.target) for i, record in enumerate(queue) if hasattr(record, "target")}


def body(queue):
    """The records after the frame and envelope definitions."""
    return [r for r in queue if not isinstance(r, (kelvo.QInsFrame, kelvo.QInsEnvelop))]
