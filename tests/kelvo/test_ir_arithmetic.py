"""Register arithmetic and shifts."""
import re

import pytest
np = pytest.importorskip("numpy")

from corvane.kelvo import _ir
from corvane.kelvo._ir import (HalfPreIR, IRADD, IRADDIM, IRAdd, IRBase, IRSHBase, IRSHL, IRSHLI, IRSHR, IRSHRI,
                               OverlapIR, ReconstitutionIR, SimulationIR)

WAIT = SimulationIR.SimIRType.WAIT
BASE_FIELDS = ["tag", "real_wait_time", "line", "kernel", "index_map"]
INSTRUCTIONS = [IRADD, IRADDIM, IRSHL, IRSHR, IRSHLI, IRSHRI]


@pytest.mark.parametrize("make,text,fields", [
    (lambda: IRADD(0, 1, 2), "add %A0 %A1 %A2", {"sim_ir_type": WAIT, "a": 0, "b": 1, "c": 2, "irhead": 1}),
    (lambda: IRADDIM(3, 1, 7), "addi %A3 %A1 7", {"sim_ir_type": WAIT, "imm": 7, "a": 3, "b": 1, "irhead": 1}),
    (lambda: IRADDIM(3, 1, value=7), "addi %A3 %A1 7", {"sim_ir_type": WAIT, "imm": 7, "a": 3, "b": 1, "irhead": 1}),
    (lambda: IRADDIM(register_idx=2, target=5, value=0), "addi %A2 %A5 0",
     {"sim_ir_type": WAIT, "imm": 0, "a": 2, "b": 5, "irhead": 1}),
    (lambda: IRADDIM(1, 1, -4), "addi %A1 %A1 -4", {"sim_ir_type": WAIT, "imm": -4, "a": 1, "b": 1, "irhead": 1}),
    (lambda: IRSHL(7, 8, 9), "sll %A7 %A8 %A9", {"sim_ir_type": WAIT, "irhead": 1, "a": 7, "b": 8, "c": 9}),
    (lambda: IRSHR(4, 5, 6), "srl %A4 %A5 %A6", {"sim_ir_type": WAIT, "irhead": 1, "a": 4, "b": 5, "c": 6}),
    (lambda: IRSHLI(2, 2, 4), "slli %A2 %A2 4", {"sim_ir_type": WAIT, "irhead": 1, "a": 2, "b": 2, "i": 4}),
    (lambda: IRSHRI(a=10, b=11, i=31), "srli %A10 %A11 31",
     {"sim_ir_type": WAIT, "irhead": 1, "a": 10, "b": 11, "i": 31}),
    (lambda: IRADDIM(0, 1, "0x10"), "addi %A0 %A1 0x10",
     {"sim_ir_type": WAIT, "imm": "0x10", "a": 0, "b": 1, "irhead": 1}),
])
def test_text_and_fields_in_order(make, text, fields):
    ir = make()
    assert str(ir) == text and ir._pack_cmd() == text
    assert list(vars(ir)) == BASE_FIELDS + list(fields)
    assert {name: getattr(ir, name) for name in fields} == fields


@pytest.mark.parametrize("cls", INSTRUCTIONS, ids=lambda c: c.__name__)
def test_fixed_timing_with_or_without_kernel(cls, kernel):
    for ir in (cls(1, 2, 3), cls(1, 2, 3, kernel=kernel)):
        assert (ir.overhead, ir.wait_time, ir.duration) == (1, 5, 0)
        assert ir.sim_ir_type is WAIT and ir.irhead == 1
        data = ir.sim_data()
        assert data.dtype == np.float64 and data.shape == (0,)
    assert ir.kernel is kernel and ir.line == 0 and ir.index_map == {}
    assert re.fullmatch(r"[0-9a-f]{10}", ir.tag)


@pytest.mark.parametrize("cls", INSTRUCTIONS, ids=lambda c: c.__name__)
def test_timing_values_are_read_only(cls):
    ir = cls(1, 2, 3)
    for name in ("overhead", "wait_time", "duration"):
        with pytest.raises(AttributeError):
            setattr(ir, name, 9)
    assert (ir.overhead, ir.wait_time, ir.duration) == (1, 5, 0)
    assert not hasattr(ir, "_wait_time")


def test_named_kernel_changes_neither_the_immediate_nor_the_text(kernel):
    ir = IRADDIM(3, 1, value=7, kernel=kernel, line=4)
    assert (ir.imm, str(ir), ir.kernel, ir.line) == (7, "addi %A3 %A1 7", kernel, 0)


@pytest.mark.parametrize("cls", INSTRUCTIONS + [IRSHBase], ids=lambda c: c.__name__)
def test_categories_and_resolution_order(cls):
    categories = (HalfPreIR, OverlapIR, SimulationIR, IRBase)
    expected = categories if cls in (IRADD, IRADDIM, IRSHBase) else (IRSHBase,) + categories
    assert cls.__mro__[1:1 + len(expected)] == expected
    assert {"_check_attr", "sim_data"}.isdisjoint(vars(cls))


def test_shift_base_keeps_what_its_categories_give():
    ir = IRSHBase()
    assert (str(ir), len(ir), ir.overhead, ir.wait_time, ir.duration) == ("", 0, 1, 1, 1)
    assert ir.sim_ir_type is WAIT and ir.irhead == 1
    assert list(vars(ir)) == BASE_FIELDS + ["sim_ir_type", "irhead"]
    ir.wait_time = 9  # the HalfPreIR setter: stored, not read back
    assert ir._wait_time == 9 and ir.wait_time == 1 and ir.duration == 1
    assert set(vars(IRSHBase)) & {"overhead", "wait_time", "_pack_cmd", "duration"} == set()


def test_shift_base_is_not_exported_but_importable():
    assert "IRSHBase" not in _ir.__all__ and _ir.IRSHBase is IRSHBase
    assert isinstance(IRSHLI(1, 2, 3), IRSHBase)


def test_reconstitution_add():
    ir = IRAdd()
    assert IRAdd.__bases__ == (ReconstitutionIR,) and "__init__" not in vars(IRAdd)
    assert (str(ir), len(ir), ir.overhead, ir.wait_time) == ("", 0, 2, 2)
    assert list(vars(ir)) == BASE_FIELDS
    assert not hasattr(ir, "duration") and not hasattr(ir, "sim_ir_type")
    with pytest.raises(TypeError):
        IRAdd(1)


@pytest.mark.parametrize("call", [
    lambda: IRADD(1, 2),
    lambda: IRADD(1, 2, 3, 4),
    lambda: IRADDIM(1, 2),
    lambda: IRADDIM(1, 2, 3, value=4),
    lambda: IRSHLI(1, 2, c=3),
    lambda: IRSHL(1, 2, i=3),
    lambda: IRSHBase(1),
])
def test_argument_errors(call):
    with pytest.raises(TypeError):
        call()
