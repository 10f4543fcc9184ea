"""The if statement: run-time branches, compile-time choices and built-in tests."""
import ast
from collections import Counter

import pytest

from lowering_kernels import PREAMBLE, error_line, hooked, kinds, lowered, message, refusal, source, texts  # noqa: F401

pytest.importorskip("numpy")  # every test here compiles kernels that use numpy

J, JI, PH, MOV = "IRJumpConditional", "IRJumpInside", "IRPlaceholder", "IRMovReassign"


@pytest.mark.parametrize("lines, layout, else_texts, body_texts", [
    (["if t == 3:", "    r = 1"], [J, JI, PH, MOV, PH], [], ["movi %A0 1"]),
    (["if t == 3:", "    r = 1", "else:", "    r = 2"], [J, MOV, JI, PH, MOV, PH], ["movi %A0 2"], ["movi %A0 1"]),
    (["if t != 3:", "    r = 1"], [J + "Neq", JI, PH, MOV, PH], [], ["movi %A0 1"]),
    (["if t > 3:", "    r = 1", "    s = 2"], [J + "Gt", JI, PH, MOV, MOV, PH], [], ["movi %A0 1", "movi %A1 2"]),
    (["if t == 3:", "    pass"], [J, JI, PH, PH], [], []),
])
def test_run_time_branch_layout(lines, layout, else_texts, body_texts):
    k, ir = lowered(*lines)
    assert kinds(ir) == layout
    at_over = layout.index(JI)
    assert texts(ir[1:at_over]) == else_texts and texts(ir[at_over + 2:-1]) == body_texts
    jump, over = ir[0], ir[at_over]
    body_marker, end_marker = ir[at_over + 1], ir[-1]
    assert jump.placeholder is body_marker and jump.tag == body_marker.tag
    assert over.placeholder is end_marker and over.tag == end_marker.tag
    shared = [tag for tag, count in Counter(item.tag for item in ir).items() if count > 1]
    assert sorted(shared) == sorted([jump.tag, over.tag])
    assert (jump.kernel, jump.line) == (k, 0)
    assert [(item.kernel, item.line) for item in (over, body_marker, end_marker)] == [(None, 0)] * 3


def test_the_if_node_is_unchanged():
    lines = ["if t == 3:", "    r = 1", "else:", "    r = 2"]
    k, _ = lowered(*lines)
    assert ast.dump(k.top_node) == ast.dump(ast.parse(source(*lines)))


def test_elif_is_an_if_in_the_else_branch():
    _, ir = lowered("if t == 1:", "    r = 1", "elif t == 2:", "    r = 2", "else:", "    r = 3")
    assert kinds(ir) == [J, J, MOV, JI, PH, MOV, PH, JI, PH, MOV, PH]
    assert [ir[0].result, ir[1].result] == [1, 2]
    assert texts(ir) == ["beqi %A2 0x020001 $None", "beqi %A2 0x020002 $None", "movi %A0 3", "jali $0",
                         "movi %A0 2", "jali $0", "movi %A0 1"]
    assert ir[0].placeholder is ir[8] and ir[7].placeholder is ir[10]


@pytest.mark.parametrize("test, chosen", [
    ("arr[1] == 5", "movi %A0 1"),
    ("arr[1] == 6", "movi %A0 2"),
    ("arr[1] != 5", "movi %A0 2"),   # the operator as written
    ("arr[1] > 4", "movi %A0 1"),
    ("arr[0] >= 2", "movi %A0 2"),
    ("arr[n - 2] == 9", "movi %A0 1"),
    ("arr[-1] == n + 5", "movi %A0 1"),
])
def test_compile_time_choice_lowers_one_branch(test, chosen):
    _, ir = lowered(f"if {test}:", "    r = 1", "else:", "    r = 2")
    assert texts(ir) == [chosen] and kinds(ir) == [MOV]


def test_a_built_in_test_goes_to_its_hook(hooked):
    _, ir = lowered("if kv.lowering_probe(3):", "    r = 1", "else:", "    r = 2")
    assert ir == []
    assert hooked == [("call", (3,)), ("if_call", "If", ([3],))]


@pytest.mark.parametrize("test, detail", [
    ("n == 3", "the if condition on the compile-time variable n chooses no branch: compare one of its elements "
               "(n[k] == c) or a register"),
    ("foo(x)", "Unallowed if condition: a call tested by an if must be kv.<name>(...)"),
    ("t + 1", "Unknown judgement type"),
    ("t", "Unknown judgement type"),
    ("not t", "Unknown judgement type"),
    ("t and s", "Unknown judgement type"),
    ("arr[1] + 1", "Unknown judgement type"),
    ("3 == t", "Symbol comparisons are not allowed"),
    ("t < 3", "Symbol comparisons are not allowed"),
    ("t == s", "Symbol comparisons are not allowed"),
    ("x == 3", "the if condition x is not defined"),
    ("k == 3", "the if condition k is not a register: a run-time condition compares a register"),
    ("zz[0] == 1", "Unallowed compile-time condition: the subscripted name must be a compile-time variable"),
    ("arr[7] == 1", "Function Parse Error, list index out of range"),
])
def test_refused_tests_name_the_if(test, detail):
    text = refusal(f"if {test}:", "    r = 1")
    assert message(text).startswith(detail)
    assert error_line(text) == PREAMBLE + 1
