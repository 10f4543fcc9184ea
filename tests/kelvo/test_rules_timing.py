"""Scheduling: the cycles every timed instruction keeps before the next one issues."""
import random

import pytest

from corvane.kelvo import _rules
from corvane.kelvo._ir import (IRADDIM, FakeIR, IRDelay, IRFrameAdd, IRJumpInside, IRMovReassign, IRPlaceholder,
                               IRTimingPlaceholder, IRTrigger, IRWait, OverlapIR, PreIR, UnfixIR)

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


# A value whose fill does not change stays the pair rule's (the moves' -1 and -6: no fill either way).
@pytest.mark.parametrize("make_run, kept", [
    # a move takes the cycles of its issue and the play's from the wait: 10 - 3
    (lambda: [IRMovReassign(0, 1, kernel=KERNEL)], [7, -1]),
    # a move, a frame step and a sum: each as late as the ones after it can still issue
    (lambda: [IRMovReassign(0, 1, kernel=KERNEL), IRFrameAdd([0], 1e6, 0.0, kernel=KERNEL),
              IRADDIM(1, 1, 2, kernel=KERNEL)], [2, -6, 2, 3]),
    # a trigger fires where the wait ends; the move after it issues within its cycles
    (lambda: [IRTrigger("S2", kernel=KERNEL), IRMovReassign(0, 1, kernel=KERNEL)], [6, 1, -1]),
    # an instruction of the user's keeps its place: the play after it comes late, the values stay the pair rule's
    (lambda: [Over(1, 1)], [9, -1]),
    (lambda: [Over(4, 1), Over(4, 1)], [6, 0, 2]),
])
def test_an_overlapping_run_takes_the_cycles_it_needs_from_the_wait_before_it(make_run, kept):
    wait, run, play = Fix(10, 0), make_run(), Fix(10, 2)
    _rules.order_process([Pre(1), wait] + run + [play])
    assert real([wait] + run) == kept
    assert play.real_wait_time == 10


def test_a_run_that_opens_a_block_takes_its_cycles_from_the_head():
    head = Head(12, 4, irhead=1)
    move, play = IRMovReassign(0, 1, kernel=KERNEL), Fix(10, 2)
    head.ir_sub = [move, play]
    _rules.TimingRule().order_ins([head])
    assert (head.real_wait_time, move.real_wait_time) == (9, -1)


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


def _untimed(ir):
    return isinstance(ir, (UnfixIR, PreIR))


def _taken(nxt):
    """What an item takes of the wait of the one before it."""
    if isinstance(nxt, IRJumpInside):
        return 0
    if isinstance(nxt, OverlapIR):
        return nxt.wait_time
    if isinstance(nxt, FakeIR):
        return nxt.irhead
    return nxt.overhead


def _model_schedule(items):
    """real_wait_time of each position of one list, worked out afresh: None where the walk sets nothing."""
    kept = [None] * len(items)
    for i, ir in enumerate(items):
        if _untimed(ir):
            continue
        if i == len(items) - 1 or _untimed(items[i + 1]):
            kept[i] = ir.wait_time
        if i > 0:
            kept[i - 1] = items[i - 1].wait_time - _taken(ir)
    if len(items) == 1:
        kept[0] = items[0].wait_time
    return kept


EARLY = (IRMovReassign, IRADDIM, IRFrameAdd)  # among those the model lists; a stand-in may not run early


def _in_run(ir):
    return isinstance(ir, OverlapIR) and not isinstance(ir, IRJumpInside)


def _latest(run, nxt, done_by, pin):
    starts = []
    for i, ir in reversed(list(enumerate(run))):
        by = min(done_by, 0) if i == 0 else done_by
        nxt = -ir.wait_time if pin and not isinstance(ir, EARLY) else min(by - ir.wait_time, nxt - ir.overhead)
        starts.insert(0, nxt)
    return starts


def _follow(run, starts, taken):
    issued, done = starts[0], None
    for i, ir in enumerate(run):
        starts[i] = max(starts[i], issued)
        issued = starts[i] + ir.overhead
        done = starts[i] + ir.wait_time if done is None else max(done, starts[i] + ir.wait_time)
    return max(-taken, issued, done - taken)


def _place_run(before, run, after, kept):
    """The real_wait_time of the item before a run of overlapping items
    (None: nothing) and of each member, as the run needs them, counted from
    the end E of the item before: every member done by E, each as late as
    the ones after it can still issue, the stand-ins and triggers where
    they are done at E; behind one that leaves too little room the rest as
    soon as they can issue, and the item after the run once every member is
    done. When that makes the item after the run late, every member as late
    as it allows (the first one still done by E). `kept` holds the values
    of the pair rule, replaced where the fill changes."""
    taken = 0 if after is None or _untimed(after) or isinstance(after, IRJumpInside) else (
        after.irhead if isinstance(after, FakeIR) else after.overhead)
    starts = _latest(run, -taken, 0, True)
    next_start = _follow(run, starts, taken)
    if next_start > -taken:
        starts = _latest(run, next_start, next_start + taken, False)
        next_start = _follow(run, starts, taken)
    ends = starts[1:] + [next_start]
    pairs = [(ir, end - start) for ir, start, end in zip(run, starts, ends)]
    if before is not None:
        pairs.insert(0, (before, before.wait_time + starts[0]))
    for ir, value in pairs:
        old = kept.get(id(ir), 0)
        if max(0, old - ir.overhead) != max(0, value - ir.overhead):
            kept[id(ir)] = value


def _place_runs(items, kept, head=None):
    i = 0
    while i < len(items):
        if not _in_run(items[i]):
            i += 1
            continue
        j = i
        while j < len(items) and _in_run(items[j]):
            j += 1
        _place_run(items[i - 1] if i > 0 else head, items[i:j], items[j] if j < len(items) else None, kept)
        i = j


def _random_item(rng, with_heads):
    wait, overhead = rng.randint(0, 12), rng.randint(0, 4)
    kinds_ = [lambda: Fix(wait, overhead), lambda: Over(wait, overhead), lambda: Pre(wait, overhead),
              lambda: Fake(wait, overhead, irhead=rng.randint(0, 1)), lambda: IRJumpInside(kernel=KERNEL),
              lambda: IRMovReassign(0, 1, kernel=KERNEL), lambda: IRADDIM(0, 0, 1, kernel=KERNEL),
              lambda: IRFrameAdd([0], 1e6, 0.0, kernel=KERNEL), lambda: IRTrigger("S2", kernel=KERNEL)]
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
        _place_runs(items, expected)
    for head in top:
        members = blocks.get(id(head))
        if members:
            first = members[0]
            expected[id(head)] = head.wait_time - (first.wait_time if isinstance(first, OverlapIR) else first.overhead)
            _place_runs(members, expected, head)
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
