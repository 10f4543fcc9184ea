"""Immediate and event jumps: literal addresses, target lookup and marker lookup."""
from decimal import Decimal
from fractions import Fraction

import pytest

from corvane.kelvo import _ir
from corvane.kelvo._ir import (FixIR, IRBase, IRCaseEndJump, IRJumpEvent, IRJumpImmediate, IRJumpImmNormal,
                               IRJumpInside, IRNop, IRPlaceholder, JumpImmIR, OverlapIR, SimulationIR, UnfixIR)

from ir_stand_ins import StandInKernel

IRJumpImmTiming = _ir.IRJumpImmTiming
BASE_FIELDS = ["tag", "real_wait_time", "line", "kernel", "index_map"]


def target_jumps(target, **kwargs):
    """One of each class that resolves its target through the kernel's table."""
    return [IRJumpImmTiming(target, **kwargs), IRJumpImmNormal(target, **kwargs),
            IRJumpEvent(3, "EV2", target, 99, **kwargs)]


def expected_text(jump, address):
    if isinstance(jump, IRJumpEvent):
        return f"beqi %A3 EV2 ${address}"
    return f"jali ${address}"


@pytest.mark.parametrize("cls,bases,overhead,wait_time", [
    (IRJumpImmediate, (UnfixIR,), 4, 10),
    (IRJumpImmTiming, (JumpImmIR, UnfixIR), 4, 10),
    (IRJumpInside, (OverlapIR,), 1, 4),
    (IRJumpEvent, (JumpImmIR, FixIR), 1, 5),
    (IRJumpImmNormal, (JumpImmIR, FixIR, SimulationIR), 1, 5),
    (IRCaseEndJump, (UnfixIR, JumpImmIR), 3, 3),
], ids=lambda c: getattr(c, "__name__", None))
def test_bases_and_costs(cls, bases, overhead, wait_time):
    assert cls.__bases__ == bases and cls.__mro__[1:len(bases) + 2] == bases + (IRBase,)
    ir = {IRJumpImmediate: lambda: cls(0), IRJumpInside: lambda: cls(),
          IRJumpEvent: lambda: cls(0, "", IRNop())}.get(cls, lambda: cls(IRPlaceholder()))()
    assert (ir.overhead, ir.wait_time) == (overhead, wait_time)
    for name in ("overhead", "wait_time"):
        with pytest.raises(AttributeError):
            setattr(ir, name, 0)


@pytest.mark.parametrize("make,fields", [
    (lambda t: IRJumpImmediate(12), {"ir_sub": [], "irhead": 0, "idx": 12}),
    (lambda t: IRJumpImmTiming(t), {"ir_sub": [], "irhead": 0, "target": "T", "cmd_idx": 0}),
    (lambda t: IRJumpInside(t), {"irhead": 1, "jumpaddr": 0, "placeholder": "T"}),
    (lambda t: IRJumpEvent(3, "EV2", t, 99),
     {"target": "T", "cmd_idx": 0, "idx": 3, "irhead": 1, "jumpaddr": 99, "event_str": "EV2"}),
    (lambda t: IRJumpImmNormal(t), {"sim_ir_type": SimulationIR.SimIRType.JUMP, "target": "T", "cmd_idx": 0}),
    (lambda t: IRCaseEndJump(t), {"target": None, "cmd_idx": 0, "ir_sub": [], "irhead": 0, "placeholder": "T"}),
])
def test_fields_in_the_order_set(make, fields):
    marker = IRPlaceholder()
    ir = make(marker)
    expected = {name: (marker if value == "T" else value) for name, value in fields.items()}
    assert list(vars(ir)) == BASE_FIELDS + list(fields)
    assert {name: getattr(ir, name) for name in fields} == expected


# ---- Literal address ------------------------------------------------------------

@pytest.mark.parametrize("given,stored", [
    (12, 12), (0, 0), (-3, -3), (2**40, 2**40), (12.9, 12), (-12.9, -12), (Fraction(25, 2), 12), (Decimal("7.8"), 7),
])
def test_immediate_address(given, stored):
    ir = IRJumpImmediate(given)
    assert ir.idx == stored and type(ir.idx) is int and str(ir) == f"jali ${stored}"
    assert IRJumpImmediate(idx=given).idx == stored


@pytest.mark.parametrize("call,error", [
    (lambda: IRJumpImmediate("12"), TypeError),
    (lambda: IRJumpImmediate(None), TypeError),
    (lambda: IRJumpImmediate(b"1"), TypeError),
    (lambda: IRJumpImmediate(12, kernel=StandInKernel()), TypeError),
    (lambda: IRJumpImmediate(), TypeError),
    (lambda: IRJumpImmediate(1, 2), TypeError),
    (lambda: IRJumpImmediate(float("nan")), ValueError),
    (lambda: IRJumpImmediate(float("inf")), OverflowError),
])
def test_immediate_refuses(call, error):
    with pytest.raises(error):
        call()


