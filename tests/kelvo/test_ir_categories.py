"""The ten timing categories and the jump-target markers."""
import re

import pytest
np = pytest.importorskip("numpy")

from corvane.kelvo import _ir
from corvane.kelvo._ir import (FakeIR, FixIR, HalfPreIR, IRBase, IRPlaceholder, IRTimingPlaceholder,
                               JumpImmIR, LoadDDRIR, OverlapIR, PreIR, ReconstitutionIR, SimulationIR,
                               UnfixIR)

CATEGORIES = [PreIR, UnfixIR, FixIR, LoadDDRIR, OverlapIR, HalfPreIR, FakeIR, SimulationIR,
              ReconstitutionIR, JumpImmIR]
BASE_FIELDS = ["tag", "real_wait_time", "line", "kernel", "index_map"]


class Kernel:
    def __init__(self, table=None):
        self.instr_target_map = {} if table is None else table
        self.compile_params = {}


@pytest.mark.parametrize("category", CATEGORIES, ids=lambda c: c.__name__)
def test_each_category_alone(category):
    ir = category()
    assert category.__bases__ == (IRBase,)
    assert str(ir) == "" and len(ir) == 0
    expected = 1 if category is HalfPreIR else 0
    assert (ir.overhead, ir.wait_time) == (expected, expected)


@pytest.mark.parametrize("category,fields", [
    (PreIR, {}),
    (UnfixIR, {"ir_sub": [], "irhead": 0}),
    (LoadDDRIR, {"wait_trig": False, "b_width": 2, "mode": 0}),
    (SimulationIR, {"sim_ir_type": SimulationIR.SimIRType.NORMAL}),
    (JumpImmIR, {"target": None, "cmd_idx": 0}),
    (HalfPreIR, {}),
], ids=lambda c: getattr(c, "__name__", ""))
def test_fields_follow_the_base_fields_in_order(category, fields):
    ir = category()
    assert list(vars(ir)) == BASE_FIELDS + list(fields)
    assert {name: vars(ir)[name] for name in fields} == fields


def test_named_parameters_pass_through_and_only_kernel_is_kept():
    kernel = Kernel()
    ir = UnfixIR(kernel=kernel, ir_sub=[1], unknown=2)
    assert ir.kernel is kernel and ir.ir_sub == [] and not hasattr(ir, "unknown")
    assert UnfixIR().ir_sub is not UnfixIR().ir_sub


@pytest.mark.parametrize("category", CATEGORIES, ids=lambda c: c.__name__)
def test_positional_arguments_are_refused(category):
    message = rf"^{category.__name__}\.__init__\(\) takes 1 positional argument but 2 were given$"
    with pytest.raises(TypeError, match=message):
        category(1)


@pytest.mark.parametrize("cls,constructor", [(_ir.IRNop, "PreIR"), (_ir.IRAdd, "ReconstitutionIR"),
                                             (_ir.IRFrameRst, "OverlapIR")], ids=lambda c: getattr(c, "__name__", c))
def test_an_inherited_constructor_names_its_class_when_refusing(cls, constructor):
    with pytest.raises(TypeError, match=rf"^{constructor}\.__init__\(\) takes 1 positional"):
        cls(1)


@pytest.mark.parametrize("category", CATEGORIES, ids=lambda c: c.__name__)
def test_timing_values_are_read_only_except_half_pre_wait(category):
    ir = category()
    with pytest.raises(AttributeError):
        ir.overhead = 5
    if category is not HalfPreIR:
        with pytest.raises(AttributeError):
            ir.wait_time = 5


def test_half_pre_wait_time_assignment_is_stored_but_reads_one():
    ir = HalfPreIR()
    assert not hasattr(ir, "_wait_time")
    ir.wait_time = 9
    assert ir.wait_time == 1 and ir._wait_time == 9
    assert HalfPreIR.WAIT_TIME == 3


def test_fetch_ir_appends_to_the_block():
    head, member = UnfixIR(), FixIR()
    assert head.fetch_ir(member) is None
    assert head.ir_sub == [member]


