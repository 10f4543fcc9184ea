"""Scheduling: the cycles every timed instruction keeps before the next one issues."""
import random

import pytest

from corvane.kelvo import _rules
from corvane.kelvo._ir import (FakeIR, IRDelay, IRJumpInside, IRPlaceholder, IRTimingPlaceholder, IRWait, OverlapIR,
                               PreIR, UnfixIR)

from rules_stand_ins import KERNEL, Fake, Fix, Head, Over, Pre, StandInKernel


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


def _model_schedule(items):
    """real_wait_time of each position of one list, worked out afresh: None where the walk sets nothing."""
    def untimed(ir):
        return isinstance(ir, (UnfixIR, PreIR))

    def taken(nxt):
        if isinstance(nxt, IRJumpInside):
            return 0
        if isinstance(nxt, OverlapIR):
            return nxt.wait_time
        if isinstance(nxt, FakeIR):
            return nxt.irhead
        return nxt.overhead

    kept = [None] * len(items)
    for i, ir in enumerate(items):
        if untimed(ir):
            continue
        if i == len(items) - 1 or untimed(items[i + 1]):
            kept[i] = ir.wait_time
        if i > 0:
            kept[i - 1] = items[i - 1].wait_time - taken(ir)
    if len(items) == 1:
        kept[0] = items[0].wait_time
    return kept


def _random_item(rng, with_heads):
    wait, overhead = rng.randint(0, 12), rng.randint(0, 4)
    kinds_ = [lambda: Fix(wait, overhead), lambda: Over(wait, overhead), lambda: Pre(wait, overhead),
              lambda: Fake(wait, overhead, irhead=rng.randint(0, 1)), lambda: IRJumpInside(kernel=KERNEL)]
    if with_heads:
        kinds_.append(lambda: Head(wait, overhead, irhead=rng.randint(0, 1)))
    return rng.choice(kinds_)()


@pytest.mark.parametrize("seed", range(300))
def test_real_wait_times_match_a_model_of_the_schedule(seed):
    rng = random.Random(seed)
    top = [_random_item(rng, True) for _ in range(rng.randint(0, 6))]
    for head in top:
        if isinstance(head, UnfixIR):
            head.ir_sub = [_random_item(rng, False) for _ in range(rng.randint(0, 5))]
    blocks = {id(head): list(head.ir_sub) for head in top if isinstance(head, UnfixIR)}
    expected = {}
    for items in [top] + list(blocks.values()):
        for ir, kept in zip(items, _model_schedule(items)):
            if kept is not None:
                expected[id(ir)] = kept
    for head in top:
        members = blocks.get(id(head))
        if members:
            first = members[0]
            expected[id(head)] = head.wait_time - (first.wait_time if isinstance(first, OverlapIR) else first.overhead)
    _rules.TimingRule().order_ins(top)
    for ir in top + [m for members in blocks.values() for m in members]:
        assert ir.real_wait_time == expected.get(id(ir), 0), ir


def _pass(pause, position):
    """TimingRule over a block of two plays with a pause (`pause()`) put at
    `position` (0: first, 1: between, 2: last), after a play and a pause at
    the top level: each item with the fill the rule gives it."""
    plays = [Fix(34, 2, name="a"), Fix(34, 2, name="b")]
    head = Head(12, 4, irhead=1)
    head.ir_sub = plays[:position] + [pause()] + plays[position:]
    top = _rules.TimingRule().order_ins([Fix(20, 2), pause(), head])
    return [(type(ir).__name__, getattr(ir, "wait_time", None), ir.real_wait_time) for ir in top + head.ir_sub]


@pytest.mark.parametrize("position", [0, 1, 2])
def test_a_kernel_s_delay_is_scheduled_and_filled_as_the_wait_of_its_width(position):
    delays = []

    def delay():
        delays.append(IRDelay(4e-7, kernel=KERNEL))
        return delays[-1]

    ruled = _pass(delay, position)
    assert ruled == _pass(lambda: IRWait(4e-7, kernel=KERNEL), position)
    assert not any(kind == "IRDelay" and wait == 100 for kind, wait, _ in ruled)  # its cycles are in the fill
    assert [d.real_wait_time for d in delays] == [0, 0]  # the kernel's delays are not scheduled themselves


def test_the_wait_in_place_of_a_delay_carries_its_tag_line_and_kernel_and_one_of_no_cycles_goes():
    kernel = StandInKernel()
    delay, empty = IRDelay(4e-7, kernel=kernel), IRDelay(1e-9, kernel=kernel)
    delay.line = 3
    ruled = _rules.TimingRule().order_ins([Fix(10, 2), delay, empty, Fix(10, 2)])
    (wait,) = [ir for ir in ruled if isinstance(ir, IRWait)]
    assert (wait.width, wait.tag, wait.line, wait.kernel, wait.real_wait_time) == (4e-7, delay.tag, 3, kernel, 98)
    assert not any(isinstance(ir, IRDelay) and ir.width in (4e-7, 1e-9) for ir in ruled)
