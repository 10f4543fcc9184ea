"""Register, arithmetic and control-flow IR instructions: their texts and costs.

Run with `make demo`. The kernel makes these objects when it lowers a kernel
function; here they are made by hand. Jumps name their target as an IR object
(or a jump-target marker) and find its word address only when their text is
made, so a text made before translation shows a stand-by address. The
program text they make is the assembler's input.
"""
from corvane.kelvo._ir import (IRADDIM, IRJumpConditional, IRJumpImmNormal, IRLoop, IRMatch, IRMatchHeader,
                               IRMov, IRNop, IRPlaceholder)
from corvane.compiler.assembler import Abi


class Kernel:
    """The two things an IR instruction reads of its kernel."""

    def __init__(self):
        self.compile_params = {}
        self.instr_target_map = {}


kernel = Kernel()
loop_head = IRPlaceholder()
done = IRPlaceholder()
branch = IRJumpConditional(0, 10, 1, kernel=kernel)  # leave the loop when register 0 holds 10
branch.placeholder = done
program = [
    IRMov(0, 0),  # register 0 starts at 0
    loop_head,
    IRADDIM(0, 0, 1),  # register 0 += 1
    branch,
    IRJumpImmNormal(loop_head, kernel=kernel),  # back to the loop head
    done,
    IRLoop(3, loop_head, kernel=kernel),
    IRMatchHeader(1),
    IRMatch(0),
    IRNop(),
]

print("before translation (stand-by addresses):")
for ir in program:
    print(f"  {type(ir).__name__:<18} {str(ir)!r:<28} overhead={ir.overhead} wait_time={ir.wait_time}")

# What the translator does before it writes the program: markers leave the
# list and hand their tag to the next instruction, every instruction gets a
# word address, and the tag-to-address table is shared by every instruction
# and merged into the kernel's table.
table, flat, waiting = {}, [], []
for ir in program:
    if isinstance(ir, IRPlaceholder):
        waiting.append(ir.tag)
        continue
    for tag in waiting + [ir.tag]:
        table[tag] = len(flat)
    waiting = []
    flat.append(ir)
for ir in flat:
    ir.index_map = table
kernel.instr_target_map.update(table)

print("\nprogram text:")
width = max(len(ir) for ir in flat) + 8
program_text = "\n".join(f"{ir:<{width}}# seq idx tag {address}" for address, ir in enumerate(flat))
print(program_text)

# The last stage of the kernel tool chain: the assembler turns the program
# text into 64-bit little-endian words (three header words first).
code = Abi.compile(program_text)
print("\nmachine words:")
for index in range(0, len(code), 8):
    print(f"  {index // 8:2}  0x{int.from_bytes(code[index:index + 8], 'little'):016X}")

branch.intra_enable = True  # the second jump mode, chosen per compile
print(f"\nin the second jump mode: {branch}  (overhead {branch.overhead})")

try:
    str(IRJumpConditional(0, 70000, 1))
except ValueError as error:
    print(f"refused, as it should be: {error}")
