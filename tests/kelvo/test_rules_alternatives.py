"""The rules no default list names: JumpRule, LoopRule, TrigRule, ReTagRule and HalfPreTimingRule."""
import pytest

from corvane.kelvo import _rules
from corvane.kelvo._ir import (IRADD, IRJumpImmNormal, IRJumpInside, IRMatch, IRMatchHeader, IRMovReassign, IRNop,
                               IRPlaceholder, IRTimingPlaceholder, IRTrigger, IRTriggerConfigure, IRWait, IRWaitTrig)
from corvane.kelvo._translate import NormalTranslator
from ir_stand_ins import translate

from rules_stand_ins import KERNEL, Fix, Head, Pre, StandInKernel


def test_jump_rule_hands_on_a_copy():
    ir_list = [Fix(1), Pre(1)]
    result = _rules.JumpRule().order_ins(ir_list)
    assert result == ir_list and result is not ir_list


@pytest.mark.parametrize("options, expected", [({"trig_align_time": 0}, 0), ({}, 12)])
def test_loop_rule_unwraps_the_blocks(options, expected):
    a, b, c, wait = Fix(1), Fix(2), Fix(3), IRWaitTrig(kernel=KERNEL)
    h, g = Head(), Head()
    h.ir_sub, g.ir_sub = [a, b], [c, wait]
    top_wait = IRWaitTrig(kernel=KERNEL)
    assert _rules.LoopRule().order_ins([Pre(1), h, g, top_wait], **options) == [a, b, c, wait]
    assert wait.wait_time == expected and top_wait.wait_time == 20
    assert _rules.LoopRule().order_ins([Fix(1), Pre(1)]) == []


def test_trig_rule_puts_the_channel_names_ahead_of_each_trigger():
    configure = IRTriggerConfigure(1e-8, 2e-8, 4, 1e-6, ["S2"])
    trigger, bare, wait = IRTrigger("S2", "S3"), IRTrigger(), IRWait(1e-6)
    head = Head()
    head.ir_sub = [configure]
    assert _rules.TrigRule().order_ins([configure, trigger, wait, bare, head]) == ["S2", "S3", trigger, wait, bare,
                                                                                   head]
    assert head.ir_sub == [configure]


def test_retag_rule_hands_a_run_of_markers_to_the_next_instruction_and_keeps_their_jumps():
    kernel = StandInKernel()
    a, b = Fix(1, kernel=kernel), Fix(1, kernel=kernel)
    p1, p2 = IRPlaceholder(), IRPlaceholder()
    tag2 = p2.tag
    jumps = [IRJumpInside(placeholder=p1, kernel=kernel), IRJumpInside(placeholder=p2, kernel=kernel)]
    result = _rules.ReTagRule().order_ins([a, p1, p2, b] + jumps)
    assert result == [a, b] + jumps
    assert b.tag == tag2 and p1.tag == tag2
    translate(result, kernel)
    assert [str(jump) for jump in jumps] == ["jali $1", "jali $1"]


def test_retag_rule_output_translates_with_every_jump_and_case_on_its_word():
    """Jumps naming any marker of a run, a marker that ends a block, and a
    case entry that shares its tag with the instruction a marker hands its
    tag to all land where they landed before the markers left."""
    kernel = StandInKernel()
    body = IRMovReassign(5, 1, kernel=kernel)
    case = IRMatchHeader(1, kernel=kernel)
    case.tag = body.tag  # the case entry finds its address through the body's tag
    p1, p2, p3 = IRPlaceholder(kernel=kernel), IRPlaceholder(kernel=kernel), IRPlaceholder(kernel=kernel)
    head = IRWaitTrig(kernel=kernel)
    head.ir_sub = [IRMovReassign(1, 2, kernel=kernel), p3]
    after = IRMovReassign(2, 3, kernel=kernel)
    jumps = [IRJumpImmNormal(p, kernel=kernel) for p in (p1, p2, p3)]
    ir_list = [case, IRMatch(1, kernel=kernel), IRNop(kernel=kernel), p1, p2, body, head, after] + jumps
    # words: csei 0, jsw 1, nop 2, body 3, wtg 4, head's member 5, after 6
    expected = ["csei 1 $3", "jsw %A1", "nop", "movi %A5 1", "wtg", "movi %A1 2", "movi %A2 3",
                "jali $3", "jali $3", "jali $6"]
    text = NormalTranslator().gen_program(_rules.ReTagRule().order_ins(ir_list), kernel)
    assert [line.split("#")[0].strip() for line in text.split("\n")] == expected


def test_retag_rule_splices_a_timing_marker_s_members_and_carries_tags_out_of_a_block():
    m1, m2, after = Fix(1), Fix(2), Fix(3)
    timing = IRTimingPlaceholder()
    timing.ir_sub = [m1, m2]
    assert _rules.ReTagRule().order_ins([timing, after]) == [m1, m2, after]
    assert m1.tag == timing.tag
    head, x, marker = Head(), Fix(1), IRPlaceholder()
    head.ir_sub = [x, marker]
    block = head.ir_sub
    assert _rules.ReTagRule().order_ins([head, after]) == [head, after]
    assert head.ir_sub == [x] and head.ir_sub is not block and after.tag == marker.tag


def test_retag_rule_keeps_a_marker_with_nothing_after_it_and_leaves_lists_without_markers():
    a, end = Fix(1), IRPlaceholder()
    tag = end.tag
    assert _rules.ReTagRule().order_ins([a, end]) == [a, end] and end.tag == tag
    head, member = Head(), Fix(1)
    head.ir_sub = [member]
    block = head.ir_sub
    tags = [a.tag, head.tag, member.tag]
    assert _rules.ReTagRule().order_ins((a, head), is_unfix=True) == [a, head]
    assert head.ir_sub == [member] and head.ir_sub is not block and [a.tag, head.tag, member.tag] == tags


def triggers(n):
    return [IRTrigger("S2") for _ in range(n)]


def test_half_pre_timing_rule_spaces_closed_runs():
    t = triggers(3)
    ir_list = [Fix(1), Fix(1), Fix(1), Fix(1)] + t + [Fix(1)]
    assert _rules.HalfPreTimingRule().order_ins(ir_list) is ir_list
    assert [ir.wait_time for ir in t] == [9, 6, 3]
    one = triggers(1)
    _rules.HalfPreTimingRule().order_ins(one + [Fix(1)])
    assert one[0].wait_time == 3
    open_run = triggers(2)
    _rules.HalfPreTimingRule().order_ins([Fix(1)] + open_run)
    assert [ir.wait_time for ir in open_run] == [4, 4]
    assert _rules.HalfPreTimingRule().order_ins([]) == []


def test_half_pre_timing_rule_counts_a_head_inside_a_run_and_passes_over_fixed_waits():
    first, last = triggers(2)
    head = IRWaitTrig(kernel=KERNEL)
    inner = triggers(1)
    head.ir_sub = inner + [Fix(1)]
    _rules.HalfPreTimingRule().order_ins([first, head, last, Fix(1)])
    assert (first.wait_time, head.wait_time, last.wait_time, inner[0].wait_time) == (9, 6, 3, 3)
    fixed = IRADD(1, 2, 3)
    first, last = triggers(2)
    _rules.HalfPreTimingRule().order_ins([first, fixed, last, Fix(1)])
    assert (first.wait_time, fixed.wait_time, last.wait_time) == (9, 5, 3)
    with pytest.raises(TypeError):
        _rules.HalfPreTimingRule().order_ins(tuple(triggers(1)))
