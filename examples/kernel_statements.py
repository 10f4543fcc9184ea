"""Statements of the kernel language: a run-time if, a loop on a register,
an endless loop left by break, a run-time case table and a compile-time
loop, lowered into IR and passed into program text.

Names declared `kv.Reg` are sequencer registers: tests on them become
conditional jumps and case tables that the sequencer runs. Names declared
`kv.Var` are compile-time values: loops over them are unrolled while the
kernel is compiled.
"""
from corvane.compiler.assembler import Abi
from corvane.kelvo import _functions as kv
from corvane.kelvo.kernel import form_kernel
from corvane.kelvo.pass_driver import pass_driver

SOURCE = """
def statements(steps: kv.Var):
    state: kv.Reg = 0
    acc: kv.Reg = 0
    i: kv.Var = 0
    for i in np.arange(steps):      # unrolled: one addi per step
        acc = acc + i
    if state == 1:                  # a conditional jump over the else branch
        acc = acc << 1
    else:
        acc = 0
    while acc != 8:                 # the test sits at the loop head
        acc += 1
    while True:                     # left only by break
        state = kv.receive(2)
        if state == 3:
            break
    match state:                    # csei entries for 0 to 3, and jsw
        case 1:
            acc = 10
        case 2:
            acc = 20
        case _:                     # 0 and 3
            acc = 30
"""

program = form_kernel(SOURCE, [3])
for ir in program.instruction_list:
    print(f"  {type(ir).__name__:22} {str(ir)!r}")
program_text = pass_driver(program)[-1]
print("program text:")
print(program_text)
print("machine code:", len(Abi.compile(program_text)), "bytes")
