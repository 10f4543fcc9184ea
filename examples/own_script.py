"""Your own script: IR objects on a small stand-in kernel, then program text
assembled into machine code.

Run it as the README's "Writing your own script" section says:
`.venv/bin/python examples/own_script.py` after `make demo` (which `make
demo` does itself), or with any interpreter into which the package was
installed with pip.
"""
import inspect

import numpy

from corvane.compiler.assembler import Abi
from corvane.kelvo._ir import IRCapture, IRJumpImmNormal, IRMov, IRPlaceholder, IRWait


class Kernel:
    """What an IR object reads of its kernel: compile_params and instr_target_map."""

    compile_params = {"base_clock": 4e-9, "da_srate": 8e9, "ad_srate": 4e9}
    instr_target_map = {}


kernel = Kernel()
print("IRCapture" + str(inspect.signature(IRCapture)))

wait = IRWait(1e-6, kernel=kernel)           # 1 us at base_clock 4 ns
print("wait_time of a 1 us wait:", wait.wait_time, "cycles")

target = IRPlaceholder(kernel=kernel)
jump = IRJumpImmNormal(target, kernel=kernel)
print("jump before translation:", jump)      # the tag is not mapped yet: -1
kernel.instr_target_map[target.tag] = 5
print("jump after translation: ", jump)      # the address is looked up afresh

program = "\n".join([str(IRMov(1, 3, kernel=kernel)), ".loop", "subi %A1 %A1 1", "bneqi %A1 0 .loop", "jali $0", "stop"])
code = Abi.compile(program)                  # bytes: 8 little-endian bytes per word
words = numpy.frombuffer(code, "<u8")        # the same as 64-bit words
print(len(code), "bytes,", len(words), "words (3 header words first)")
print("label .loop ->", Abi.jump_symbol[".loop"], "(absolute word index)")
print("jali $0 jumps to word", (int(words[6]) >> 32) & 0xFFFF, "(program word 0 is absolute word 3)")
for index, word in enumerate(words):
    print(f"{index:3}  0x{int(word):016X}")
