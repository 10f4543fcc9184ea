"""The rules that prepare the list before and after the timing rule."""
import pytest
np = pytest.importorskip("numpy")

from corvane.kelvo import _rules
from corvane.kelvo._ir import (IREnvelope, IRJumpConditional, IRJumpConditionalNeq, IRJumpImmNormal, IRNop,
                               IRPlayDDRImm, IRTrigger, IRTriggerConfigure, IRWait, IRWaitTrig)

from rules_stand_ins import KERNEL, Fix, Head, Pre, StandInKernel, kinds, nops


def test_kernel_rule_binds_what_has_no_kernel_also_inside_blocks():
    k1, k2 = StandInKernel(), StandInKernel()
    a, b = Fix(1, kernel=None), Fix(1, kernel=k2)
    head, member = Head(kernel=None), Fix(1, kernel=None)
    head.ir_sub = [member]
    ir_list = [a, b, head]
    assert _rules.KernelRule().order_ins(ir_list, kernel=k1) is ir_list
    assert (a.kernel, b.kernel, member.kernel, head.kernel) == (k1, k2, k1, None)
    loose = Fix(1, kernel=None)
    _rules.KernelRule().order_ins([loose])
    assert loose.kernel is None
    empty = []
    assert _rules.KernelRule().order_ins(empty) is empty


def test_pre_config_rule_moves_set_up_objects_first_in_order():
    t1, p1, t2, p2, nop = Fix(1), Pre(1), Fix(2), Pre(2), IRNop()
    ir_list = [t1, p1, t2, nop, p2]
    result = _rules.PreConfigRule().order_ins(ir_list)
    assert result == [p1, nop, p2, t1, t2] and result is not ir_list
    assert _rules.PreConfigRule().order_ins([t1, t2]) == [t1, t2]


@pytest.mark.parametrize("make_trigger", [lambda: IRTrigger("S2", kernel=KERNEL),
                                          lambda: IRTriggerConfigure(1e-8, 2e-8, 4, 1e-6, ["S2"], kernel=KERNEL)])
def test_trig_witi_rule_puts_one_start_wait_ahead_of_a_program_with_triggers(make_trigger):
    set_up = Pre(1)
    ir_list = [set_up, make_trigger(), make_trigger()]
    assert _rules.TrigWitiRule().order_ins(ir_list) is ir_list
    start = ir_list[0]
    assert isinstance(start, IRWait) and len(ir_list) == 4 and ir_list[1] is set_up
    assert start.kernel is KERNEL and start.wait_time == 64


def test_trig_witi_rule_leaves_a_program_without_triggers_and_an_empty_one():
    head = Head()
    head.ir_sub = [IRTrigger("S2", kernel=KERNEL)]  # inside a block: not counted
    ir_list = [Fix(1), head]
    assert _rules.TrigWitiRule().order_ins(ir_list) is ir_list and len(ir_list) == 2
    empty = []
    assert _rules.TrigWitiRule().order_ins(empty) is empty and empty == []


def test_witi_rule_drops_waits_of_zero_cycles_only():
    zero, long_wait = IRWait(0, kernel=KERNEL), IRWait(2.56e-07, kernel=KERNEL)
    idle = Pre(0)
    ir_list = [zero, long_wait, idle, IRWait(1e-09, kernel=KERNEL)]
    assert _rules.WitiRule().order_ins(ir_list) == [long_wait, idle]
    kept = [long_wait]
    assert _rules.WitiRule().order_ins(kept) is not kept


@pytest.mark.parametrize("options, expected", [({"trig_align_time": 0}, 0), ({}, 12), ({"trig_align_time": 7}, 7)])
def test_wtg_align_sets_every_trigger_wait(options, expected):
    waits, other = [IRWaitTrig(kernel=KERNEL), IRWaitTrig(kernel=KERNEL)], Head(30)
    result = _rules.WtgAlign().order_ins(waits + [other], **options)
    assert result == waits + [other] and [w.wait_time for w in waits] == [expected] * 2 and other.wait_time == 30


