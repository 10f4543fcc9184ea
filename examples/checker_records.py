"""Run the default checkers over a small ordered IR list and print their records.

Run with `make demo`. The list is what the ordering rules leave: set-up
objects at the top, then a wait-for-trigger block holding a play, a capture
and their fill. Two faults are planted: the play is louder than full scale,
and a second capture follows the first with only fill between them. Each
checker returns the list and its records; the kernel would raise the first
record of the pass as an exception of the record's error class.
"""
import numpy as np

from corvane.kelvo import _checkers
from corvane.kelvo._ir import IRCapture, IREnvelope, IRFrame, IRNop, IRPlayImm, IRWaitTrig

DEFAULT_CHECKERS = ["OverlapChecker", "EnvelopeChecker", "FmsiChecker", "PlyChecker", "IRNumberChecker",
                    "TwoCapiChecker", "EmptyWtgChecker", "WaveformChecker", "ProtChecker"]


class Kernel:
    """What the IR objects read of their kernel."""
    compile_params = {"base_clock": 4e-9, "da_srate": 8e9}
    instr_target_map = {}


def program():
    kernel = Kernel()
    envelope = IREnvelope(np.hanning(256))
    envelope.envelope_slice = slice(0, 256, 1)
    frame = IRFrame(1e8, 0, 0, kernel=kernel)
    play = IRPlayImm(0, envelope, 1.5, 0, 1e8, 0, kernel=kernel)   # above full scale
    first = IRCapture([0], 1.024e-6, 0, 1e-6, kernel=kernel)
    second = IRCapture([0], 1.024e-6, 0, 1e-6, kernel=kernel)
    head = IRWaitTrig(kernel=kernel)
    head.ir_sub = [play, *(IRNop() for _ in range(6)), first, IRNop(), second, *(IRNop() for _ in range(3))]
    return [envelope, frame, head, IRNop(), IRNop(), IRNop()]


def main():
    ir_list = program()
    records = []
    for name in DEFAULT_CHECKERS:
        ir_list, found = getattr(_checkers, name)().check_ir(ir_list)
        records += found
    for msg, previous, offending, following, error_type, code in records:
        print(f"refused, as it should be: [error {code}]-{error_type.__name__} {msg}")
        print(f"    at {offending!r}, after {previous!r}")


if __name__ == "__main__":
    main()
