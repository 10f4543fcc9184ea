"""The while statement and break."""
from collections import Counter

import pytest

from corvane.kelvo import kernel as K
from lowering_kernels import PREAMBLE, error_line, layout, lowered, message, refusal, taking  # noqa: F401

pytest.importorskip("numpy")  # every test here compiles kernels that use numpy


@pytest.mark.parametrize("lines, words", [
    (["while True:", "    r = 1"], ["movi %A0 1", "|", "movi %A0 1", "back->1", "|"]),
    (["while True:", "    pass"], ["|", "back->0", "|"]),
    (["while True:", "    break"], ["jump->4", "|", "jump->4", "back->1", "|"]),
    (["while True:", "    r = 1", "else:", "    r = 2"], ["movi %A0 1", "|", "movi %A0 1", "back->1", "|"]),
    (["while t == 3:", "    r = 1"], ["|", "ne->5", "movi %A0 1", "|", "jump->0", "|"]),
    (["while t != 3:", "    r = 1"], ["|", "eq->5", "movi %A0 1", "|", "jump->0", "|"]),
    (["while t <= 3:", "    r = 1"], ["|", "gt->5", "movi %A0 1", "|", "jump->0", "|"]),
    (["while t == 3:", "    pass"], ["|", "ne->4", "|", "jump->0", "|"]),
    (["while arr[1] == 5:", "    r = 1", "else:", "    r = 2"], ["movi %A0 1"]),
    (["while arr[1] != 5:", "    r = 1", "else:", "    r = 2"], ["movi %A0 2"]),
])
def test_loop_layouts(lines, words):
    k, ir = lowered(*lines)
    assert layout(ir) == words
    assert k.loop_exit_stack == []


def test_the_endless_loop_lowers_two_distinct_copies():
    k, ir = lowered("while True:", "    kv.debug(0)", "    r = 1")
    first, second = ir[0:2], ir[3:5]
    assert all(a is not b and a.tag != b.tag for a, b in zip(first, second))
    assert isinstance(first[0].kernel, K.ScopeKernel) and first[0].kernel.parent is k
    assert first[0].kernel is not second[0].kernel
    back, exit_marker = ir[5], ir[6]
    assert (back.target, back.kernel, ir[2].kernel, exit_marker.kernel) == (ir[2], k, None, k)
    assert max(Counter(item.tag for item in ir).values()) == 1


def test_what_the_copies_take_stays_taken(taking):
    k, _ = lowered("while True:", "    kv.lowering_take()", "    kv.lowering_take()")
    assert (k.register_idx, k.frame_idx) == (5, 2)


def test_the_register_loop_sets_its_kernel_and_shares_no_tag():
    k, ir = lowered("while t == 3:", "    r = 1")
    head, jump, _, separator, back, exit_marker = ir
    assert {id(item.kernel) for item in (head, jump, separator, back, exit_marker)} == {id(k)}
    assert (jump.idx, jump.result, jump.placeholder, back.placeholder) == (2, 3, exit_marker, head)
    assert max(Counter(item.tag for item in ir).values()) == 1


# Where the signal of a break goes: the body of a while keeps lowering, a
# run-time branch keeps lowering, a compile-time loop ends.
@pytest.mark.parametrize("lines, words", [
    (["while t == 3:", "    break", "    r = 1"], ["|", "ne->6", "jump->6", "movi %A0 1", "|", "jump->0", "|"]),
    (["while t == 3:", "    if s == 1:", "        break", "        r = 2", "    r = 1"],
     ["|", "ne->11", "eq->4", "jump->7", "|", "jump->11", "movi %A0 2", "|", "movi %A0 1", "|", "jump->0", "|"]),
    (["while True:", "    for n in range(3):", "        r = r + n", "        break"],
     ["addi %A0 %A0 0", "jump->6", "|", "addi %A0 %A0 0", "jump->6", "back->2", "|"]),
    (["for n in range(2):", "    while t == 3:", "        break", "    r = r + n"],
     ["|", "ne->5", "jump->5", "|", "jump->0", "|", "addi %A0 %A0 0",
      "|", "ne->12", "jump->12", "|", "jump->7", "|", "addi %A0 %A0 1"]),
    (["while t == 1:", "    while s == 2:", "        break", "    break"],
     ["|", "ne->11", "|", "ne->7", "jump->7", "|", "jump->2", "|", "jump->11", "|", "jump->0", "|"]),
    (["while t == 3:", "    for n in range(2):", "        if s == 1:", "            break", "        r = r + n"],
     ["|", "ne->16", "eq->4", "jump->6", "|", "jump->16", "|", "addi %A0 %A0 0",
      "eq->10", "jump->12", "|", "jump->16", "|", "addi %A0 %A0 1", "|", "jump->0", "|"]),
    (["while True:", "    match t:", "        case 1:", "            break", "    r = 1"],
     ["case 1->3", "case 0->6", "match", "|", "jump->18", "end->6", "|", "movi %A0 1", "|",
      "case 1->12", "case 0->15", "match", "|", "jump->18", "end->15", "|", "movi %A0 1", "back->8", "|"]),
])
def test_break_propagation(lines, words):
    k, ir = lowered(*lines)
    assert layout(ir) == words
    breaks = [item for item in ir if type(item).__name__ == "IRJumpInside" and item.line]
    assert {item.line for item in breaks} == {PREAMBLE + 1 + i for i, line in enumerate(lines) if "break" in line}
    assert k.loop_exit_stack == []


@pytest.mark.parametrize("lines, detail, at", [
    (["break"], "'break' outside loop", 1),
    (["for n in range(2):", "    if t == 1:", "        break"],
     "'break' in a run-time branch leaves no run-time loop: the branch is decided when the program runs, "
     "so the break cannot end a compile-time loop", 3),
    (["for n in range(2):", "    match t:", "        case 1:", "            break"],
     "'break' in a run-time branch leaves no run-time loop: the branch is decided when the program runs, "
     "so the break cannot end a compile-time loop", 4),
])
def test_a_break_that_would_leave_nothing_is_refused(lines, detail, at):
    text = refusal(*lines)
    assert message(text) == detail and error_line(text) == PREAMBLE + at


@pytest.mark.parametrize("lines, detail", [
    (["while x:"], "the while condition x is not defined"),
    (["while n:"], "the while condition n is not defined"),
    (["while t:"], "the while condition t is not a comparison: compare the register with a constant"),
    (["while 1:"], "not allowed while"),
    (["while False:"], "not allowed while"),
    (["while not t:"], "not allowed while"),
    (["while t + 1:"], "not allowed while"),
    (["while t and s:"], "not allowed while"),
    (["while kv.debug(0):"], "set.Call is not allowed while"),
    (["while t > 3:"], "Symbol comparisons are not allowed"),
    (["while t < 3:"], "Symbol comparisons are not allowed"),
    (["while 3 == t:"], "Symbol comparisons are not allowed"),
    (["while k == 3:"], "the while condition k is not a register: a run-time condition compares a register"),
    (["while n == 3:"], "the while condition on the compile-time variable n chooses no branch: compare one of its "
                        "elements (n[k] == c) or a register"),
    (["while t == 3:", "    pass", "else:"], "Unallowed else condition in run-time loops"),
])
def test_refused_loops_name_the_while(lines, detail):
    text = refusal(*lines, "    pass")
    assert message(text) == detail and error_line(text) == PREAMBLE + 1
