"""The eleven default rules in their order, run as the pass driver runs them."""
import pytest

np = pytest.importorskip("numpy")

from corvane.kelvo import _rules
from corvane.kelvo._ir import IRCapture, IRDelay, IREnvelope, IRMov, IRPlayImm, IRTrigger, IRWait, IRWaitTrig

from rules_stand_ins import StandInKernel, kinds, nops

DEFAULT_RULES = [_rules.KernelRule, _rules.TrigWitiRule, _rules.SelectJumpTypeRule, _rules.EnvelopeRule,
                 _rules.PreConfigRule, _rules.WitiRule, _rules.WtgAlign, _rules.BranchRule, _rules.PlayDDRRule,
                 _rules.TimingRule, _rules.AddJumpRule]


def run_rules(kernel):
    rules = [rule() for rule in DEFAULT_RULES]
    ir_list = list(kernel.instruction_list)
    for rule in rules:
        ir_list = rule.order_ins(ir_list, **kernel.compile_params, kernel=kernel)
    return ir_list


def test_the_road_of_one_kernel():
    kernel = StandInKernel()
    envelope = IREnvelope(np.zeros(64))
    move = IRMov(1, 5)
    wait = IRWaitTrig(kernel=kernel)
    play = IRPlayImm(0, envelope, 1.0, 0, 0, 0)
    capture = IRCapture([0], 1e-6, 0, 1e-6)
    kernel.instruction_list = [move, envelope, wait, play, capture]
    result = run_rules(kernel)

    assert result[:3] == [envelope, move, wait] and envelope.envelope_slice == slice(0, 64, 1)
    assert kinds(result[3:]) == nops(3) + ["IRJumpImmNormal"] + nops(3)  # the head's own fill, then the close
    assert play.real_wait_time == play.wait_time - capture.overhead
    assert capture.real_wait_time == capture.wait_time
    play_fill = play.real_wait_time - play.overhead
    capture_fill = capture.wait_time - capture.overhead
    assert kinds(wait.ir_sub) == ["IRPlayImm"] + nops(play_fill) + ["IRCapture", "IRDelay"] + nops(3)
    delay = wait.ir_sub[play_fill + 2]
    assert isinstance(delay, IRDelay) and delay.wait_time == capture_fill - 5 and delay.kernel is kernel
    assert all(ir.kernel is kernel for ir in [envelope, move, play, capture])
    assert str(result[-4]) == "jali $0"


def test_a_program_with_triggers_but_no_set_up_keeps_its_start_wait():
    kernel = StandInKernel()
    trigger = IRTrigger("S2")
    wait = IRWaitTrig(kernel=kernel)
    kernel.instruction_list = [wait, trigger]
    result = run_rules(kernel)
    start = result[0]
    assert isinstance(start, IRWait) and start.real_wait_time == 64
    assert kinds(result[:5]) == ["IRWait", "IRDelay"] + nops(3) and result[1].wait_time == 59
    assert result[5] is wait and wait.ir_sub[0] is trigger
