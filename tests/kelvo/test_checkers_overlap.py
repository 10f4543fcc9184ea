"""The overlap check: what follows a fixed-duration instruction must fit its window."""
import random

import pytest

from corvane.kelvo import _ir
from corvane.kelvo._checkers import OverlapChecker, check_limit, check_overlap_time
from corvane.kelvo._errors import TimingError

from checkers_stand_ins import (Fixed, Other, Overlapping, branch, capture, delay, nops, play, wait_trig)


def start():
    """A play of wait_time 10 and overhead 2: a window of 8 cycles."""
    return play(256)


def recorded(ir_list):
    checked, error = OverlapChecker().check_ir(ir_list)
    assert checked == ir_list and checked is not ir_list
    return [ir_list.index(record[2]) for record in error]


@pytest.mark.parametrize("after,positions", [
    ([Other(3), Other(3), Fixed(overhead=2)], []),
    ([Other(3), Other(3), Fixed(overhead=3)], [3]),
    ([delay(6)], []),                                   # 6 + 2 = 8 fits
    ([delay(7)], [1]),                                  # 9 does not, also as the last item
    ([delay(7), Fixed(overhead=2)], [1]),
    ([Overlapping(wait_time=8)], []),
    ([Overlapping(wait_time=9)], [1]),
    ([Overlapping(wait_time=8), Fixed(overhead=50)], []),  # the overlapping one ends the window
    ([Other(5), Other(5)], []),                         # the list ends before anything is compared
    ([], []),
    (nops(6) + [Fixed(overhead=2)], []),
    (nops(7) + [Fixed(overhead=2)], [8]),
])
def test_window_of_eight_cycles(after, positions):
    assert recorded([start(), *after]) == positions


def test_delays_start_no_window_and_a_recorded_instruction_starts_its_own():
    assert recorded([delay(100), Fixed(overhead=50)]) == []
    ir_list = [start(), Other(8), start(), Other(8), Fixed(overhead=1)]
    assert recorded(ir_list) == [2, 4]


def short_play():
    """A play of wait_time 4 and overhead 2: a window of 2 cycles, filled with two no-operations."""
    return play(64)


@pytest.mark.parametrize("stop", [
    lambda: _ir.IRJumpInside(_ir.IRPlaceholder()),
    lambda: _ir.IRCaseEndJump(_ir.IRPlaceholder()),
    lambda: _ir.IRPlaceholder(),
    lambda: _ir.IRJumpImmNormal(_ir.IRNop()),
    lambda: _ir.IRTimingPlaceholder(),
    lambda: wait_trig(),
], ids=["jump inside", "case end", "marker", "jump", "timing marker", "block head"])
def test_jumps_heads_and_markers_end_the_window_without_a_record(stop):
    # The timing rule gives the play its whole wait before such an item,
    # so the item's own cycles are not part of the play's window.
    assert recorded([short_play(), *nops(2), stop(), capture()]) == []
    assert recorded([short_play(), Overlapping(wait_time=3), stop()]) == [1]


def test_programs_the_timing_rule_fills_pass():
    loop_body = [short_play(), *nops(2), _ir.IRJumpInside(_ir.IRPlaceholder())]
    if_block = [short_play(), *nops(2), _ir.IRJumpInside(_ir.IRPlaceholder()), _ir.IRPlaceholder(), *nops(2),
                capture(), *nops(5)]
    after_while_true = [_ir.IRMov(1, 2), _ir.IRJumpImmNormal(_ir.IRNop()), *nops(4), capture(), *nops(3)]
    for ir_list in (branch(loop_body).ir_sub, branch(if_block).ir_sub, after_while_true):
        assert recorded(ir_list) == []
    assert recorded([branch(loop_body), branch(if_block), *after_while_true]) == []


def test_block_records_follow_the_top_level_ones_and_name_their_block_neighbours():
    inner = [Other(1), start(), Overlapping(wait_time=9), *nops(3)]
    nested = branch([branch([start(), Overlapping(wait_time=9)])])
    ir_list = [start(), Overlapping(wait_time=9), branch(inner), nested]
    checked, error = OverlapChecker().check_ir(ir_list)
    assert [record[2] for record in error] == [ir_list[1], inner[2]]
    assert error[1][1:4] == [inner[1], inner[2], inner[3]]
    assert all(record[0] == "Instructions can not arrange" and record[4] is TimingError and record[5] == "0x1000"
               for record in error)


