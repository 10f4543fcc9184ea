"""Timing, trigger and counter instructions and the texts they print.

Run with `make demo`. Instructions that depend on the clock read their
owning kernel's compile parameters whenever their text or cost is asked for;
here a small stand-in plays the kernel.
"""
from corvane.kelvo._ir import (IRDelay, IRSlcTrigSrc, IRStartCount, IRStopCount, IRTrigger,
                               IRTriggerConfigure, IRWait, IRWaitTrig)


class Kernel:
    """The part of a kernel an IR instruction reads."""

    def __init__(self, **compile_params):
        self.compile_params = compile_params
        self.instr_target_map = {}


kernel = Kernel(base_clock=4e-9, da_srate=8e9, target_chnl_type="da")

# Ten triggers on S2 and FS1, every microsecond, 20 ns wide, from 40 ns on.
# Times print in whole 4 ns cycles, truncated: 1 us is 249.99999999999997
# cycles and prints 249.
configure = IRTriggerConfigure(offset=4e-8, trigger_width=2e-8, shots=10, period=1e-6,
                               ch=["S2", "FS1"], kernel=kernel)
program = [
    configure,
    IRTrigger("S2", "FS1"),
    IRWait(2.56e-7, kernel=kernel),       # no text: the scheduler fills its cycles
    IRDelay(1e-6, kernel=kernel),         # rounded: 250 cycles
    IRWaitTrig(kernel=kernel),
    IRStartCount(["CH_8_1", "CH_8_8"]),
    IRSlcTrigSrc(["ALICE_P", "BOB_Z"], 1),
    IRStopCount("CH_8_1"),
]

for ir in program:
    print(f"{type(ir).__name__:20} {str(ir)!r:32} overhead={ir.overhead} wait_time={ir.wait_time}")

wait = program[2]
print(f"IRWait of {wait.width} s: {wait.wait_time} cycles, {wait.duration} samples at 8 GS/s")

kernel.compile_params["base_clock"] = 8e-9
print("with an 8 ns clock:", configure, "|", program[3])

try:
    str(IRTrigger("FS18"))
except ValueError as error:
    print("refused, as it should be:", error)
