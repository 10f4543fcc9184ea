"""Throughput of the default checker list on a filled program of 2,000 trigger blocks.

Each block waits for a trigger, plays an envelope, captures and carries the
no-operation and delay fill that the timing rule lays; envelopes and frames
stand at the top. Prints IR objects per second for the nine default
checkers in a row, called one by one and as the pass driver runs them (the
library's checks natively, sharing one scan of the list), and for the
overlap check alone next to the same walk written in Python as a reference.
"""
import time

import numpy as np

from corvane.kelvo import _checkers, _ir
from corvane.kelvo.pass_driver import pass_driver

BLOCKS = 2_000
DEFAULT = ["OverlapChecker", "EnvelopeChecker", "FmsiChecker", "PlyChecker", "IRNumberChecker", "TwoCapiChecker",
           "EmptyWtgChecker", "WaveformChecker", "ProtChecker"]


class Kernel:
    def __init__(self):
        self.compile_params = {"base_clock": 4e-09, "da_srate": 8e9}
        self.instr_target_map = {}


class Handback:
    def translate_ir(self, ir_list, **kwargs):
        return ir_list


class CheckingKernel(Kernel):
    """A kernel whose pass runs the default checkers only."""

    def __init__(self, ir_list):
        super().__init__()
        self.instruction_list = ir_list
        self.pass_params = {"rules": [], "checkers": [getattr(_checkers, name) for name in DEFAULT],
                            "optimizers": [], "translate": Handback}

    def with_error(self, errors):
        pass


def program():
    kernel = Kernel()
    envelope = _ir.IREnvelope(np.linspace(-1, 1, 512))
    envelope.envelope_slice = slice(0, 512, 1)
    top = [envelope, _ir.IRFrame(1e8, 0, 0, kernel=kernel), _ir.IRMov(1, 2, kernel=kernel)]
    for _ in range(BLOCKS):
        head = _ir.IRWaitTrig(kernel=kernel)
        members = [_ir.IRPlayImm(0, envelope, 0.5, 0, 1e8, 0, kernel=kernel)]
        members += [_ir.IRNop(kernel=kernel) for _ in range(4)]
        members += [_ir.IRCapture([0], 1.024e-06, 0, 1e-06, kernel=kernel), _ir.IRDelay(1e-06, kernel=kernel)]
        members += [_ir.IRNop(kernel=kernel) for _ in range(3)]
        head.ir_sub = members
        top += [head, *(_ir.IRNop(kernel=kernel) for _ in range(3))]
    return top


def size(ir_list):
    return len(ir_list) + sum(len(ir.ir_sub) for ir in ir_list if isinstance(ir, _ir.UnfixIR))


def python_overlap(ir_list):
    """The overlap walk of one list, in Python."""
    error = []
    for index, start in enumerate(ir_list):
        if not isinstance(start, _ir.FixIR) or isinstance(start, (_ir.IRDelay, _ir.JumpImmIR)):
            continue
        window, taken = start.wait_time - start.overhead, 0
        for position in range(index + 1, len(ir_list)):
            item = ir_list[position]
            if isinstance(item, _ir.IRDelay):
                if taken + item.wait_time + item.overhead > window:
                    error.append(position)
                break
            if isinstance(item, (_ir.JumpImmIR, _ir.IRJumpInside, _ir.UnfixIR, _ir.FakeIR)):
                break
            if isinstance(item, _ir.FixIR):
                if taken + item.overhead > window:
                    error.append(position)
                break
            if isinstance(item, _ir.OverlapIR):
                if taken + item.wait_time > window:
                    error.append(position)
                break
            taken += item.wait_time
    return error


def rate(run, items, rounds=5):
    best = float("inf")
    for _ in range(rounds):
        began = time.perf_counter()
        run()
        best = min(best, time.perf_counter() - began)
    return items / best


def main():
    ir_list = program()
    items = size(ir_list)

    def all_checkers():
        for name in DEFAULT:
            getattr(_checkers, name)().check_ir(ir_list)

    def in_a_pass():
        pass_driver(CheckingKernel(ir_list))

    def overlap():
        _checkers.OverlapChecker().check_ir(ir_list)

    def overlap_in_python():
        python_overlap(ir_list)
        for ir in ir_list:
            if isinstance(ir, _ir.UnfixIR):
                python_overlap(ir.ir_sub)

    print(f"{items} IR objects")
    print(f"default checker list: {rate(all_checkers, items):,.0f} objects/s")
    print(f"default checker list in a pass: {rate(in_a_pass, items):,.0f} objects/s")
    native, reference = rate(overlap, items), rate(overlap_in_python, items)
    print(f"overlap check: {native:,.0f} objects/s, Python walk {reference:,.0f} objects/s, ratio {native / reference:.1f}")


if __name__ == "__main__":
    main()
