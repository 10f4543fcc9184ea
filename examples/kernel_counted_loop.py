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


def show(text, code):
    """Each program line with the machine words the assembler made of it."""
    at = len(Abi.header_instructions)  # the header words come first
    for line in text.split("\n"):
        count = len(Abi.parse(line))
        words = [int.from_bytes(code[8 * k:8 * k + 8], "little") for k in range(at, at + count)]
        print(f"{line}   {' '.join(f'{word:016x}' for word in words)}")
        at += count
    print(f"{len(code) // 8} machine words")


program = pulse_train(0.5)
text = pass_driver(program)[-1]
show(text, Abi.compile(text))
