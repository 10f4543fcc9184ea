"""Helpers of the command-assembler tests: queues written the way the channel
builder writes them, and readings of packed probe records."""
import itertools
import struct

import pytest

np = pytest.importorskip("numpy")

from corvane.compiler import command_assembler as ca

_numbers = itertools.count()


def tag(prefix="r"):
    """A readable tag, new at every call."""
    return f"{prefix}{next(_numbers):05d}"


def frame(name="f", freq=1e8):
    return ca.QInsFrame(name, freq)


def envelope(name, samples, value=0.5):
    return ca.QInsEnvelop(name, np.full(samples, value))


def play(envelop="e", frame_tag="f", amp=0.5):
    return ca.QInsPlayWave(tag("p"), frame_tag, envelop, amp, 0.0, 0.0)


def silence(width):
    return ca.QInsPlayZero(tag("z"), width)


def waits(n):
    return [ca.QInsWait(tag("w")) for _ in range(n)]


def closing():
    return [ca.QInsWait(tag("w")), ca.QInsEnd(tag("end"))]


def loop(body, times=3, reg=0):
    """A loop block as the builder expands it; `after` is the first record
    after the block (what its end marker stood for)."""
    after = ca.QInsWait(tag("after"))
    increment = ca.QInsMov(tag("inc"), reg, 1, "+")
    first = body[0] if body else increment
    records = [ca.QInsMov(tag("reset"), reg, 0, "="), *body, increment, *waits(1),
               ca.QInsJumpWithReg(tag("exit"), reg, times, after.tag), *waits(2),
               ca.QInsJump(tag("back"), first.tag), after, *waits(1)]
    return records


def branch(body, alternative=()):
    """An if/else block as the builder expands it."""
    after = ca.QInsWait(tag("after"))
    alt = list(alternative) + waits(max(0, 3 - len(alternative)))
    first = body[0] if body else after
    key = ca.QInsJumpWithReg(tag("if"), 1, 1, first.tag)
    return [*waits(1), key, *waits(2), *alt, *waits(1), ca.QInsJump(tag("over"), after.tag), *waits(2), *body, after]


def step_counts(record):
    """The step_count of every 16-byte probe record in the byte form."""
    data = bytes(record)
    return [struct.unpack_from("<H", data, offset)[0] for offset in range(0, len(data), 16)]


def probe_starts(probe_queue):
    """For every capture of a probe queue, the 16 ns steps from the last probe
    trigger wait to its start, as the packed records count them."""
    starts, steps = [], 0
    for record in probe_queue:
        if isinstance(record, ca._QInsPWaitTrig):
            steps = 0
        elif isinstance(record, ca.QInsCapture):
            starts.append(steps)
            steps += sum(step_counts(record))  # L, or D + (L - D) + D
        else:
            steps += step_counts(record)[0]
    return starts


def drive_starts(drive_queue, capture_tags):
    """For every capture (by its tag), the drive's seconds from the last
    trigger wait to the silence in its place."""
    starts, seconds = [], 0.0
    for record in drive_queue:
        if isinstance(record, ca.QInsWaitTrig):
            seconds = 0.0
            continue
        if record.tag in capture_tags:
            starts.append(seconds)
        seconds += record.overhead
    return starts
