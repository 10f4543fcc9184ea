"""The match statement: compile-time choices and run-time case tables."""
import pytest

from corvane.kelvo import kernel as K
from lowering_kernels import DECLARED, PREAMBLE, error_line, layout, lowered, message, refusal, taking, texts  # noqa: F401

pytest.importorskip("numpy")  # every test here compiles kernels that use numpy


def match(subject, *cases, declared=DECLARED):
    """A match statement from (pattern, statement) pairs."""
    lines = [f"match {subject}:"]
    for pattern, statement in cases:
        lines += [f"    case {pattern}:", f"        {statement}"]
    return lowered(*lines, declared=declared)


# ---- The default values ------------------------------------------------------

@pytest.mark.parametrize("n, configured, defaults", [
    (0, [], set()),
    (0, [0], set()),
    (1, [1], set()),
    (3, [3], {1, 2}),
    (5, [1, 5], {2, 3, 4, 6, 7}),
    (8, [8], set(range(1, 16)) - {8}),
    (5.9, [], set(range(1, 8))),    # truncated toward zero
    (-5, [], set(range(1, 8))),     # the magnitude's bits
    (True, [], {1}),
    (2, [1.0, [1]], {2, 3}),        # equal values are removed, unhashable ones equal nothing
])
def test_max_by_highest_bit(n, configured, defaults):
    k, _ = lowered()
    result = k.max_by_highest_bit(n, configured)
    assert type(result) is set and result == defaults


@pytest.mark.parametrize("n, configured, error, text", [
    ("3", [], TypeError, "argument 'n' must be int, not str"),
    (1j, [], TypeError, "argument 'n' must be int, not complex"),
    (3, (3,), TypeError, "argument 'configed_case_value' must be list, not tuple"),
    (2 ** 30, [], OverflowError, "2**31 - 1 values"),
])
def test_max_by_highest_bit_refuses(n, configured, error, text):
    k, _ = lowered()
    with pytest.raises(error, match=text.replace("*", r"\*")):
        k.max_by_highest_bit(n, configured)


# ---- Compile-time matches -------------------------------------------------------

@pytest.mark.parametrize("cases, chosen", [
    ([("4", "r = 1"), ("4", "r = 2")], ["movi %A0 1"]),
    ([("_", "r = 9"), ("4", "r = 1")], ["movi %A0 1"]),
    ([("1", "r = 1")], []),
    ([("1", "r = 1"), ("_", "r = 8"), ("_", "r = 9")], ["movi %A0 9"]),
    ([("x", "r = 1")], []),
    ([("x", "r = 1"), ("_", "r = 2")], ["movi %A0 2"]),
    ([("4", "r = 1"), ("kv.nosuch", "r = 2")], ["movi %A0 1"]),  # later values are not evaluated
    ([("1 | 4", "r = 1")], []),
])
def test_compile_time_match(cases, chosen):
    _, ir = match("n", *cases)
    assert texts(ir) == chosen


def test_a_negative_case_value_matches_its_number():
    _, ir = match("m", ("-1", "r = 1"), ("_", "r = 2"), declared=DECLARED + ("m: kv.Var = -1",))
    assert texts(ir) == ["movi %A0 1"]


def test_a_break_in_a_compile_time_match_ends_the_unrolling():
    _, ir = lowered("for n in range(3):", "    match n:", "        case 1:", "            break",
                    "    r = r + n")
    assert texts(ir) == ["addi %A0 %A0 0"]


# ---- Run-time case tables ---------------------------------------------------------

