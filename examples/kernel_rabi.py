"""Rabi amplitude sweep: one drive pulse per amplitude, each followed by a
readout, unrolled at compile time by a `for` over the amplitude list.

Run with `make demo`. The kernel function is never run as Python: the
kernel front end reads its source, the pass driver orders, checks,
optimises and translates it, and the assembler turns the program text into
the 64-bit machine words the sequencer runs.
"""
import numpy as np

from corvane.compiler.assembler import Abi
from corvane.kelvo import _functions as kv
from corvane.kelvo.kernel import kernel
from corvane.kelvo.pass_driver import pass_driver

from _listing import show


@kernel
def rabi(amps: kv.Var):
    drive: kv.Frame = kv.frame(4.8e9, 0.0, 1)
    pulse: kv.Envelope = kv.ins_envelope(np.hanning(64))
    amp: kv.Var = 0  # the loop variable is declared like every name
    for amp in amps:
        kv.wait_trigger()
        kv.play(drive, pulse, amp)
        kv.wait(1e-7)
        kv.capture([0], 1e-6, 0, 1e-6)
        kv.wait(2e-6)


program = rabi([0.1, 0.4, 0.7, 1.0])
text = pass_driver(program)[-1]
show(text, Abi.compile(text))