def test_immediate_has_no_kernel_and_ignores_tables():
    ir = IRJumpImmediate(5)
    ir.index_map[ir.tag] = 9
    assert ir.kernel is None and str(ir) == "jali $5"


# ---- Target lookup through the kernel's instr_target_map --------------------

@pytest.mark.parametrize("table,with_kernel,address", [
    ({}, False, 0),
    ({"T": 7}, False, 0),  # without a kernel nothing is read
    ({}, True, -1),
    ({"other": 3}, True, -1),
    ({"T": 7}, True, 7),
    ({"T": 0}, True, 0),
])
def test_target_lookup(table, with_kernel, address):
    target = IRNop()
    target.tag = "T"
    kernel = StandInKernel(dict(table)) if with_kernel else None
    for jump in target_jumps(target, kernel=kernel):
        jump.index_map["T"] = 55  # the object's own table is never used
        assert str(jump) == expected_text(jump, address) and jump.cmd_idx == address


def test_target_lookup_follows_the_kernel_table(kernel, translate):
    target = IRNop()
    jumps = target_jumps(target, kernel=kernel)
    assert [str(j) for j in jumps] == [expected_text(j, -1) for j in jumps]
    translate([IRNop(), IRNop(), target] + jumps, kernel)
    assert [str(j) for j in jumps] == [expected_text(j, 2) for j in jumps]
    kernel.instr_target_map[target.tag] = 40
    assert [repr(j).split(">: ")[1] for j in jumps] == [expected_text(j, 40) for j in jumps]


@pytest.mark.parametrize("target", [None, 5], ids=["none", "int"])
def test_target_without_tag_fails_with_a_kernel(target, kernel):
    for jump in target_jumps(target, kernel=kernel):
        jump.cmd_idx = 3
        with pytest.raises(AttributeError):
            str(jump)
        assert jump.cmd_idx == 3
        jump.kernel = None
        assert str(jump) == expected_text(jump, 0)


def test_event_jump_writes_the_event_unchanged_and_never_jumpaddr(kernel):
    target = IRNop()
    kernel.instr_target_map[target.tag] = 6
    ir = IRJumpEvent(register_idx=3, event_str="EV0 & ~EV5", target=target, jumpaddr=99, kernel=kernel)
    assert str(ir) == "beqi %A3 EV0 & ~EV5 $6" and ir.jumpaddr == 99
    assert IRJumpEvent(1, 2, target).jumpaddr == 0


def test_closing_jump_of_a_program(translate):
    target = IRNop()
    closing = IRJumpImmNormal(target)
    translate([target, closing])
    assert str(closing) == "jali $0" and closing.kernel is None


@pytest.mark.needs_numpy
def test_normal_jump_is_simulated_with_duration_zero():
    ir = IRJumpImmNormal(IRNop())
    assert (ir.duration, ir.wait_time, ir.sim_ir_type) == (0, 5, SimulationIR.SimIRType.JUMP)
    assert ir.sim_data().shape == (0,)
    with pytest.raises(AttributeError):
        ir.duration = 5


def test_target_lookup_classes_take_the_category_resolution():
    for cls in (IRJumpImmTiming, IRJumpEvent, IRJumpImmNormal):
        assert "_check_attr" not in vars(cls) and cls._check_attr is JumpImmIR._check_attr
    assert "IRJumpImmTiming" not in _ir.__all__


# ---- Marker lookup through the object's index_map ---------------------------

class DerivedMarker(IRPlaceholder):
    pass


class RegisteredMarker:
    tag = "R"


IRPlaceholder.register(RegisteredMarker)


def marker(tag):
    m = IRPlaceholder()
    m.tag = tag
    return m


def instruction(tag):
    ir = IRNop()
    ir.tag = tag
    return ir


@pytest.mark.parametrize("placeholder,table,address", [
    (None, {"M": 7}, 0),
    (marker("M"), {}, 0),
    (marker("M"), {"M": 7}, 7),
    (instruction("M"), {"M": 7}, 0),  # not a marker: never looked up
    (DerivedMarker(), None, 8),
    (RegisteredMarker(), {"R": 9}, 9),
], ids=["none", "unmapped", "mapped", "not-a-marker", "derived", "registered"])
def test_inside_jump(placeholder, table, address):
    ir = IRJumpInside(placeholder)
    if table is None:
        table = {placeholder.tag: 8}
    assert ir.placeholder is (0 if placeholder is None else placeholder)
    ir.index_map = table
    assert str(ir) == f"jali ${address}" and ir.jumpaddr == address


