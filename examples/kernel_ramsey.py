"""Ramsey sequence with two frames: two pi/2 pulses on the qubit frame with
a free evolution between them, the second pulse's phase stepped on a second
frame, then a readout on the readout frame.

Run with `make demo`. Prints the program text, each line with the machine
words the assembler made of it.
"""
import numpy as np

from corvane.compiler.assembler import Abi
from corvane.kelvo import _functions as kv
from corvane.kelvo.kernel import kernel
from corvane.kelvo.pass_driver import pass_driver

from _listing import show


@kernel
def ramsey(tau: kv.Var, half_pi: kv.Var = 0.5):
    qubit: kv.Frame = kv.frame(4.8e9, 0.0, 1)
    readout: kv.Frame = kv.frame(6.2e9, 0.25, 2)
    pulse: kv.Envelope = kv.ins_envelope(np.hanning(64))
    tone: kv.Envelope = kv.ins_envelope(np.ones(256))
    kv.wait_trigger()
    kv.play(qubit, pulse, half_pi)
    kv.wait(tau)
    kv.play(qubit, pulse, half_pi, 0, 0, 0.5)
    kv.wait(1e-7)
    kv.play(readout, tone, 0.8)
    kv.capture([0, 1], 1e-6, 0, 1e-6)
    kv.wait(2e-6)


program = ramsey(2e-7)
text = pass_driver(program)[-1]
show(text, Abi.compile(text))