def test_module_functions_run_the_same_test_and_refuse_malformed_lists():
    ir_list = [start(), Overlapping(wait_time=9)]
    error = []
    assert check_overlap_time(ir_list, error) is error and len(error) == 1
    assert check_limit(0, ir_list, []) [0][2] is ir_list[1]
    assert check_limit(1, ir_list, []) == []
    for call in (lambda: check_overlap_time(tuple(ir_list), []), lambda: check_limit(0, ir_list, None),
                 lambda: OverlapChecker().check_ir(None)):
        with pytest.raises(TypeError, match="must be list"):
            call()


def test_a_timing_value_that_cannot_be_read_leaves_the_check():
    with pytest.raises(AttributeError, match="has no kernel"):
        OverlapChecker().check_ir([start(), delay(3, kernel=None)])


def model_records(ir_list):
    """The overlap records as the check is described: (list, position) of each item that does not fit."""
    ends = (_ir.JumpImmIR, _ir.IRJumpInside, _ir.UnfixIR, _ir.FakeIR)
    found = []

    def walk(items):
        for index, first in enumerate(items):
            if not isinstance(first, _ir.FixIR) or isinstance(first, (_ir.IRDelay, _ir.JumpImmIR)):
                continue
            window, taken = first.wait_time - first.overhead, 0
            for position in range(index + 1, len(items)):
                item = items[position]
                if isinstance(item, _ir.IRDelay):
                    if taken + item.wait_time + item.overhead > window:
                        found.append((items, position))
                    break
                if isinstance(item, ends):
                    break
                cost = item.overhead if isinstance(item, _ir.FixIR) else item.wait_time
                if isinstance(item, (_ir.FixIR, _ir.OverlapIR)):
                    if taken + cost > window:
                        found.append((items, position))
                    break
                taken += cost

    walk(ir_list)
    for head in ir_list:
        if isinstance(head, _ir.UnfixIR):
            walk(head.ir_sub)
    return found


def random_item(rng, depth):
    makers = [
        lambda: Fixed(rng.randint(0, 12), rng.randint(0, 4)),
        lambda: Overlapping(wait_time=rng.randint(0, 10)),
        lambda: Other(rng.randint(0, 4)),
        lambda: delay(rng.randint(0, 8)),
        lambda: _ir.IRNop(),
        lambda: _ir.IRPlaceholder(),
        lambda: _ir.IRJumpInside(_ir.IRPlaceholder()),
        lambda: _ir.IRJumpImmNormal(_ir.IRNop()),
        lambda: wait_trig([random_item(rng, depth + 1) for _ in range(rng.randint(0, 8))] if depth < 2 else []),
    ]
    return rng.choice(makers)()


def test_records_match_the_described_check_on_random_lists():
    rng = random.Random(14)
    for _ in range(300):
        ir_list = [random_item(rng, 0) for _ in range(rng.randint(0, 12))]
        checked, error = OverlapChecker().check_ir(ir_list)
        expected = [["Instructions can not arrange", items[position - 1] if position else None, items[position],
                     items[position + 1] if position + 1 < len(items) else None, TimingError, "0x1000"]
                    for items, position in model_records(ir_list)]
        assert len(error) == len(expected)
        for record, wanted in zip(error, expected):
            assert all(a is b for a, b in zip(record[1:5], wanted[1:5])) and record[0::5] == wanted[0::5]


def test_a_timing_value_replaced_on_a_library_class_takes_effect(monkeypatch):
    ir_list = [start(), *nops(3), Fixed(overhead=2)]
    assert recorded(ir_list) == []  # three nops of one cycle and the overhead fit the 8 cycles
    monkeypatch.setattr(_ir.IRNop, "wait_time", property(lambda self: 3))
    assert recorded(ir_list) == [4]
    monkeypatch.undo()
    assert recorded(ir_list) == []
