"""Compile-error texts: front-end errors and checker records."""
import ast

import pytest

from corvane.kelvo import kernel as K
from corvane.kelvo._ir import IRNop


class PlayError(Exception):
    """Stands in for a checker's error class."""


class TimingError(Exception):
    pass


SOURCE = """def prog(a: kv.Var = [1]):
    kv.wait(1e-6)
    kv.delay(
        2e-6,
    )
    x: kv.Var = 1; y: kv.Var = 2
    if a[0] == 1:
        kv.wait(3e-6)
    kv.debug(0)
"""

DEFINITION = SOURCE.rstrip("\n")


def record(line, error_type=PlayError, code="0x1000", message="amplitude out of range"):
    ir = IRNop()
    ir.line = line
    return [message, None, ir, None, error_type, code]


def raised(kernel, records):
    with pytest.raises(Exception) as info:
        kernel.with_error(records)
    return info


@pytest.fixture
def k():
    return K.form_kernel(SOURCE)


@pytest.mark.parametrize("line, shown, segment", [
    (2, 2, "kv.wait(1e-6)"),
    (3, 3, "kv.delay(\n        2e-6,\n    )"),
    (6, 6, "x: kv.Var = 1"),           # two statements on one line: the first
    (9, 9, "kv.debug(0)"),
    (0, 1, DEFINITION),                # never set: the definition
    (4, 1, DEFINITION),                # a continuation line
    (8, 1, DEFINITION),                # a nested statement
])
def test_checker_record_text(k, line, shown, segment):
    info = raised(k, [record(line)])
    assert type(info.value) is PlayError
    assert str(info.value) == (f'in kernel prog, line {shown}, "{segment}":\n'
                               "[error 0x1000]-PlayError amplitude out of range")


def test_only_the_first_record_is_raised(k):
    info = raised(k, [record(2, TimingError, "0x1001", "first"), record(9), record(3)])
    assert type(info.value) is TimingError
    assert str(info.value).endswith(":\n[error 0x1001]-TimingError first")


def test_no_records(k):
    assert k.with_error([]) is None


def test_records_must_be_a_list(k):
    with pytest.raises(TypeError):
        k.with_error((record(2),))


def test_multi_line_segment_keeps_its_breaks(k):
    statement = k.top_node.body[0].body[1]
    with pytest.raises(K.KernelParseError) as info:
        k._raise_error(K.KernelParseError, statement, "detail")
    assert str(info.value) == 'in kernel prog, line 3, "kv.delay(\n        2e-6,\n    )":\ndetail'
    assert str(info.value).count("\n") == 3


@pytest.mark.parametrize("source, segment", [
    ("def f():\n    é: kv.Var = 1; kv.nosuch('ü')\n", "kv.nosuch('ü')"),
    ("def f():\n    kv.nosuch('日本', 'ü')\n", "kv.nosuch('日本', 'ü')"),
    ("def f():\r\n    x: kv.Var = 1\r\n    kv.nosuch(1)\r\n", "kv.nosuch(1)"),
    ("def f():\r    kv.nosuch(\r    1)\r", "kv.nosuch(\r    1)"),
])
def test_segments_are_cut_by_bytes_and_lines(source, segment):
    with pytest.raises(K.KernelParseError) as info:
        K.form_kernel(source)
    assert f'"{segment}":\nFunction Parse Error, ' in str(info.value)


def test_node_without_positions(k):
    with pytest.raises(K.KernelParseError) as info:
        k._raise_error(K.KernelParseError, ast.Pass(), "detail")
    assert str(info.value) == 'in kernel prog, line 0, "":\ndetail'
    assert k._get_line_source(ast.Pass()) is None


def test_node_line(k):
    body = k.top_node.body[0].body
    assert k.node_line(record(9)[2]) is body[-1]
    assert k.node_line(record(0)[2]) is k.top_node.body[0]


def test_raise_error_raises_the_given_class(k):
    with pytest.raises(TimingError, match=r'^in kernel prog, line 2, "kv.wait\(1e-6\)":\nslow$'):
        k._raise_error(TimingError, k.top_node.body[0].body[0], "slow")


def test_a_kernel_with_no_definition_has_no_statement_to_report_at():
    with pytest.raises(K.KernelParseError):
        K.Kernel(src="\n").with_error([record(1)])
