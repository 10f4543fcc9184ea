"""The optimizer interface, the jump optimizer and the amplitude optimizer."""
import pytest
np = pytest.importorskip("numpy")

from corvane.kelvo import _ir, _optimizations
from corvane.kelvo._ir import IREnvelope, IRJumpConditional, IRNop, IRPlayContinue, IRPlayImm, IRPlaycImm
from corvane.kelvo._optimizations import (BaseOptimizer, JumpImmOptimizer, LoopOptimizer, PlayDDROptimizer,
                                          PlyiAmpOptimizer)
from passes_stand_ins import block

LIST_ONLY = [BaseOptimizer, JumpImmOptimizer, PlyiAmpOptimizer, LoopOptimizer]


def play(cls=IRPlayImm, amp=None):
    ir = cls(0, IREnvelope(np.zeros(4)), 0.5, 0, 1e8, 0)
    if amp is not None:
        ir.amp = amp
    return ir


def test_module_surface():
    assert _optimizations.__all__ == ["BaseOptimizer", "JumpImmOptimizer", "PlyiAmpOptimizer", "PlayDDROptimizer",
                                      "LoopOptimizer"]
    for cls in (JumpImmOptimizer, PlyiAmpOptimizer, PlayDDROptimizer, LoopOptimizer):
        assert cls.__bases__ == (BaseOptimizer,)
    assert all(getattr(_optimizations, name) is getattr(_ir, name) for name in _ir.__all__)


def test_base_optimizers_keep_the_program():
    ir_list = [IRNop(), IRNop()]
    result = ir_list
    for optimizer in (BaseOptimizer(), BaseOptimizer()):
        result = optimizer.optimize_ir(result)
    assert result is ir_list


@pytest.mark.parametrize("cls", LIST_ONLY)
@pytest.mark.parametrize("argument", [(IRNop(),), None, type("Derived", (list,), {})()])
def test_anything_but_a_list_is_refused(cls, argument):
    with pytest.raises(TypeError, match="ir_list"):
        cls().optimize_ir(argument)


@pytest.mark.parametrize("cls", LIST_ONLY)
def test_no_further_keywords(cls):
    with pytest.raises(TypeError):
        cls().optimize_ir([], kernel=None)
    assert cls().optimize_ir(ir_list=[IRNop()]) is not None


def test_jump_optimizer_returns_a_shallow_copy():
    items = [IRNop(), IRJumpConditional(0, 1, 0)]
    ir_list = list(items)
    result = JumpImmOptimizer().optimize_ir(ir_list)
    assert result == items and result is not ir_list
    result.pop()
    assert ir_list == items
    empty = []
    assert JumpImmOptimizer().optimize_ir(empty) == [] and JumpImmOptimizer().optimize_ir(empty) is not empty


@pytest.mark.parametrize("amp,rounded", [(2.5, 2), (3.5, 4), (-2.5, -2), (2.6, 3), (7, 7), (np.float64(0.5), 0)])
def test_amplitudes_round_half_to_even(amp, rounded):
    ir = play(amp=amp)
    ir_list = [ir]
    assert PlyiAmpOptimizer().optimize_ir(ir_list) is ir_list
    assert ir.amp == rounded and type(ir.amp) is int


def test_amplitude_rounding_reaches_one_block_level_and_only_plyi():
    member, deep = play(amp=1.5), play(amp=1.5)
    others = [play(IRPlayContinue, 1.5), play(IRPlaycImm, 1.5)]
    inner = block(None, deep)
    ir_list = [block(IRJumpConditional(0, 1, 0), member, inner)] + others
    PlyiAmpOptimizer().optimize_ir(ir_list)
    assert (member.amp, deep.amp) == (2, 1.5)
    assert [ir.amp for ir in others] == [1.5, 1.5]


class _MyPlay(IRPlayImm):
    pass


class _ClaimedPlay:
    """Not derived from IRPlayImm: an instance once it is registered with it."""
    amp = 2.5


def test_amplitude_rounding_answers_for_subclasses_and_registrations_as_isinstance_does():
    mine, claimed = play(_MyPlay, 1.5), _ClaimedPlay()
    PlyiAmpOptimizer().optimize_ir([mine, claimed])
    assert (mine.amp, claimed.amp) == (2, 2.5)
    IRPlayImm.register(_ClaimedPlay)  # after the class has been met once
    PlyiAmpOptimizer().optimize_ir([claimed])
    assert claimed.amp == 2


def test_an_amplitude_that_cannot_be_rounded_propagates():
    first, bad = play(amp=0.5), play(amp=float("nan"))
    with pytest.raises(ValueError):
        PlyiAmpOptimizer().optimize_ir([first, bad])
    assert first.amp == 0
