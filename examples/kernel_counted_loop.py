"""A pulse train counted in a register: a `while` loop on a register that
the loop body counts up, so the sequencer repeats the pulse at run time
instead of the compiler unrolling it.

Run with `make demo`. The loop test becomes a conditional jump out of the
loop and the end of the body a jump back to the test. Prints the program
text, each line with its machine words.
"""
import numpy as np

from corvane.compiler.assembler import Abi
from corvane.kelvo import _functions as kv
from corvane.kelvo.kernel import kernel
from corvane.kelvo.pass_driver import pass_driver

from _listing import show


@kernel
def pulse_train(amp: kv.Var):
    count: kv.Reg = 0
    drive: kv.Frame = kv.frame(4.8e9, 0.0, 1)
    pulse: kv.Envelope = kv.ins_envelope(np.hanning(64))
    kv.wait_trigger()
    while count != 10:
        kv.play(drive, pulse, amp)
        kv.wait(2e-7)
        count = count + 1
    kv.capture([0], 1e-6, 0, 1e-6)
    kv.wait(2e-6)


program = pulse_train(0.5)
text = pass_driver(program)[-1]
show(text, Abi.compile(text))
