"""Match dispatch: case-table entries resolved through their own tag, and the register dispatch."""
import pytest

from corvane.kelvo._ir import (HalfPreIR, IRBase, IRCaseEndJump, IRMatch, IRMatchHeader, IRNop, IRPlaceholder,
                               OverlapIR, SimulationIR)

BASE_FIELDS = ["tag", "real_wait_time", "line", "kernel", "index_map"]


def test_header_fields_costs_and_stand_by_text(kernel):
    header = IRMatchHeader(5, kernel=kernel, line=3)
    assert list(vars(header)) == BASE_FIELDS + ["case_num", "match_addr", "irhead", "_wait_time"]
    assert (header.case_num, header.match_addr, header.irhead, header._wait_time) == (5, None, 1, 3)
    assert (header.overhead, header.wait_time, header.duration) == (1, 5, 0)
    assert (header.kernel, header.line) == (kernel, 0)
    assert str(header) == "csei 5 $None" and header.match_addr is None


def test_dispatch_fields_costs_and_text():
    dispatch = IRMatch(register_idx=3)
    assert list(vars(dispatch)) == BASE_FIELDS + ["register_idx", "irhead"]
    assert (dispatch.overhead, dispatch.wait_time, dispatch.duration, dispatch.irhead) == (1, 4, 0, 1)
    assert str(dispatch) == "jsw %A3" and not hasattr(dispatch, "_wait_time")


@pytest.mark.parametrize("make,constant", [(lambda: IRMatchHeader(1), 5), (lambda: IRMatch(1), 4)])
def test_wait_time_assignment_is_stored_but_not_read_back(make, constant):
    ir = make()
    ir.wait_time = 9
    assert ir.wait_time == constant and ir._wait_time == 9
    for name in ("overhead", "duration"):
        with pytest.raises(AttributeError):
            setattr(ir, name, 9)
    with pytest.raises(AttributeError):
        del ir.wait_time


@pytest.mark.parametrize("given,table,text", [
    ({}, {}, "csei 2 $None"),
    ({"match_addr": 9}, {}, "csei 2 $None"),  # the constructor's address never reaches the text
    ({}, {"H": 6}, "csei 2 $6"),
    ({"match_addr": 9}, {"H": 0}, "csei 2 $0"),
    ({}, {"other": 6}, "csei 2 $None"),
])
def test_header_resolves_its_own_tag(given, table, text):
    header = IRMatchHeader(2, **given)
    assert header.match_addr is None
    header.tag = "H"
    header.index_map = table
    assert str(header) == text


@pytest.mark.parametrize("value,register,texts", [
    (-3, 0, ("csei -3 $None", "jsw %A0")),
    (0, 15, ("csei 0 $None", "jsw %A15")),
])
def test_values_print_in_decimal(value, register, texts):
    assert (str(IRMatchHeader(value)), str(IRMatch(register))) == texts


def test_whole_match_structure(translate):
    # cases 1, 2 and 5 on register 3; defaults 3, 4, 6 and 7 go to the end
    end = IRPlaceholder()
    headers = {value: IRMatchHeader(value) for value in (1, 2, 5, 3, 4, 6, 7)}
    for value in (3, 4, 6, 7):
        headers[value].tag = end.tag
    program = list(headers.values()) + [IRMatch(3)]
    bodies = {}
    for value in (1, 2, 5):
        marker, body = IRPlaceholder(), IRNop()
        marker.tag = body.tag = headers[value].tag
        bodies[value] = body
        program += [marker, body, IRCaseEndJump(end)]
    after = IRNop()
    program += [end, after]
    flat = translate(program)
    texts = [str(ir) for ir in flat]
    assert texts == ["csei 1 $8", "csei 2 $10", "csei 5 $12", "csei 3 $14", "csei 4 $14", "csei 6 $14",
                     "csei 7 $14", "jsw %A3", "nop", "jali $14", "nop", "jali $14", "nop", "jali $14", "nop"]
    assert flat.index(bodies[2]) == 10 and flat.index(after) == 14


@pytest.mark.parametrize("cls", [IRMatchHeader, IRMatch], ids=lambda c: c.__name__)
def test_structure(cls):
    assert cls.__bases__ == (HalfPreIR, OverlapIR) and cls.__mro__[1:4] == (HalfPreIR, OverlapIR, IRBase)
    assert not issubclass(cls, SimulationIR)
    assert ("_check_attr" in vars(cls)) == (cls is IRMatchHeader)


@pytest.mark.parametrize("call", [
    lambda: IRMatchHeader(),
    lambda: IRMatchHeader(1, 2, 3),
    lambda: IRMatch(),
    lambda: IRMatch(1, 2),
])
def test_argument_errors(call):
    with pytest.raises(TypeError):
        call()
