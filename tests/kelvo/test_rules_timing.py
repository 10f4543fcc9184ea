"""Scheduling: the cycles every timed instruction keeps before the next one issues."""
import pytest

from corvane.kelvo import _rules
from corvane.kelvo._ir import IRJumpInside, IRPlaceholder, IRTimingPlaceholder

from rules_stand_ins import Fake, Fix, Head, Over, Pre, StandInKernel


def real(ir_list):
    return [ir.real_wait_time for ir in ir_list]


def test_the_worked_block():
    a, b, c = Fix(10, 2), Over(3, 1), Fix(8, 2)
    head = Head(12, 0)
    head.ir_sub = [a, b, c]
    _rules.TimingRule().order_ins([head])
    assert real([a, b, c]) == [7, 1, 8]
    assert head.real_wait_time == 10  # its first member is no overlap instruction: its overhead is taken
    b2, a2 = Over(3, 1), Fix(10, 2)
    head2 = Head(12, 0)
    head2.ir_sub = [b2, a2]
    _rules.TimingRule().order_ins([head2])
    assert head2.real_wait_time == 9


@pytest.mark.parametrize("follower, kept", [
    (lambda: Fix(5, 2), 8),                 # the follower's overhead is taken
    (lambda: Over(3, 1), 7),                # an overlap instruction's whole wait is taken
    (lambda: IRJumpInside(), 10),           # a jump takes nothing
    (lambda: IRPlaceholder(), 10),          # a marker takes its irhead, 0
    (lambda: Fake(9, 9, irhead=2), 8),
    (lambda: IRTimingPlaceholder(), 10),    # a head: the whole wait is kept
    (lambda: Pre(1, 1), 10),
])
def test_what_the_next_item_takes(follower, kept):
    first = Fix(10, 2)
    second = follower()
    _rules.order_process([Pre(1), first, second])
    assert first.real_wait_time == kept
    table = [Fix(0), Fix(10, 2), second]
    _rules.calculate_real_wait_time(2, table)
    if not isinstance(second, (IRTimingPlaceholder, Pre)):
        assert table[1].real_wait_time == kept


def test_an_item_at_the_front_keeps_its_whole_wait_before_a_head_or_set_up():
    for after in (Head(4, 4), Pre(1)):
        front = Fix(64, 0)
        _rules.order_process([front, after])
        assert front.real_wait_time == 64


def test_ends_of_lists_and_lists_of_one():
    assert _rules.order_process([]) == []
    alone = Fix(6, 1)
    _rules.order_process([alone])
    assert alone.real_wait_time == 6
    head = Head(12, 4)
    head.ir_sub = [Fix(8, 2)]
    _rules.TimingRule().order_ins([head])
    assert head.real_wait_time == 10
    empty_head = Head(12, 4)
    _rules.TimingRule().order_ins([Fix(1), empty_head])
    assert empty_head.real_wait_time == 0  # no member: it keeps what it had


def test_a_block_opened_by_a_jump_loses_the_jump_s_whole_wait_and_short_waits_go_negative():
    head = Head(12, 4, irhead=1, kernel=StandInKernel())
    jump = IRJumpInside()
    head.ir_sub = [jump, Fix(8, 2)]
    _rules.TimingRule().order_ins([head])
    assert head.real_wait_time == 8
    short = Fix(1, 0)
    _rules.order_process([short, Over(5, 1), Fix(2)])
    assert short.real_wait_time == -4


def test_order_unfxir_schedules_a_copy_of_one_block():
    head = Head()
    a, b = Fix(10, 2), Fix(4, 1)
    head.ir_sub = [a, b]
    result = _rules.order_unfxir(0, [head])
    assert result == [a, b] and result is not head.ir_sub
    assert real([a, b]) == [9, 4]


def test_a_head_with_members_not_in_a_list_is_refused():
    head = Head()
    head.ir_sub = (Fix(1),)
    with pytest.raises(TypeError, match="ir_sub"):
        _rules.TimingRule().order_ins([head])
