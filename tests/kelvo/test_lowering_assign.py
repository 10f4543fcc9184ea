"""Assignments and register arithmetic."""
import ast

import pytest

from lowering_kernels import PREAMBLE, error_line, kinds, lowered, message, refusal, texts

pytest.importorskip("numpy")  # every test here compiles kernels that use numpy

CAPTURE = "kv.capture([1e8], 1e-6, 0, 1e-6)"


@pytest.mark.parametrize("statement, classes, text", [
    (f"s = {CAPTURE}", ["IRCapture", "IRJmov"], "jmov %A1"),
    (f"s = {CAPTURE.removeprefix('kv.')}", ["IRCapture", "IRJmov"], "jmov %A1"),
    ("s = kv.capture_count()", ["IRJmov"], "jmov %A1"),
    ("s = kv.load_protocol()", ["IRJmov"], "jmov %A1"),
    ("s = kv.load()", ["IRNlw"], "nlw %A1"),
    ("s = kv.get_count()", ["IRMov2Debug"], "ctsto 1"),
    ("s = kv.send()", ["IRNsw"], "nsw %A1"),
])
def test_built_in_results_move_into_the_target_register(statement, classes, text):
    k, ir = lowered(statement)
    assert kinds(ir) == classes and str(ir[-1]) == text
    assert (ir[-1].kernel, ir[-1].line) == (k, 0)
    if len(ir) == 2:  # the capture itself, marked by the call
        assert (ir[0].kernel, ir[0].line) == (k, PREAMBLE + 1)


def test_receive_replaces_the_feedback_channel_of_later_integer_moves():
    k, ir = lowered("s = kv.receive(3)", "s = 7", "r = 7", "t = kv.receive(n)")
    assert kinds(ir) == ["IRNlw", "IRMovReassign", "IRMovReassign", "IRNlw"]
    assert (ir[0].idx, ir[0].feedback_rd_chnl, ir[3].idx) == (1, 3, 2)
    assert texts(ir[1:3]) == ["movi %A3 7", "movi %A0 7"]
    assert ir[1].kernel is None
    assert (k.register_symbol["feedbackchnl_s"], k.register_symbol["feedbackchnl_t"]) == (3, 4)


def test_an_envelope_assignment_files_the_new_envelope():
    k, ir = lowered("e = kv.ins_envelope(np.zeros(4))")
    assert ir == [k.envelope_symbol["e"]] and list(ir[0].envelope) == [0] * 4


@pytest.mark.parametrize("statement, cls, text", [
    ("r = s + 5", "IRADDIM", "addi %A0 %A1 5"),
    ("r = 5 + s", "IRADDIM", "addi %A0 %A1 5"),
    ("r = s + t", "IRADD", "add %A0 %A1 %A2"),
    ("r = t + s", "IRADD", "add %A0 %A2 %A1"),
    ("r = s << 3", "IRSHLI", "slli %A0 %A1 3"),
    ("r = s >> 3", "IRSHRI", "srli %A0 %A1 3"),
    ("r = s << t", "IRSHL", "sll %A0 %A1 %A2"),
    ("r = s >> t", "IRSHR", "srl %A0 %A1 %A2"),
    ("r += 1", "IRADDIM", "addi %A0 %A0 1"),
    ("r <<= 2", "IRSHLI", "slli %A0 %A0 2"),
    # a compile-time integer is the immediate, whether a Var or an Int name
    ("r = s + n", "IRADDIM", "addi %A0 %A1 4"),
    ("r = n + s", "IRADDIM", "addi %A0 %A1 4"),
    ("r = s + k", "IRADDIM", "addi %A0 %A1 5"),
    ("r = s >> n", "IRSHRI", "srli %A0 %A1 4"),
])
def test_register_arithmetic(statement, cls, text):
    _, ir = lowered(statement)
    assert kinds(ir) == [cls] and texts(ir) == [text]
    assert (ir[0].kernel, ir[0].line) == (None, 0)


@pytest.mark.parametrize("statement, detail", [
    ("r = s = 1", "assign must have only one target"),
    ("z = 1", "Defining a variable requires a variable type"),
    ("r, s = 1, 2", "Defining a variable requires a variable type"),
    ("n = 3", "Defining a variable requires a variable type"),
    ("n = arr", "A function is required for assignment"),
    ("r = 1.5", "A function is required for assignment"),
    ("r = True", "A function is required for assignment"),
    ("n = r", "Unallowed exp declaration"),
    ("n += 1", "Unallowed register func to immediate "),
    ("r = -1", "Unallowed variable declaration"),
    ("r = [1, 2]", "Unallowed variable declaration"),
    ("r = s", "Unallowed exp declaration"),
    ("r = s - 1", "Unallowed exp declaration"),
    ("r = s * 2", "Unallowed exp declaration"),
    ("r = s + t + 1", "Unallowed exp declaration"),
    ("r = np.zeros(4)", "Unallowed exp declaration"),
    ("r = s + 1.5", "Unallowed exp declaration: the constant 1.5 is not an integer"),
    ("r = s + True", "Unallowed exp declaration: the constant True is not an integer"),
    ("r = s + x", "Unallowed exp declaration: x is neither a register nor a compile-time integer"),
    ("r = s + arr", "Unallowed exp declaration: arr holds no integer for a register operation"),
    ("r = 3 << s", "Unallowed exp declaration: a constant cannot be shifted by a register"),
    ("k = s + 1", "Unallowed exp declaration: the target is not a register"),
    ("k = 7", "An integer can only be assigned to a register; k is not one"),
    ("n = kv.capture_count()", "The result of capture_count must be assigned to a register; n is not one"),
    ("e = kv.load()", "The result of load must be assigned to a register; e is not one"),
    (f"k = {CAPTURE}", "The result of capture must be assigned to a register; k is not one"),
])
def test_refused_assignments_name_the_statement(statement, detail):
    text = refusal(statement)
    assert message(text) == detail
    assert error_line(text) == PREAMBLE + 1
    if "=" in statement and "==" not in statement:
        assert f'"{statement}"' in text


def test_compile_time_expressions_are_evaluated_with_the_compile_time_values():
    k, _ = lowered()
    assert k.visit_BinOp(ast.parse("n * 2", mode="eval").body) == 8
    assert k.visit_Subscript(ast.parse("arr[1]", mode="eval").body) == 5
    with pytest.raises(Exception, match="Function Parse Error, "):
        k.visit_BinOp(ast.parse("r + 1", mode="eval").body)
