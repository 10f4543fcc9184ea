"""Active reset: measure the qubit, read the measured state back into a
register and, only when it is 1, play a pi pulse that returns the qubit to
its ground state: a run-time `if` on the state.

Run with `make demo`. The `if` becomes a conditional jump over the
pulse; its target is printed as a word address ("$N") that the assembler
resolves. Prints the program text, each line with its machine words.
"""
import numpy as np

from corvane.compiler.assembler import Abi
from corvane.kelvo import _functions as kv
from corvane.kelvo.kernel import kernel
from corvane.kelvo.pass_driver import pass_driver

from _listing import show


@kernel
def active_reset(pi_amp: kv.Var):
    state: kv.Reg = 0
    qubit: kv.Frame = kv.frame(4.8e9, 0.0, 1)
    pi_pulse: kv.Envelope = kv.ins_envelope(np.hanning(64))
    kv.wait_trigger()
    kv.capture([0], 1e-6, 0, 1e-6)
    kv.wait(2e-6)
    state = kv.receive(0)
    if state == 1:
        kv.play(qubit, pi_pulse, pi_amp)
        kv.wait(1e-7)
    kv.wait(1e-7)


program = active_reset(0.9)
text = pass_driver(program)[-1]
show(text, Abi.compile(text))
