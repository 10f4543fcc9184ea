"""A kernel function in the kernel language: parsed into IR, passed into
program text, assembled into machine words.

The decorated function is never run as Python: the kernel front end reads
its source, binds the call's values to the annotated parameters and
evaluates every `kv.<name>(...)` call at compile time. Each declaration and
each call statement adds IR objects to the kernel's instruction_list; the
pass driver orders, checks, optimises and translates that list.
"""
import numpy as np

from corvane.compiler.assembler import Abi
from corvane.kelvo import _functions as kv
from corvane.kelvo.kernel import kernel
from corvane.kelvo.pass_driver import pass_driver


@kernel
def readout(amp: kv.Var, shots: kv.Reg = 100):
    count: kv.Reg = 0
    result: kv.Reg
    lo: kv.Frame = kv.frame(4.5e9, 0.0, 1)
    pulse: kv.Envelope = kv.ins_envelope(np.hanning(64))
    slots: kv.Freqlist = kv.freq_list([6.1e9, 6.2e9])
    trig: kv.TrgConf = kv.trigger_config(0, 1e-7, 1, 1e-6, ["S2", "FS1"])
    wave: kv.ArbWave = kv.arb_wave("chirp", np.linspace(-1, 1, 256))

    kv.wait_trigger()
    kv.trigger("S2", "S3")
    kv.play(lo, pulse, amp)
    kv.wait(1e-6)  # a delay right after the play would overlap it: the checkers refuse that
    kv.delay(2e-7)
    kv.capture([0, 1], 1e-6, 0, 1e-6)
    kv.rotate([0, 1], 0.5 - 0.5j)
    kv.threshold([0, 1], 0.25)
    kv.frame_add([1], 1e6, 0.1)
    kv.frame_reset()
    kv.load_ddr(wave)
    kv.start_count(["T_1", "T_2"])
    kv.stop_count(["T_1", "T_2"])
    kv.read_count(count)
    kv.clear_pulses()
    kv.debug(shots)


program = readout(0.5)
print(program)
print("registers:", {name: index for name, index in program.register_symbol.items()
                     if name in ("shots", "count", "result")})
for ir in program.instruction_list:
    print(f"  line {ir.line:2}  {type(ir).__name__:20} {str(ir)!r}")

# A sweep changes a value and parses again; the pass runs on the result.
program(0.25)
program_text = pass_driver(program)[-1]
print("program text:")
print(program_text)
print("machine code:", len(Abi.compile(program_text)), "bytes")
