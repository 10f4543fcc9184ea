"""Ordering of overlap runs inside blocks: longest wait first, never changing what the program does."""
import random

import pytest

from corvane.kelvo import _rules
from corvane.kelvo._ir import (IRClearEvent, IRClrPulse, IRCtrd, IRFrameAdd, IRFrameRst, IRJmov, IRJumpInside,
                               IRLoadDDRImm, IRLoadEvent, IRMov2Debug, IRMovReassign, IRNativeLoop, IRNsw,
                               IRStartCount, IRTrigger, IRWaitDDR)

from rules_stand_ins import KERNEL, Fix, Head, Over


def ordered_block(*members):
    head = Head(20, 4, irhead=1)
    head.ir_sub = list(members)
    block = head.ir_sub
    _rules.TimingRule().order_overlap([head])
    assert head.ir_sub is block  # sorted in place
    return block


def test_longest_wait_first_with_the_exchanges_order_among_equals():
    p, q, r, close = IRNsw(1), IRNsw(2), IRLoadDDRImm(None), Fix(1)  # waits 2, 2, 6
    assert ordered_block(p, q, r, close) == [r, q, p, close]
    p, q, r = IRMovReassign(1, 0), IRJmov(2), IRMov2Debug(3)  # waits 1, 3, 3
    assert ordered_block(p, q, r, close) == [q, r, p, close]


def test_runs_that_are_not_sorted():
    move, reset, fix = IRMovReassign(1, 0), IRFrameRst(), Fix(1)
    assert ordered_block(fix, move, reset) == [fix, move, reset]  # the block's last run keeps its order
    lone = [Fix(1), IRMovReassign(1, 0), Fix(2)]
    assert ordered_block(*lone) == lone
    trigger = IRTrigger("S2")  # half-pre: splits the run and stays
    split = [IRMovReassign(1, 0), trigger, IRFrameRst(), Fix(1)]
    assert ordered_block(*split) == split
    top = [IRMovReassign(1, 0), IRFrameRst(), Fix(1)]
    _rules.TimingRule().order_overlap(top)
    assert [type(ir) for ir in top] == [IRMovReassign, IRFrameRst, type(top[2])]
    assert _rules.TimingRule().order_overlap([]) == [] and ordered_block() == []


@pytest.mark.parametrize("first, second", [
    (lambda: IRMovReassign(1, 7), lambda: IRJumpInside()),    # else: s = 7, then the jump out of the branch
    (lambda: IRMovReassign(3, 7), lambda: IRNsw(3)),          # a move, then a send of that register
    (lambda: IRNsw(1), lambda: IRCtrd(1)),                     # a send, then a counter read into that register
    (lambda: IRFrameAdd([0], 1e6, 0), lambda: IRFrameRst()),  # a frame step, then a frame reset
    (lambda: IRWaitDDR(), lambda: IRLoadDDRImm(None)),        # the DDR wait, then the next load
    (lambda: IRMovReassign(1, 7), lambda: IRNativeLoop(3, None)),  # nothing moves across a loop's jump
])
def test_members_that_share_state_or_a_jump_keep_their_order(first, second):
    a, b = first(), second()
    assert a.wait_time < b.wait_time  # the sort alone would swap them
    block = [a, b, Fix(1)]
    assert ordered_block(*block) == block
    assert _rules.acq_olp_index(block) == []


def test_a_run_is_split_before_the_member_that_conflicts_and_around_a_user_class():
    move1, send2, send1, reset, close = IRMovReassign(1, 0), IRNsw(2), IRNsw(1), IRFrameRst(), Fix(1)
    block = [move1, send2, send1, reset, close]
    assert _rules.acq_olp_index(block) == [[0, 1], [2, 3]]
    assert ordered_block(*block) == [send2, move1, reset, send1, close]
    mine = Over(9, 1)
    move, send, debug, reset = IRMovReassign(1, 0), IRNsw(2), IRMov2Debug(3), IRFrameRst()
    block = [move, send, mine, debug, reset, close]
    assert _rules.acq_olp_index(block) == [[0, 1], [3, 4]]
    assert ordered_block(*block) == [send, move, mine, reset, debug, close]


