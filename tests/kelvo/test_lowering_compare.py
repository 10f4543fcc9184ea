"""Comparisons: the conditional jump of each operator, written and negated."""
import ast

import pytest

from corvane.kelvo import kernel as K
from lowering_kernels import PREAMBLE, error_line, lowered, message, refusal

pytest.importorskip("numpy")  # every test here compiles kernels that use numpy

REFUSED = "Symbol comparisons are not allowed"


def comparison(text):
    return ast.parse(text).body[0].value


@pytest.fixture
def k():
    kernel, _ = lowered()
    return kernel


@pytest.mark.parametrize("text, invert, cls", [
    ("t == 3", False, "IRJumpConditional"),
    ("t == 3", True, "IRJumpConditionalNeq"),
    ("t != 3", False, "IRJumpConditionalNeq"),
    ("t != 3", True, "IRJumpConditional"),
    ("t > 3", False, "IRJumpConditionalGt"),
    ("t > 3", True, REFUSED),
    ("t <= 3", False, REFUSED),
    ("t <= 3", True, "IRJumpConditionalGt"),
    ("t < 3", False, REFUSED),
    ("t < 3", True, REFUSED),
    ("t >= 3", False, REFUSED),
    ("t >= 3", True, REFUSED),
    ("t == 3 == 4", False, "IRJumpConditional"),  # only the first link
])
def test_operator_and_inversion(k, text, invert, cls):
    before = len(k.instruction_list)
    if cls == REFUSED:
        with pytest.raises(K.KernelParseError) as info:
            k.visit_Compare(comparison(text), invert=invert)
        assert message(str(info.value)) == REFUSED
        assert len(k.instruction_list) == before
        return
    assert k.visit_Compare(comparison(text), invert) is None
    (jump,) = k.instruction_list[before:]
    assert type(jump).__name__ == cls
    assert (jump.idx, jump.result, jump.feedback_chnl, jump.kernel, jump.line) == (2, 3, 2, k, 0)


@pytest.mark.parametrize("text", ["t in (1, 2)", "t not in (1, 2)", "t is 3", "t is not 3"])
@pytest.mark.parametrize("invert", [False, True])
def test_membership_and_identity_are_unknown_operators(k, text, invert):
    with pytest.raises(K.KernelParseError) as info:
        k.visit_Compare(comparison(text), invert=invert)
    op = comparison(text).ops[0]
    assert message(str(info.value)).startswith("Unknown comparison operator <ast." + type(op).__name__ + " object")


@pytest.mark.parametrize("text, detail", [
    ("3 == t", REFUSED),
    ("t == s", REFUSED),
    ("x == 3", REFUSED),
    ("t == n + 1", REFUSED),
    ("k == 3", REFUSED + ": k is not a register"),
])
def test_operand_shapes_that_make_no_jump(k, text, detail):
    with pytest.raises(K.KernelParseError) as info:
        k.visit_Compare(comparison(text))
    assert message(str(info.value)) == detail


def test_the_constant_and_the_feedback_channel_pass_unchanged(k):
    k.register_symbol["feedbackchnl_t"] = 6
    for constant in (0, 65535):
        k.visit_Compare(ast.Compare(left=ast.Name(id="t"), ops=[ast.Eq()], comparators=[ast.Constant(constant)]))
        jump = k.instruction_list[-1]
        assert (jump.result, jump.feedback_chnl) == (constant, 6)


@pytest.mark.parametrize("constant", [1.5, "x", True, 65536])
def test_a_constant_the_jump_cannot_hold_is_refused(k, constant):
    before = list(k.instruction_list)
    with pytest.raises(K.KernelParseError) as info:
        k.visit_Compare(ast.Compare(left=ast.Name(id="t"), ops=[ast.Eq()], comparators=[ast.Constant(constant)]))
    assert message(str(info.value)) == f"Run-time comparison values must be integers from 0 to 65535, not {constant!r}"
    assert k.instruction_list == before


def test_a_compile_time_variable_against_a_constant_makes_nothing(k):
    before = list(k.instruction_list)
    assert k.visit_Compare(comparison("n == 3")) is None
    assert k.instruction_list == before


def test_a_comparison_is_no_statement_of_its_own():
    text = refusal("t == 3")
    assert message(text) == "A comparison is not a statement: it must be the test of an if or a while"
    assert error_line(text) == PREAMBLE + 1


def test_a_comparison_as_a_declared_value_is_a_compile_time_value():
    k, ir = lowered("x: kv.Var = n == 4", "y: kv.Var = arr[0] > 3")
    assert (k.var_symbol["x"], k.var_symbol["y"], ir) == (True, False, [])
    assert "Function Parse Error, name 't' is not defined" in refusal("x: kv.Var = t == 3")