@pytest.mark.parametrize("cases, words", [
    ([("1", "r = 1"), ("3", "r = 3")],
     ["case 1->5", "case 3->8", "case 0->11", "case 2->11", "match",
      "|", "movi %A0 1", "end->11", "|", "movi %A0 3", "end->11", "|"]),
    ([("0", "r = 1")], ["case 0->2", "match", "|", "movi %A0 1", "end->5", "|"]),
    ([("1", "r = 1"), ("1", "r = 2")],
     ["case 1->4", "case 1->7", "case 0->10", "match", "|", "movi %A0 1", "end->10", "|", "movi %A0 2", "end->10", "|"]),
    ([("1", "r = 1"), ("_", "r = 2")],
     ["case 1->3", "case 0->6", "match", "|", "movi %A0 1", "end->9", "|", "movi %A0 2", "end->9", "|"]),
    ([("_", "r = 2"), ("2", "r = 1")],
     ["case 2->8", "case 0->5", "case 1->5", "case 3->5", "match",
      "|", "movi %A0 2", "end->11", "|", "movi %A0 1", "end->11", "|"]),
    ([("x", "r = 1")], ["case 0->2", "match", "|"]),
])
def test_run_time_case_table(cases, words):
    k, ir = match("t", *cases)
    assert layout(ir) == words
    dispatch = ir[words.index("match")]
    assert str(dispatch) == "jsw %A2" and dispatch.kernel is None
    for item in ir:
        if type(item).__name__ in ("IRMatchHeader", "IRCaseEndJump", "IRPlaceholder"):
            assert item.kernel is k
    # a body's first instruction keeps its own tag; its marker alone carries the header's
    assert all(ir[i + 1].tag != ir[i].tag for i, item in enumerate(ir[:-1]) if type(item).__name__ == "IRPlaceholder")


def test_default_headers_fill_every_value_up_to_the_next_power_of_two():
    _, ir = match("t", ("8", "r = 1"))
    values = [item.case_num for item in ir if type(item).__name__ == "IRMatchHeader"]
    assert values == [8, 0, *range(1, 8), *range(9, 16)]


def test_each_case_is_lowered_in_a_scope_of_its_own():
    k, ir = match("t", ("1", "kv.debug(0)"), ("2", "kv.debug(1)"))
    first, second = [item for item in ir if type(item).__name__ == "IRDbg"]
    assert isinstance(first.kernel, K.ScopeKernel) and first.kernel.parent is k
    assert first.kernel is not second.kernel


def test_registers_declared_in_cases_stay_taken():
    k, _ = lowered("match t:", "    case 1:", "        x: kv.Reg = 1", "    case 2:", "        y: kv.Reg = 2",
                   "z: kv.Reg = 3")
    assert [k.register_symbol[name] for name in "xyz"] == [3, 4, 5] and k.register_idx == 6


def test_what_case_scopes_take_stays_taken(taking):
    k, _ = lowered("match t:", "    case 1:", "        kv.lowering_take()", "    case 2:", "        kv.lowering_take()")
    assert (k.register_idx, k.frame_idx) == (5, 2)


@pytest.mark.parametrize("lines, detail, at", [
    (["match r.x:", "    case 1:", "        r = 1"], "Match subject must be a variable name", 1),
    (["match r, s:", "    case 1:", "        r = 1"], "Match subject must be a variable name", 1),
    (["match y:", "    case 1:", "        r = 1"], 'Match subject "y" is not defined', 1),
    (["match k:", "    case 1:", "        r = 1"], 'Match subject "k" is not a register', 1),
    (["match t:", "    case -1:", "        r = 1"], "Run-time case values must be integers from 0 to 65535, not -1", 2),
    (["match t:", "    case 65536:", "        r = 1"],
     "Run-time case values must be integers from 0 to 65535, not 65536", 2),
    (["match t:", "    case 1.5:", "        r = 1"], "Run-time case values must be integers from 0 to 65535, not 1.5", 2),
    (["match t:", "    case 'a':", "        r = 1"], "Run-time case values must be integers from 0 to 65535, not 'a'", 2),
    (["match t:", "    case 1:", "        pass"], "Empty case body: the case lowers to no instruction", 2),
    (["match t:", "    case _:", "        pass"], "Empty case body: the case lowers to no instruction", 2),
    (["match t:", "    case 1 if t == 2:", "        r = 1"], "Unallowed match guard: case guards are not evaluated", 2),
    (["match n:", "    case 4 if t == 2:", "        r = 1"], "Unallowed match guard: case guards are not evaluated", 2),
    (["match t:", "    case _:", "        r = 1", "    case _:", "        r = 2"],
     "A run-time match takes one wildcard case", 4),
])
def test_refused_matches(lines, detail, at):
    text = refusal(*lines)
    assert message(text) == detail and error_line(text) == PREAMBLE + at
