"""Run the back end of the kernel tool chain over a hand-made IR list.

Run with `make demo`. The list has the shape the ordering rules leave: set-up
first, then block heads with their padding behind them and their members in
ir_sub, and the closing jump. The pass driver runs the optimizers and the
translator that the kernel's pass parameters name (this stand-in kernel names
no rules and no checkers); the translator unfolds the blocks, gives every line
its word address, resolves the jumps and prints the program text, which the
assembler turns into machine words.
"""
import numpy as np

from corvane.compiler.assembler import Abi
from corvane.kelvo._ir import (IRDelay, IREnvelope, IRFrame, IRJumpConditional, IRJumpImmNormal, IRJumpInside,
                               IRLoop, IRMovReassign, IRNop, IRPlaceholder, IRPlayImm, IRWaitTrig)
from corvane.kelvo._optimizations import JumpImmOptimizer, LoopOptimizer, PlayDDROptimizer, PlyiAmpOptimizer
from corvane.kelvo._translate import NormalTranslator
from corvane.kelvo.pass_driver import pass_driver


class Kernel:
    """What the pass driver and the IR objects read of a kernel."""

    def __init__(self):
        self.compile_params = {"base_clock": 4e-9, "da_srate": 8e9}
        self.pass_params = {"rules": [], "checkers": [],
                            "optimizers": [JumpImmOptimizer, PlyiAmpOptimizer, PlayDDROptimizer, LoopOptimizer],
                            "translate": NormalTranslator}
        self.instr_target_map = {}
        self.instruction_list = []

    def with_error(self, errors):
        if errors:
            raise RuntimeError(errors[0][0])


kernel = Kernel()
pulse = IREnvelope(np.hanning(64))
start = IRMovReassign(0, 3)

# if r0 == 5: r1 = 1  (else: r1 = 2), as the if lowering marks its targets
body, end = IRPlaceholder(), IRPlaceholder()
branch = IRJumpConditional(0, 5, 0)
branch.placeholder = body
branch.ir_sub = [IRMovReassign(1, 2), IRJumpInside(end), body, IRMovReassign(1, 1), end]

trigger = IRWaitTrig(kernel=kernel)
trigger.ir_sub = [IRPlayImm(0, pulse, 0.5, 0, 1e8, 0, kernel=kernel), IRLoop(4, start, kernel=kernel),
                  IRLoop(2, start, kernel=kernel)]

kernel.instruction_list = [IRFrame(1e8, 0, 0), pulse, start, branch, IRNop(), trigger,
                           IRDelay(4e-8, kernel=kernel), IRJumpImmNormal(start, kernel=kernel),
                           IRNop(), IRNop(), IRNop()]

envelopes, waveforms, freq_lists, demodulations, text = pass_driver(kernel)
print(text)
print("envelope table:", envelopes.size, "samples; the play's slice:", pulse.envelope_slice)

code = Abi.compile(text)
print("machine words:", len(code) // 8 - 3, "after the 3 header words")
