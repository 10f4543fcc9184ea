"""Register moves, feedback reads, event registers and the no-operation."""
import pytest

from corvane.kelvo import _ir
from corvane.kelvo._ir import (IRBase, IRClearEvent, IRJmov, IRLoadEvent, IRMov, IRMovReassign, IRNlw, IRNop,
                               IRNsw, OverlapIR, PreIR)

BASE_FIELDS = ["tag", "real_wait_time", "line", "kernel", "index_map"]
CLASSES = [IRNop, IRMov, IRMovReassign, IRNsw, IRNlw, IRJmov, IRLoadEvent, IRClearEvent]


@pytest.mark.parametrize("make,text,overhead,wait_time,fields", [
    (lambda: IRNop(), "nop", 1, 1, {}),
    (lambda: IRMov(3, 100), "movi %A3 100", 1, 1, {"idx": 3, "reg_value": 100}),
    (lambda: IRMovReassign(3, 100), "movi %A3 100", 1, 1, {"idx": 3, "reg_value": 100}),
    (lambda: IRMov(0, 0), "movi %A0 0", 1, 1, {"idx": 0, "reg_value": 0}),
    (lambda: IRMov(1, "0x1F"), "movi %A1 0x1F", 1, 1, {"idx": 1, "reg_value": "0x1F"}),
    (lambda: IRMov(2, -5), "movi %A2 -5", 1, 1, {"idx": 2, "reg_value": -5}),
    (lambda: IRMov(2, None), "movi %A2 None", 1, 1, {"idx": 2, "reg_value": None}),
    (lambda: IRMovReassign(4, 2**70), f"movi %A4 {2**70}", 1, 1, {"idx": 4, "reg_value": 2**70}),
    (lambda: IRNsw(12), "nsw %A12", 1, 2, {"idx": 12}),
    (lambda: IRNlw(2), "nlw %A2", 1, 3, {"idx": 0, "feedback_rd_chnl": 2}),
    (lambda: IRJmov(1), "jmov %A1", 1, 3, {"idx": 1}),
    (lambda: IRLoadEvent(4), "elw %A4", 1, 1, {"reg_idx": 4}),
    (lambda: IRClearEvent("EV0|EV3"), "eclr EV0|EV3", 1, 1, {"event_str": "EV0|EV3"}),
    (lambda: IRClearEvent(""), "eclr ", 1, 1, {"event_str": ""}),
])
def test_text_costs_and_fields(make, text, overhead, wait_time, fields):
    ir = make()
    assert str(ir) == text and len(ir) == len(text) and repr(ir) == f"<{type(ir).__name__}: {ir.tag}>: {text}"
    assert (ir.overhead, ir.wait_time) == (overhead, wait_time)
    assert list(vars(ir)) == BASE_FIELDS + list(fields)
    assert {name: getattr(ir, name) for name in fields} == fields
    assert (ir.kernel, ir.line, ir.real_wait_time) == (None, 0, 0)
    assert not hasattr(ir, "duration")


def test_operands_are_kept_by_identity():
    value = "0xABCD"
    assert IRMov(1, value).reg_value is value


@pytest.mark.parametrize("cls,base", [(IRNop, PreIR), (IRMov, PreIR)] +
                         [(cls, OverlapIR) for cls in CLASSES[2:]], ids=lambda c: c.__name__)
def test_category(cls, base):
    assert cls.__bases__ == (base,) and cls.__mro__[1:3] == (base, IRBase)
    assert cls.__module__ == "corvane.kelvo._ir" and cls.__name__ in _ir.__all__


def test_moves_define_their_own_text_operations_and_nop_its_category_constructor():
    for cls in (IRMov, IRMovReassign):
        assert {"__init__", "__str__", "_check_attr"} <= set(vars(cls))
    assert "__init__" not in vars(IRNop) and IRNop.__init__ is PreIR.__init__
    assert "_check_attr" not in vars(IRNsw)


def test_named_parameters_go_up_the_chain_and_only_kernel_is_kept(kernel):
    ir = IRMov(register_idx=3, value=7, kernel=kernel, line=9, other=1)
    assert (ir.idx, ir.reg_value, ir.kernel, ir.line) == (3, 7, kernel, 0)
    assert not hasattr(ir, "other")
    assert IRNop(kernel=kernel).kernel is kernel
    assert IRClearEvent(event_str="EV1", kernel=kernel).kernel is kernel


def test_nlw_set_idx_changes_the_index_never_the_text():
    ir = IRNlw(2)
    assert ir.set_idx(5) is None
    assert ir.idx == 5 and str(ir) == "nlw %A2"
    ir.set_idx(register_idx=7)
    assert ir.idx == 7
    with pytest.raises(TypeError):
        ir.set_idx()


@pytest.mark.parametrize("call", [
    lambda: IRNop(1),
    lambda: IRMov(1),
    lambda: IRMov(1, 2, 3),
    lambda: IRMov(1, register_idx=1, value=2),
    lambda: IRMovReassign(value=2),
    lambda: IRNsw(),
    lambda: IRNlw(1, 2),
    lambda: IRJmov(),
    lambda: IRLoadEvent(register_idx=1),
    lambda: IRClearEvent(),
])
def test_argument_errors(call):
    with pytest.raises(TypeError):
        call()


def test_missing_parameter_is_named():
    with pytest.raises(TypeError, match=r"IRMov.__init__\(\) missing 1 required positional argument: 'value'"):
        IRMov(1)


@pytest.mark.parametrize("cls", CLASSES, ids=lambda c: c.__name__)
def test_costs_are_read_only(cls):
    ir = cls(*([1, 2] if cls in (IRMov, IRMovReassign) else [] if cls is IRNop else [1]))
    for name in ("overhead", "wait_time"):
        with pytest.raises(AttributeError):
            setattr(ir, name, 9)


def test_text_is_made_afresh_and_resolution_changes_nothing():
    ir = IRMovReassign(1, 2)
    assert str(ir) == str(ir) == "movi %A1 2"
    ir.reg_value = 3
    assert str(ir) == "movi %A1 3"
    assert ir._check_attr() is None and ir._pack_cmd() == "movi %A1 3"


def test_python_subclass_overrides_are_used():
    class Annotated(IRNop):
        def _pack_cmd(self):
            return "nop  # pad"

    class Checked(IRMov):
        def _check_attr(self):
            self.reg_value += 1

    assert str(Annotated()) == "nop  # pad"
    checked = Checked(0, 1)
    assert str(checked) == "movi %A0 2" and str(checked) == "movi %A0 3"


def test_operand_texts_survive_unchanged_even_with_lone_surrogates():
    from corvane.kelvo._ir import IRClearEvent
    ir = IRClearEvent("ev\ud800\u00e9")
    assert str(ir) == "eclr ev\ud800\u00e9" and len(ir) == 9
    assert repr(ir).endswith(">: eclr ev\ud800\u00e9")
