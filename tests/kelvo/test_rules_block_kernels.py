"""The kernel of the fill inside a block of library instructions: the head's
where the head has one, else the member's, whichever way the block is
expanded."""
import pytest

np = pytest.importorskip("numpy")

from corvane.kelvo import _rules
from corvane.kelvo._ir import IRDelay, IRNop, IRWait, IRWaitTrig

from rules_stand_ins import Fix, StandInKernel

HEAD_KERNEL, MEMBER_KERNEL = StandInKernel(), StandInKernel(base_clock=8e-09)


def block(head_kernel, member=lambda: IRWait(1e-6, kernel=MEMBER_KERNEL)):
    head = IRWaitTrig(kernel=head_kernel)
    head.ir_sub = [member(), IRWait(2e-6, kernel=MEMBER_KERNEL)]
    return head


def fill_kernels(head):
    fill = [item for item in head.ir_sub if isinstance(item, (IRNop, IRDelay))]
    assert fill  # the waits leave cycles to fill
    return {id(item.kernel) for item in fill}


def scheduled(head):
    """The block as the timing rule schedules it: the members keep their whole waits, the head nothing."""
    head.real_wait_time = 0
    for member in head.ir_sub:
        member.real_wait_time = member.wait_time
    return head


def through_insert_ir(head):
    _rules.TimingRule().insert_ir([scheduled(head)])


def through_the_operation(head):
    _rules.TimingRule().append_unfixir(scheduled(head))


class OwnBlock(_rules.TimingRule):
    def append_fixir(self, ir):
        return super().append_fixir(ir)


def through_a_subclass(head):
    OwnBlock().insert_ir([scheduled(head)])


@pytest.mark.parametrize("expand", [through_insert_ir, through_the_operation, through_a_subclass])
@pytest.mark.parametrize("head_kernel, member, expected", [
    (HEAD_KERNEL, lambda: IRWait(1e-6, kernel=MEMBER_KERNEL), HEAD_KERNEL),
    (None, lambda: IRWait(1e-6, kernel=MEMBER_KERNEL), MEMBER_KERNEL),
    (HEAD_KERNEL, lambda: Fix(300, 2, kernel=MEMBER_KERNEL), HEAD_KERNEL),
    (None, lambda: Fix(300, 2, kernel=MEMBER_KERNEL), MEMBER_KERNEL),
])
def test_the_block_fill_takes_the_head_s_kernel_else_the_member_s(expand, head_kernel, member, expected):
    head = block(head_kernel, member)
    expand(head)
    assert fill_kernels(head) == {id(expected)}


def test_the_unwrapped_operation_leaves_each_member_s_fill_the_member_s_kernel():
    head = scheduled(block(HEAD_KERNEL))
    _rules.TimingRule.append_unfixir.__wrapped__(_rules.TimingRule(), head)
    assert fill_kernels(head) == {id(MEMBER_KERNEL)}
