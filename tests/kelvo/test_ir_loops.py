"""Hardware loops: "lopi" with a count and a target resolved through the kernel's table."""
import pytest

from corvane.kelvo._ir import (IRBase, IRLoop, IRNativeLoop, IRNop, JumpImmIR, OverlapIR, SimulationIR)

from ir_stand_ins import StandInKernel

LOOPS = [IRNativeLoop, IRLoop]
BASE_FIELDS = ["tag", "real_wait_time", "line", "kernel", "index_map"]


@pytest.mark.parametrize("cls,wait_time", [(IRNativeLoop, 7), (IRLoop, 6)], ids=["native", "loop"])
@pytest.mark.needs_numpy
def test_costs_and_fields(cls, wait_time, kernel):
    target = IRNop()
    loop = cls(3, target, kernel=kernel, line=2)
    assert (loop.overhead, loop.wait_time, loop.duration) == (1, wait_time, 0)
    assert loop.sim_ir_type is SimulationIR.SimIRType.LOOP and loop.sim_data().shape == (0,)
    assert list(vars(loop)) == BASE_FIELDS + ["sim_ir_type", "target", "cmd_idx", "count"]
    assert (loop.count, loop.target, loop.cmd_idx, loop.kernel, loop.line) == (3, target, 0, kernel, 0)
    for name in ("overhead", "wait_time", "duration"):
        with pytest.raises(AttributeError):
            setattr(loop, name, 1)


@pytest.mark.parametrize("cls", LOOPS, ids=lambda c: c.__name__)
def test_structure(cls):
    assert cls.__bases__ == (JumpImmIR, OverlapIR, SimulationIR)
    assert cls.__mro__[1:5] == (JumpImmIR, OverlapIR, SimulationIR, IRBase)
    assert cls._check_attr is JumpImmIR._check_attr and "sim_data" not in vars(cls)


@pytest.mark.parametrize("cls", LOOPS, ids=lambda c: c.__name__)
@pytest.mark.parametrize("table,with_kernel,address", [
    ({"T": 12}, False, 0),
    ({}, True, -1),
    ({"T": 12}, True, 12),
])
def test_target_resolution(cls, table, with_kernel, address):
    target = IRNop()
    target.tag = "T"
    loop = cls(3, target, kernel=StandInKernel(table) if with_kernel else None)
    loop.index_map = {"T": 50}  # the object's own table is not used
    assert str(loop) == f"lopi 3 ${address}" and loop.cmd_idx == address


def test_text_follows_the_kernel_table(kernel, translate):
    head = IRNop()
    loop = IRLoop(count=10, target=head, kernel=kernel)
    translate([IRNop(), IRNop(), IRNop(), IRNop(), head, loop], kernel)
    assert str(loop) == "lopi 10 $4"
    kernel.instr_target_map[head.tag] = 1
    assert str(loop) == "lopi 10 $1"


@pytest.mark.parametrize("count,text", [(0, "lopi 0 $0"), (-2, "lopi -2 $0"), ("N", "lopi N $0"),
                                        (2**40, f"lopi {2**40} $0")])
def test_count_is_written_as_given(count, text):
    assert str(IRNativeLoop(count, IRNop())) == text


def test_target_without_tag_fails_with_a_kernel(kernel):
    loop = IRNativeLoop(3, None, kernel=kernel)
    with pytest.raises(AttributeError):
        str(loop)
    loop.kernel = None
    assert str(loop) == "lopi 3 $0"


@pytest.mark.parametrize("call", [
    lambda: IRLoop(3),
    lambda: IRNativeLoop(target=IRNop()),
    lambda: IRLoop(3, IRNop(), 4),
    lambda: IRLoop(3, IRNop(), count=4),
])
def test_argument_errors(call):
    with pytest.raises(TypeError):
        call()
