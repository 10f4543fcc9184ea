"""Walks over nested blocks: a block that holds itself, or blocks nested
deeper than the interpreter's recursion limit, end in RecursionError, never
in an overflow of the C stack. Each case runs in a child process, so a
crash shows as the child's death rather than the test run's."""
import subprocess
import sys
import textwrap

import pytest

# The child compiles a small kernel to which a block is added as a user's
# built-in would return it, runs the pass with the stage under test and
# prints what the pass raised.
CHILD = textwrap.dedent("""\
    import sys
    from corvane.kelvo import _ir, _optimizations, _rules
    from corvane.kelvo.kernel import Kernel
    from corvane.kelvo.pass_driver import pass_driver

    stage, shape = sys.argv[1], sys.argv[2]
    kernel = Kernel.form_kernel("def k():\\n    kv.wait(1e-7)\\n", [])
    head = _ir.IRWaitTrig(kernel=kernel)
    if shape == "self":
        head.ir_sub.append(head)
    else:
        inner = head
        for _ in range(sys.getrecursionlimit() + 100):
            deeper = _ir.IRWaitTrig(kernel=kernel)
            inner.ir_sub.append(deeper)
            inner = deeper
    kernel.instruction_list.append(head)
    if stage == "LoopOptimizer":
        kernel.pass_params["rules"] = []
        kernel.pass_params["checkers"] = []
        kernel.pass_params["optimizers"] = [_optimizations.LoopOptimizer]
    elif stage != "default":
        kernel.pass_params["rules"] = [getattr(_rules, stage)]
    try:
        pass_driver(kernel)
    except RecursionError as error:
        print("RecursionError:", error)
    else:
        print("no error")
""")

STAGES = ["default", "KernelRule", "PlayDDRRule", "HalfPreTimingRule", "ReTagRule", "LoopOptimizer"]


@pytest.mark.parametrize("shape", ["self", "deep"])
@pytest.mark.parametrize("stage", STAGES)
@pytest.mark.needs_numpy
def test_nested_blocks_raise_recursion_error(stage, shape):
    child = subprocess.run([sys.executable, "-c", CHILD, stage, shape], capture_output=True, text=True, timeout=120)
    assert child.returncode == 0, f"the child died ({child.returncode}): {child.stderr[-500:]}"
    assert child.stdout.startswith("RecursionError: maximum recursion depth exceeded while"), child.stdout
