"""The loop optimizer: four IRNop objects between adjacent hardware loops, at every depth."""
import pytest

from corvane.kelvo._ir import IRJumpConditional, IRLoop, IRNativeLoop, IRNop, IRPlaceholder
from corvane.kelvo._optimizations import LoopOptimizer
from passes_stand_ins import block


def loop(cls=IRLoop):
    return cls(3, IRNop())


def shape(ir_list):
    return ["N" if type(ir) is IRNop else "L" if isinstance(ir, (IRLoop, IRNativeLoop)) else "x" for ir in ir_list]


@pytest.mark.parametrize("make,expected", [
    (lambda: [loop(), loop()], "LNNNNL"),
    (lambda: [loop(IRNativeLoop), loop()], "LNNNNL"),
    (lambda: [loop(), loop(IRNativeLoop)], "LNNNNL"),
    (lambda: [loop(), loop(), loop()], "LNNNNLNNNNL"),
    (lambda: [loop(), IRPlaceholder(), loop()], "LxL"),
    (lambda: [loop(), IRNop(), loop(), loop()], "LNLNNNNL"),
    (lambda: [loop()], "L"),
])
def test_adjacent_loops(make, expected):
    ir_list = make()
    before = list(ir_list)
    result = LoopOptimizer().optimize_ir(ir_list)
    assert "".join(shape(result)) == expected
    assert [ir for ir in result if ir in before] == before and ir_list == before
    inserted = [ir for ir in result if not any(ir is old for old in before)]
    assert len({ir.tag for ir in inserted}) == len(inserted) and all(ir.kernel is None for ir in inserted)
    assert "".join(shape(LoopOptimizer().optimize_ir(result))) == expected  # nothing more the second time


def test_blocks_at_every_depth_and_never_across_them():
    inner = block(IRJumpConditional(0, 1, 0), loop(IRNativeLoop), loop(IRNativeLoop))
    empty = []
    empty_head = block(None)
    empty_head.ir_sub = empty
    head = block(None, loop(), inner, loop())
    ir_list = [loop(), head, empty_head]
    result = LoopOptimizer().optimize_ir(ir_list)
    assert result == ir_list and result is not ir_list
    assert "".join(shape(inner.ir_sub)) == "LNNNNL"
    assert "".join(shape(head.ir_sub)) == "LxL"
    assert empty_head.ir_sub is empty


def test_an_empty_list_is_returned_as_it_is():
    empty = []
    assert LoopOptimizer().optimize_ir(empty) is empty


def test_a_block_whose_members_are_no_list():
    done = block(None, loop(), loop())
    bad = block(None)
    bad.ir_sub = (loop(), loop())
    with pytest.raises(TypeError, match="ir_sub"):
        LoopOptimizer().optimize_ir([done, bad])
    assert len(done.ir_sub) == 6


def test_a_block_that_holds_itself_is_refused_not_a_crash():
    head = block(None, loop())
    head.ir_sub.append(head)
    with pytest.raises(RecursionError):
        LoopOptimizer().optimize_ir([head])