def test_select_jump_type_rule_sets_the_conditional_jumps():
    plain, neq = IRJumpConditional(2, 5, 1), IRJumpConditionalNeq(2, 5, 1)
    text_neq = str(neq)
    result = _rules.SelectJumpTypeRule().order_ins([plain, neq, Fix(1)], intra_enable=True)
    assert len(result) == 3 and plain.intra_enable is True and neq.intra_enable is True
    assert str(plain).startswith("jeqi") and plain.overhead == 4
    assert str(neq) == text_neq and neq.overhead == 4
    _rules.SelectJumpTypeRule().order_ins([plain])
    assert plain.intra_enable is False and str(plain).startswith("beqi") and plain.overhead == 5


def test_envelope_rule_lays_the_envelopes_out_back_to_back_at_the_front():
    envelopes = [IREnvelope(np.zeros(64)), IREnvelope(np.zeros(16), np.zeros(16)), IREnvelope(np.zeros(0)),
                 IREnvelope(np.zeros(128))]
    t1, t2 = Fix(1), Fix(2)
    head = Head()
    nested = IREnvelope(np.zeros(8))
    head.ir_sub = [nested]
    result = _rules.EnvelopeRule().order_ins([t1, envelopes[0], t2, head] + envelopes[1:])
    assert result == envelopes + [t1, t2, head]
    assert [e.envelope_slice for e in envelopes] == [slice(0, 64, 1), slice(64, 96, 1), slice(96, 96, 1),
                                                    slice(96, 224, 1)]
    assert nested.envelope_slice == slice(0, 2, 1)
    with pytest.raises(TypeError):
        _rules.EnvelopeRule().order_ins(tuple(envelopes))


def test_play_ddr_rule_sets_widths_and_marks_the_first_play_of_each_trigger_block():
    a, b, c = (IRPlayDDRImm(None, kernel=KERNEL) for _ in range(3))
    top, in_jump = IRPlayDDRImm(None, kernel=KERNEL), IRPlayDDRImm(None, kernel=KERNEL)
    b.mode = 2
    first, second = IRWaitTrig(kernel=KERNEL), IRWaitTrig(kernel=KERNEL)
    jump = IRJumpConditional(2, 5, 1)
    first.ir_sub, second.ir_sub, jump.ir_sub = [a, c], [b], [in_jump]
    ir_list = [top, first, second, jump]
    result = _rules.PlayDDRRule().order_ins(ir_list, ddr_play_bwidth=4)
    assert result == ir_list and result is not ir_list
    assert [p.mode for p in (a, c, b, top, in_jump)] == [1, 0, 3, 0, 0]
    assert {p.b_width for p in (a, b, c, top, in_jump)} == {4}
    fresh = IRPlayDDRImm(None, kernel=KERNEL)
    _rules.PlayDDRRule().order_ins([fresh])
    assert fresh.b_width == 2


def test_play_ddr_rule_without_plays_changes_nothing():
    head = IRWaitTrig(kernel=KERNEL)
    block = head.ir_sub = [Fix(1)]
    ir_list = [head]
    rule = _rules.PlayDDRRule()
    assert rule.enable is False
    assert rule.order_ins(ir_list) is ir_list and head.ir_sub is block


def test_closing_rules_append_their_sequence():
    body = [Fix(1), Pre(1)]
    closed = _rules.AddJumpRule().order_ins(body)
    assert closed[:2] == body and len(body) == 2
    assert kinds(closed[2:]) == ["IRJumpImmNormal"] + nops(3)
    jump = closed[2]
    assert isinstance(jump.target, IRNop) and all(jump.target is not ir for ir in closed)
    assert [str(ir) for ir in _rules.AddJumpRule().order_ins([])] == ["jali $0", "nop", "nop", "nop"]
    assert len(_rules.AddJumpRule().order_ins(closed)) == 10
    waiting = _rules.AddWtgRule().order_ins(body)
    assert kinds(waiting[2:]) == ["IRWaitTrig"] + nops(5) and waiting[2].ir_sub == []
    assert all(ir.kernel is None for ir in closed[2:] + waiting[2:])
    assert isinstance(jump, IRJumpImmNormal)
