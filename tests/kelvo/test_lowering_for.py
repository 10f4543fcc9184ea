"""The for statement: compile-time unrolling and kernel-function loops."""
import ast

import pytest

from corvane.kelvo import kernel as K
from lowering_kernels import error_line, hooked, lowered, message, refusal, source, texts  # noqa: F401

DECLARED = ("r: kv.Reg = 0", "i: kv.Var = -1", "j: kv.Var = -1", "vals: kv.Var = [4, 5]", "n: kv.Var = 3")


def run(*lines):
    k, ir = lowered(*lines, declared=DECLARED)
    return k, texts(ir)


@pytest.mark.parametrize("lines, moves, last", [
    (["for i in range(3):", "    r = r + i"], ["addi %A0 %A0 0", "addi %A0 %A0 1", "addi %A0 %A0 2"], 2),
    (["for i in vals:", "    r = i + r"], ["addi %A0 %A0 4", "addi %A0 %A0 5"], 5),
    (["for i in np.arange(n, 0, -1):", "    r = r << i"], ["slli %A0 %A0 3", "slli %A0 %A0 2", "slli %A0 %A0 1"], 1),
    (["for i in range(0):", "    r = r + i"], [], -1),          # the loop variable keeps its value
    (["for i in range(4):", "    r = r + i", "    break", "    r = r + 9"], ["addi %A0 %A0 0"], 0),
    # the compile-time if lets the break through to the loop
    (["for i in range(4):", "    if vals[0] == 4:", "        break", "    r = r + i"], [], 0),
    (["for i in range(2):", "    for j in range(3):", "        r = r + j", "        break", "    r = r << i"],
     ["addi %A0 %A0 0", "slli %A0 %A0 0", "addi %A0 %A0 0", "slli %A0 %A0 1"], 1),
    (["for i in range(2):", "    for j in range(2):", "        r = r + j"],
     ["addi %A0 %A0 0", "addi %A0 %A0 1"] * 2, 1),
])
@pytest.mark.needs_numpy
def test_unrolling(lines, moves, last):
    k, lowered_texts = run(*lines)
    assert lowered_texts == moves
    assert k.var_symbol["i"] == last and k._compile_loop_depth == 0


def test_the_depth_counts_the_loops_being_unrolled():
    seen = []

    class Probe(K.Kernel):
        def visit_Pass(self, node):
            seen.append(self._compile_loop_depth)

    Probe.form_kernel(source("pass", "for i in range(1):", "    pass", "    for j in range(1):", "        pass",
                             declared=DECLARED))
    assert seen == [0, 1, 2]


def test_the_else_clause_of_an_unrolled_loop_is_refused_after_the_unrolling():
    text = refusal("for i in range(0):", "    r = r + i", "else:", "    r = r + 1", declared=DECLARED)
    assert message(text) == "Unallowed else condition in Compile-time loops"
    assert error_line(text) == len(DECLARED) + 2


def test_a_kernel_function_loop_goes_to_its_hook(hooked):
    k, ir = lowered("for r in kv.lowering_probe(2, 3):", "    r = r + 1", declared=DECLARED)
    assert ir == []
    assert hooked == [("call", (2, 3)), ("for_call", "For", ([2, 3],))]


def test_a_compile_time_loop_over_a_built_in_call_unrolls_it(hooked):
    _, lowered_texts = run("for i in kv.lowering_probe(2, 3):", "    r = r + i")
    assert lowered_texts == ["addi %A0 %A0 2", "addi %A0 %A0 3"]
    assert hooked == [("call", (2, 3))]


@pytest.mark.parametrize("header, detail", [
    ("for i in [1, 2]:", "Unallowed if condition"),
    ("for i in r:", "Unallowed if condition"),
    ("for i in n:", "veriable n=3 Unallowed for loop"),
    ("for i in abs(-3):", "veriable abs(-3)=3 Unallowed for loop"),
    ("for x in range(2):", "the iter variable x is not defined"),
    ("for r in range(4):", "Unallowed for loop: a loop over the register r needs a kv.<name>(...) call as its iterable"),
    ("for i, j in vals:", "Unallowed for loop: the loop variable must be one name"),
])
def test_refused_loops_name_the_for(header, detail):
    text = refusal(header, "    pass", declared=DECLARED)
    assert message(text) == detail
    assert error_line(text) == len(DECLARED) + 2


def test_an_error_in_the_body_leaves_the_depth_as_it_was():
    k = K.form_kernel(source(declared=DECLARED))
    with pytest.raises(K.KernelParseError, match="Defining a variable requires a variable type"):
        k.visit_For(ast.parse("for i in range(2):\n    z = 1\n").body[0])
    assert k._compile_loop_depth == 0
