"""Making the IR objects a kernel compile makes most: the library's own construction against the cooperative chain.

For 100,000 objects of each class that the built-in functions of a long
pulse program make (waits, plays, captures, register moves) and of the two
that the timing rule fills gaps with (no-operations and delays), one object
is made per item and dropped. The library's construction sets the fields of
the timing categories and of IRBase in one native walk; the reference is
the same construction with IRBase given an __init__ of Python that only
calls the library's, which makes every constructor along the chain run one
after the other as a user's class would have them run. Prints microseconds
per object for both and the ratio reference time / library time (above 1:
the walk is faster). The reference runs last: once a class or a base has
been given another __init__, CPython keeps the generic constructor slot for
it even after the library's is put back, so the library's is timed first.
Each keeps its best of several rounds.
"""
import time

import numpy as np

from corvane.kelvo import _ir

COUNT = 100_000
REPEATS = 5

ENVELOPE = _ir.IREnvelope(np.hanning(64))
FRAME = _ir.IRFrame(4.5e9, 0.0, 1)

MAKE = {
    "IRWait": lambda: _ir.IRWait(1e-7),
    "IRPlayImm": lambda: _ir.IRPlayImm(FRAME, ENVELOPE, 0.5, 0, 0, 0),
    "IRCapture": lambda: _ir.IRCapture([0, 1], 1e-6, 0, 1e-6),
    "IRMovReassign": lambda: _ir.IRMovReassign(3, 7),
    "IRNop": lambda: _ir.IRNop(),
    "IRDelay": lambda: _ir.IRDelay(4e-8),
}


def seconds_per_object(make):
    start = time.perf_counter()
    for _ in range(COUNT):
        make()
    return (time.perf_counter() - start) / COUNT


def chain_through_python():
    """IRBase.__init__ replaced, for the rest of the process, by Python that calls the library's."""
    library_init = _ir.IRBase.__dict__["__init__"]

    def __init__(self, **kwargs):
        library_init(self, **kwargs)

    _ir.IRBase.__init__ = __init__


def best_per_object(make):
    return min(seconds_per_object(make) for _ in range(REPEATS))


def main():
    own = {name: best_per_object(make) for name, make in MAKE.items()}
    chain_through_python()
    chain = {name: best_per_object(make) for name, make in MAKE.items()}
    print(f"{'class':<16}{'library us':>12}{'chain us':>12}{'ratio':>8}")
    for name in MAKE:
        print(f"{name:<16}{own[name] * 1e6:>12.3f}{chain[name] * 1e6:>12.3f}{chain[name] / own[name]:>8.2f}")


if __name__ == "__main__":
    main()