def test_groups_found_by_acq_olp_index():
    assert _rules.acq_olp_index([IRMovReassign(1, 0), IRFrameRst(), Fix(1)]) == [[0, 1]]
    assert _rules.acq_olp_index([Fix(1), IRMovReassign(1, 0), IRFrameRst()]) == []
    assert _rules.acq_olp_index([]) == []


# What each instruction reads and changes, written out from what it does:
# (reads, changes), with ("r", n) for register n.
def _use(ir):
    reg = ("r", getattr(ir, "idx", getattr(ir, "reg", getattr(ir, "reg_idx", None))))
    return {
        IRMovReassign: ((), (reg,)), IRNsw: ((reg,), ()), IRMov2Debug: ((reg,), ()), IRJmov: ((reg,), ()),
        IRCtrd: (("counters",), (reg,)), IRFrameAdd: ((), ("frames",)), IRFrameRst: ((), ("frames",)),
        IRClearEvent: ((), ("events",)), IRLoadEvent: ((reg, "events"), ("events",)),
        IRStartCount: ((), ("counters",)), IRClrPulse: ((), ("counters",)), IRWaitDDR: (("ddr",), ("ddr",)),
    }[type(ir)]


def _conflict(a, b):
    (ra, ca), (rb, cb) = _use(a), _use(b)
    return bool(set(ca) & (set(rb) | set(cb))) or bool(set(cb) & set(ra))


def _random_member(rng):
    r = rng.randint(0, 2)
    return rng.choice([
        lambda: IRMovReassign(r, 1, kernel=KERNEL), lambda: IRNsw(r, kernel=KERNEL),
        lambda: IRMov2Debug(r, kernel=KERNEL), lambda: IRJmov(r, kernel=KERNEL), lambda: IRCtrd(r, kernel=KERNEL),
        lambda: IRFrameAdd([0], 1.0, 0.0, kernel=KERNEL), lambda: IRFrameRst(kernel=KERNEL),
        lambda: IRClearEvent("e", kernel=KERNEL), lambda: IRLoadEvent(r, kernel=KERNEL),
        lambda: IRStartCount(["T_1"], kernel=KERNEL), lambda: IRClrPulse(kernel=KERNEL), lambda: IRWaitDDR(),
        lambda: IRJumpInside(kernel=KERNEL), lambda: IRTrigger("S2", kernel=KERNEL), lambda: Fix(4, 1),
    ])()


@pytest.mark.parametrize("seed", range(300))
def test_sorting_keeps_what_the_block_does(seed):
    rng = random.Random(seed)
    source = [_random_member(rng) for _ in range(rng.randint(0, 9))]
    groups = _rules.acq_olp_index(list(source))
    block = ordered_block(*source)
    assert sorted(map(id, block)) == sorted(map(id, source))
    place = {id(ir): i for i, ir in enumerate(block)}
    fixed = (IRJumpInside, IRTrigger, Fix)
    for i, a in enumerate(source):
        for b in source[i + 1:]:
            if isinstance(a, fixed) or isinstance(b, fixed) or _conflict(a, b):
                assert place[id(a)] < place[id(b)], (a, b)
    for group in groups:  # each group of the source, sorted in its own positions
        waits = [block[i].wait_time for i in group]
        assert waits == sorted(waits, reverse=True)


class MyMove(IRMovReassign):
    """A user's subclass of a library move: it may override anything, so it may use any state."""


def test_a_users_subclass_of_a_library_member_is_sorted_alone():
    move, send, close = IRMovReassign(1, 0), IRNsw(2), Fix(1)
    assert _rules.acq_olp_index([move, send, close]) == [[0, 1]]
    mine = MyMove(1, 0)
    assert _rules.acq_olp_index([mine, send, IRFrameRst(), close]) == [[1, 2]]
    assert _rules.acq_olp_index([send, IRFrameRst(), mine, close]) == [[0, 1]]
