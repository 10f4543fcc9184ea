"""Syntax nodes the front end makes or copies carry every field their class
requires (Python 3.13 warns of a node made without them, 3.15 refuses it)."""
import ast
import warnings

import pytest

from corvane.kelvo import kernel as K


def kernel():
    return K.form_kernel("def f():\n    r: kv.Reg = 0\n")


def complete(node):
    return all(hasattr(part, field) for part in ast.walk(node) for field in part._fields)


@pytest.fixture
def no_warnings():
    with warnings.catch_warnings():
        warnings.simplefilter("error")
        yield


def test_a_rewritten_call_and_its_statement(no_warnings):
    if_node = ast.parse("if kv.debug(r):\n    pass").body[0]
    call, statement = kernel()._kv_func_on_if(if_node.test, if_node)
    assert type(call.func) is ast.Name and call.func.id == "debug" and type(call.func.ctx) is ast.Load
    assert call.func.lineno == if_node.test.func.lineno and call.func.end_col_offset == if_node.test.func.end_col_offset
    assert complete(call) and complete(statement)


def test_an_augmented_assignment(no_warnings):
    k = K.form_kernel("def f():\n    r: kv.Reg = 0\n    r += 2\n")
    assert str(k.instruction_list[-1]) == "addi %A0 %A0 2"