def test_inside_jump_without_argument_and_set_later(translate):
    ir = IRJumpInside()
    assert ir.placeholder == 0 and str(ir) == "jali $0"
    end = IRPlaceholder()
    ir.placeholder = end
    assert str(ir) == "jali $0"  # before translation
    translate([ir, IRNop(), end, IRNop()])
    assert str(ir) == "jali $2"


@pytest.mark.parametrize("table,text", [
    ({}, "jali $None"),
    ({"M": 4}, "jali $4"),
    ({"X": 4}, "jali $None"),
])
def test_case_end_jump(table, text, kernel):
    ir = IRCaseEndJump(placeholder=marker("M"), kernel=kernel)
    kernel.instr_target_map["M"] = 99  # the JumpImmIR lookup does not run
    assert not hasattr(ir, "jumpaddr")
    ir.index_map = table
    assert str(ir) == text and ir.cmd_idx == 0


def test_case_end_jump_uses_any_tag_and_needs_one():
    ir = IRCaseEndJump(instruction("M"))
    ir.index_map = {"M": 3}
    assert str(ir) == "jali $3"
    ir.placeholder = None
    with pytest.raises(AttributeError):
        str(ir)


def test_markers_sharing_a_tag_give_the_same_address(translate):
    first, second = IRPlaceholder(), IRPlaceholder()
    second.tag = first.tag
    jumps = [IRJumpInside(first), IRCaseEndJump(second)]
    translate(jumps + [IRNop(), first, IRNop()])
    assert [str(j) for j in jumps] == ["jali $3", "jali $3"]


@pytest.mark.parametrize("call", [
    lambda: IRJumpImmTiming(),
    lambda: IRJumpImmNormal(),
    lambda: IRJumpImmNormal(IRNop(), IRNop()),
    lambda: IRJumpInside(IRPlaceholder(), 1),
    lambda: IRCaseEndJump(),
    lambda: IRJumpEvent(1, "EV0"),
    lambda: IRJumpEvent(1, "EV0", IRNop(), 0, 5),
])
def test_argument_errors(call):
    with pytest.raises(TypeError):
        call()


def test_named_parameters_reach_the_base(kernel):
    for ir in target_jumps(IRNop(), kernel=kernel, line=3) + [IRJumpInside(kernel=kernel),
                                                               IRCaseEndJump(IRPlaceholder(), kernel=kernel)]:
        assert ir.kernel is kernel and ir.line == 0


# ---- Replaced operations still take effect ---------------------------------------

def test_a_replaced_base_constructor_is_used_after_earlier_constructions(monkeypatch):
    original = UnfixIR.__init__
    IRJumpImmTiming(IRNop())  # the chain has run natively before
    calls = []

    def recording_init(self, **kwargs):
        calls.append(sorted(kwargs))
        original(self, **kwargs)

    monkeypatch.setattr(UnfixIR, "__init__", recording_init)
    jump = IRJumpImmTiming(IRNop(), extra=1)
    assert calls == [["extra"]] and jump.ir_sub == [] and list(vars(jump))[:5] == BASE_FIELDS
    monkeypatch.undo()
    IRJumpImmTiming(IRNop())
    assert len(calls) == 1


def test_a_replaced_abc_instance_hook_is_asked(monkeypatch):
    import abc

    class Tagged:
        tag = "M"

    jump = IRJumpInside(Tagged())
    jump.index_map = {"M": 6}
    assert str(jump) == "jali $0"
    monkeypatch.setattr(abc.ABCMeta, "__instancecheck__", lambda cls, instance: True)
    assert str(jump) == "jali $6"
    monkeypatch.undo()
    assert str(jump) == "jali $0"


def test_control_classes_are_created_in_catalogue_order():
    catalogue = ["IRNop", "IRJumpImmediate", "IRJumpImmTiming", "IRTimingPlaceholder", "IRJumpConditional",
                 "IRJumpConditionalNeq", "IRJumpConditionalLt", "IRJumpConditionalGt", "IRJumpConditionalLte",
                 "IRJumpConditionalGte", "IRJumpInside", "IRAdd", "IRMov", "IRMovReassign", "IRNsw", "IRNlw",
                 "IRJmov", "IRLoadEvent", "IRClearEvent", "IRJumpEvent", "IRNativeLoop", "IRLoop", "IRPlaceholder",
                 "IRJumpImmNormal", "IRADDIM", "IRADD", "IRSHBase", "IRSHLI", "IRSHRI", "IRSHR", "IRSHL",
                 "IRMatchHeader", "IRMatch", "IRCaseEndJump"]
    names = [name for name in vars(_ir) if name in catalogue]
    assert names == catalogue
