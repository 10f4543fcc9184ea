"""The rule module: its names, the rule interface every class shares and its refusal of non-IR items."""
import pytest

from corvane.kelvo import _rules
from corvane.kelvo._ir import IRMovReassign, IRNop, IRWait, IRWaitTrig

from rules_stand_ins import Fix, Head, Pre, StandInKernel

EXPORTED = ["BaseRule", "BranchRule", "TimingRule", "EnvelopeRule", "AddJumpRule", "WitiRule",
            "HalfPreTimingRule", "ReTagRule", "PreConfigRule", "WtgAlign", "PlayDDRRule", "SelectJumpTypeRule",
            "TrigWitiRule", "AddWtgRule", "KernelRule"]
UNEXPORTED = ["JumpRule", "LoopRule", "TrigRule"]
ALL_RULES = [getattr(_rules, name) for name in EXPORTED + UNEXPORTED]


def test_export_list_and_the_unexported_rules():
    assert _rules.__all__ == EXPORTED
    namespace = {}
    exec("from corvane.kelvo._rules import *", namespace)
    for name in UNEXPORTED + ["acq_olp_index", "order_unfxir", "order_process", "calculate_real_wait_time",
                              "set_kernel"]:
        assert name not in namespace
        assert hasattr(_rules, name)
    # The IR names are names of the rule module too.
    assert _rules.IRNop is IRNop and _rules.UnfixIR.__module__ == "corvane.kelvo._ir"


@pytest.mark.parametrize("rule", ALL_RULES, ids=lambda rule: rule.__name__)
def test_every_rule_has_the_one_base_and_an_empty_ir_list(rule):
    assert rule.__bases__ == ((object,) if rule is _rules.BaseRule else (_rules.BaseRule,))
    instance = rule()
    assert instance.ir_list == [] and instance.ir_list is not rule().ir_list
    with pytest.raises(TypeError):
        rule(1)


def test_base_rule_returns_a_new_list_of_the_same_objects():
    items = [Fix(1), Pre(1), IRNop()]
    result = _rules.BaseRule().order_ins(items, kernel=None, anything=3)
    assert result == items and result is not items
    assert all(a is b for a, b in zip(result, items))
    result.append(IRNop())
    assert len(items) == 3
    assert _rules.BaseRule().order_ins(ir_list=[]) == []
    with pytest.raises(TypeError):
        _rules.BaseRule().order_ins(tuple(items))
    with pytest.raises(TypeError):
        _rules.BaseRule().order_ins()


@pytest.mark.parametrize("rule", ALL_RULES, ids=lambda rule: rule.__name__)
def test_every_rule_runs_with_no_options_and_ignores_unknown_ones(rule):
    kernel = StandInKernel()

    def program():
        head = IRWaitTrig(kernel=kernel)
        return [Pre(2, 1, kernel=kernel), IRMovReassign(1, 5, kernel=kernel), head, Fix(8, 2, kernel=kernel)]

    plain = rule().order_ins(program())
    assert isinstance(plain, list)
    assert isinstance(rule().order_ins(program(), colour="blue", kernel=kernel, **kernel.compile_params), list)


# The rules that look at the items refuse one that is no IR instruction
# instead of passing it on or dropping it.
EXAMINING = [rule for rule in ALL_RULES if rule not in (_rules.BaseRule, _rules.JumpRule, _rules.AddJumpRule,
                                                         _rules.AddWtgRule)]


@pytest.mark.parametrize("rule", EXAMINING, ids=lambda rule: rule.__name__)
def test_an_item_that_is_no_ir_instruction_is_named(rule):
    stray = "S2"
    head = Head(4, 4, irhead=1, kernel=StandInKernel())
    head.ir_sub = [stray] if rule is _rules.LoopRule else []
    ir_list = [IRWait(0, kernel=StandInKernel()), head, stray]
    with pytest.raises(TypeError, match="'S2'.*not an IR instruction"):
        rule().order_ins(ir_list)


def test_module_functions_refuse_what_is_not_a_list():
    for call in (lambda: _rules.acq_olp_index((Fix(1),)), lambda: _rules.order_process((Fix(1),)),
                 lambda: _rules.calculate_real_wait_time(1, (Fix(1), Fix(2))),
                 lambda: _rules.calculate_real_wait_time("1", [Fix(1), Fix(2)]),
                 lambda: _rules.order_unfxir(0, (Head(),)), lambda: _rules.TimingRule().order_ins((Fix(1),))):
        with pytest.raises(TypeError):
            call()
    with pytest.raises(IndexError):
        _rules.calculate_real_wait_time(0, [Fix(1), Fix(2)])
