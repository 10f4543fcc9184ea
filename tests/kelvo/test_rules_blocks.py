"""The block structure: heads (UnfixIR) hold the timed instructions after them."""
from corvane.kelvo._rules import BranchRule, TimingRule
from corvane.kelvo._ir import IRNop

from rules_stand_ins import Fix, Head, Pre, StandInKernel


def test_heads_hold_the_timed_instructions_after_them_and_set_up_stays_on_top():
    a, b, c, d = (Fix(2, name=n) for n in "ABCD")
    p = Pre(1, name="P")
    h1, h2 = Head(name="H1"), Head(name="H2")
    ir_list = [a, h1, b, p, c, h2, d]
    result = BranchRule().order_ins(ir_list)
    assert result == [a, h1, p, h2] and result is not ir_list
    assert h1.ir_sub == [b, c] and h2.ir_sub == [d]


def test_lists_without_heads_and_heads_in_a_row():
    a, b = Fix(1), Pre(1)
    assert BranchRule().order_ins([a, b]) == [a, b]
    assert BranchRule().order_ins([]) == []
    h1, h2, m = Head(), Head(), Fix(1)
    assert BranchRule().order_ins([h1, h2, m]) == [h1, h2]
    assert h1.ir_sub == [] and h2.ir_sub == [m]


def test_a_second_pass_over_the_same_list_does_not_add_the_members_again():
    kernel = StandInKernel()
    head, member = Head(12, 4, irhead=1, kernel=kernel), Fix(8, 2, kernel=kernel)
    flat = [head, member]
    for _ in range(2):
        blocks = BranchRule().order_ins(list(flat))
        assert head.ir_sub == [member]
        TimingRule().order_ins(blocks)  # fills the block: ir_sub now holds no-operations too
        assert len(head.ir_sub) > 1 and any(isinstance(ir, IRNop) for ir in head.ir_sub)


def test_over_its_own_result_nothing_changes():
    h, m, p = Head(), Fix(1), Pre(1)
    first = BranchRule().order_ins([p, h, m])
    block = h.ir_sub
    assert BranchRule().order_ins(first) == first
    assert h.ir_sub is block and block == [m]
