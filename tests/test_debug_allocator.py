"""The package under CPython's debug memory allocator, which aborts the
interpreter when memory is freed through another allocator than the one
that made it or written past its end: every module imports, classes are made
(their constructor texts put in each class's doc), records are copied and a
kernel compiles, in a child interpreter."""
import os
import subprocess
import sys

CHILD = """
import copy
from corvane.kelvo import _ir, _rules, _checkers, _optimizations, _translate, kernel, pass_driver
from corvane.compiler import assembler, command_assembler, kelvo

class Mine(_ir.IRBase):
    "a class of the user's"

queue = kelvo.InstructionQ()
queue.wait()
queue.wait_for_trigger()
records = queue._compile()
assert [vars(r) for r in records] == [vars(r) for r in queue.i_set]
assert copy.deepcopy(records) == records
k = kernel.form_kernel("def f():\\n    n: kv.Var = 2\\n    r: kv.Reg = 0\\n    r = r + n\\n")
assert [str(ir) for ir in k.instruction_list][-1] == "addi %A0 %A0 2"
print("done")
"""


def test_the_package_runs_under_the_debug_allocator():
    env = dict(os.environ, PYTHONMALLOC="debug")
    child = subprocess.run([sys.executable, "-c", CHILD], env=env, capture_output=True, text=True, timeout=120)
    assert (child.returncode, child.stdout) == (0, "done\n"), child.stderr
