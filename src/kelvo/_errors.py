"""Error classes of the kernel's checks.

The checkers put one of these classes into each error record; the kernel
raises the first record of a pass as an instance of its class, with one
message text. All three share a base, so a host can catch any failed check
with one clause.
"""

__all__ = ["KernelCheckError", "TimingError", "PlayError", "CaptureError"]


class KernelCheckError(Exception):
    """A compiled kernel failed one of the checks over its instruction list."""

    def __init__(self, message):
        super().__init__(message)


class TimingError(KernelCheckError):
    """Instructions that do not fit their timing, or that stand where they may not."""


class PlayError(KernelCheckError):
    """Playback, envelope, frame, waveform, rotation or program-size limits exceeded."""


class CaptureError(KernelCheckError):
    """A capture whose acquisition width is off the capture grid."""