def test_sim_ir_type_flags():
    flags = SimulationIR.SimIRType
    assert [(name, m.value) for name, m in flags.__members__.items()] == [("NORMAL", 0), ("WAIT", 1), ("BRANCH", 2), ("LOOP", 4),
                                                  ("JUMP", 8), ("IGNORE", 128)]
    assert flags.__qualname__ == "SimulationIR.SimIRType" and flags.__module__ == "corvane.kelvo._ir"
    assert SimulationIR().SimIRType is flags and not hasattr(_ir, "SimIRType")
    assert not SimulationIR().sim_ir_type


def test_duration_and_sim_data():
    ir = SimulationIR()
    assert ir.duration == 0
    for data in (ir.sim_data(), ir.sim_data(1, 2, key=3)):
        assert data.dtype == np.float64 and data.shape == (0,)

    class Long(SimulationIR):
        wait_time = 7.9

    assert Long().duration == 7 and Long().sim_data().tolist() == [0.0] * 7


@pytest.mark.parametrize("kernel,expected", [
    (None, 0),
    (Kernel(), -1),
    (Kernel({"TAG": 12}), 12),
])
def test_jump_target_resolution_runs_on_every_text(kernel, expected):
    ir = JumpImmIR(kernel=kernel)
    target = PreIR()
    target.tag = "TAG"
    ir.target = target
    ir.cmd_idx = 99
    assert str(ir) == "" and ir.cmd_idx == expected


def test_jump_resolution_sees_later_table_entries_and_overrides():
    kernel = Kernel()
    ir = JumpImmIR(kernel=kernel)
    ir.target = PreIR()
    repr(ir)
    assert ir.cmd_idx == -1
    kernel.instr_target_map[ir.target.tag] = 4
    len(ir)
    assert ir.cmd_idx == 4

    class Fixed(JumpImmIR):
        def mapping_target(self):
            self.cmd_idx = 42

    fixed = Fixed()
    str(fixed)
    assert fixed.cmd_idx == 42


def test_placeholder():
    kernel = Kernel()
    marker = IRPlaceholder(kernel=kernel, line=5)
    assert list(vars(marker)) == BASE_FIELDS + ["sim_ir_type", "irhead"]
    assert (str(marker), len(marker), marker.overhead, marker.wait_time, marker.duration) == (" ", 1, 1, 3, 0)
    assert marker.sim_ir_type is SimulationIR.SimIRType.IGNORE and marker.irhead == 0
    assert marker.kernel is kernel and marker.line == 0 and marker.index_map == {}
    assert marker.real_wait_time == 0 and re.fullmatch(r"[0-9a-f]{10}", marker.tag)
    assert IRPlaceholder.__mro__[1:4] == (FakeIR, SimulationIR, IRBase)


@pytest.mark.parametrize("cls", [IRPlaceholder, IRTimingPlaceholder], ids=lambda c: c.__name__)
def test_marker_text_changes_nothing(cls):
    marker = cls()
    marker.index_map = {marker.tag: 4}
    state = dict(vars(marker))
    assert [str(marker), repr(marker)[-4:], len(marker), format(marker, "3")] == [" ", ">:  ", 1, "   "]
    assert vars(marker) == state


def test_timing_placeholder():
    marker = IRTimingPlaceholder()
    assert list(vars(marker)) == BASE_FIELDS + ["ir_sub", "irhead"]
    assert (str(marker), marker.overhead, marker.wait_time, marker.irhead, marker.ir_sub) == (" ", 1, 3, 1, [])
    assert not hasattr(marker, "duration") and not hasattr(marker, "sim_ir_type")
    assert isinstance(marker, UnfixIR) and isinstance(marker, FakeIR)
    assert IRTimingPlaceholder.__mro__[1:4] == (UnfixIR, FakeIR, IRBase)


def test_python_subclass_of_a_category_overrides_the_text():
    class Custom(PreIR):
        def _pack_cmd(self):
            return "nop"

    assert str(Custom()) == "nop" and len(Custom()) == 3
