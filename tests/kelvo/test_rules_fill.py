"""The fill: the no-operations and delays that follow every instruction for the cycles it keeps."""
import pytest
np = pytest.importorskip("numpy")

from corvane.kelvo import _rules
from corvane.kelvo._ir import (IRDelay, IREnvelope, IRMovReassign, IRNop, IRPlaceholder, IRPlayDDRImm,
                               IRTimingPlaceholder, IRWaitDDR, IRWaitTrig, SimulationIR)

from rules_stand_ins import KERNEL, Fix, Head, Over, Pre, Recon, StandInKernel, kinds, nops

DELAY_FILL = ["IRDelay"] + nops(3)


def scheduled(ir, real_wait_time, line=0):
    ir.real_wait_time = real_wait_time
    ir.line = line
    return ir


@pytest.mark.parametrize("operation, make, real_wait_time, fill, delay_cycles", [
    ("append_fixir", lambda: Fix(0, 2), 7, nops(5), None),
    ("append_fixir", lambda: Fix(0, 2), 8, DELAY_FILL, 1),
    ("append_fixir", lambda: Fix(0, 2), 2, [], None),
    ("append_fixir", lambda: Fix(0, 2), -3, [], None),
    ("append_fakeir", lambda: IRPlaceholder(kernel=KERNEL), 6, DELAY_FILL, 0),
    ("append_fakeir", lambda: IRPlaceholder(kernel=KERNEL), 5, nops(4), None),
    ("append_overlapir", lambda: Over(0, 1), 41, nops(40), None),
    ("append_preir", lambda: Pre(4, 1), 99, nops(3), None),
    ("append_preir", lambda: IREnvelope(np.zeros(64)), 99, [], None),
    ("append_reconstitutionir", lambda: Recon(5, 1), -9, nops(4), None),
    ("append_unfixir", lambda: IRWaitTrig(kernel=KERNEL), 4, nops(3), None),
    ("append_unfixir", lambda: IRWaitTrig(kernel=KERNEL), 9, nops(3) + nops(5), None),
    ("append_unfixir", lambda: IRWaitTrig(kernel=KERNEL), 12, nops(3) + DELAY_FILL, 3),
])
def test_fill_of_each_category(operation, make, real_wait_time, fill, delay_cycles):
    ir = scheduled(make(), real_wait_time, line=7)
    result = getattr(_rules.TimingRule(), operation)(ir)
    assert result[0] is ir and kinds(result[1:]) == fill
    for filler in result[1:]:
        assert filler.line == 7 and filler.kernel is ir.kernel
    delays = [filler for filler in result if isinstance(filler, IRDelay)]
    if delay_cycles is not None:
        assert delays[0].wait_time == delay_cycles and str(delays[0]) == f"witi {delay_cycles}"


LONGEST = 2**31 - 1  # the largest count of one witi


# Each operation's item, and the no-operations it puts before its cycle fill.
LONG_FILLED = {
    "append_fixir": (lambda: Fix(0, 0), 0),
    "append_fakeir": (lambda: IRPlaceholder(kernel=KERNEL), 0),
    "append_unfixir": (lambda: IRWaitTrig(kernel=KERNEL), 3),  # overhead 4 less irhead 1
}


@pytest.mark.parametrize("operation", list(LONG_FILLED))
@pytest.mark.parametrize("cycles, counts", [
    (LONGEST + 5, [LONGEST]),                            # one delay of the largest count
    (LONGEST + 6, [LONGEST, "nop"]),                     # the rest is one no-operation
    (LONGEST + 11, [LONGEST, 1]),
    (3 * (LONGEST + 5) + 100, [LONGEST, LONGEST, LONGEST, 95]),
])
def test_a_fill_longer_than_one_delay_count_takes_several_delays(operation, cycles, counts):
    make, leading = LONG_FILLED[operation]
    ir = make()
    result = getattr(_rules.TimingRule(), operation)(scheduled(ir, cycles + ir.overhead, line=4))
    fill = result[1 + leading:]
    assert kinds(fill) == [kind for count in counts for kind in (nops(1) if count == "nop" else DELAY_FILL)]
    assert [str(d) for d in fill if isinstance(d, IRDelay)] == [f"witi {c}" for c in counts if c != "nop"]
    assert sum(d.wait_time + d.overhead if isinstance(d, IRDelay) else 1 for d in fill) == cycles
    assert all(d.line == 4 and d.kernel is KERNEL for d in fill)


@pytest.mark.parametrize("cycles, message", [
    # 20480 instructions at the most: some 49 hours of delays at 4 ns
    (20480 * (LONGEST + 5) + 5, "the 43980465192965 cycles after TimedFixIR on line 4 need more than 20480 delays"),
    (10**30, f"the {10**30} cycles after TimedFixIR are more than a program holds"),  # beyond 64 bits
])
def test_a_fill_of_more_delays_than_a_program_holds_is_refused_before_it_is_built(cycles, message):
    with pytest.raises(ValueError, match=message):
        _rules.TimingRule().append_fixir(scheduled(Fix(0, 0), cycles, line=4))
    assert _rules.TimingRule().append_fixir(scheduled(Fix(0, 0), -cycles, line=4))[1:] == []  # none below zero


@pytest.mark.parametrize("operation", ["append_fixir", "append_fakeir"])
def test_a_ddr_play_is_followed_by_its_ddr_wait_alone(operation):
    play = scheduled(IRPlayDDRImm(None, kernel=KERNEL), 500, line=3)
    result = getattr(_rules.TimingRule(), operation)(play)
    assert kinds(result) == ["IRPlayDDRImm", "IRWaitDDR"] + nops(3)
    wait_ddr, *fill = result[1:]
    assert wait_ddr.kernel is None and wait_ddr.line == 0
    assert all(nop.kernel is KERNEL and nop.line == 0 for nop in fill)


def test_a_block_is_expanded_member_by_member_with_the_head_s_kernel():
    head_kernel, member_kernel = StandInKernel(), StandInKernel(base_clock=8e-09)
    head = scheduled(IRWaitTrig(kernel=head_kernel), 4, line=1)
    fix = scheduled(Fix(0, 0, kernel=member_kernel), 9, line=5)
    nested_head = IRWaitTrig(kernel=head_kernel)
    marker = scheduled(IRTimingPlaceholder(kernel=head_kernel), 6, line=6)
    earlier_nop = IRNop(kernel=member_kernel)
    head.ir_sub = [fix, nested_head, marker, earlier_nop]
    old_block = head.ir_sub
    result = _rules.TimingRule().append_unfixir(head)
    assert result[0] is head and head.ir_sub is not old_block and old_block[0] is fix
    assert kinds(head.ir_sub) == (["TimedFixIR"] + DELAY_FILL + ["IRWaitTrig", "IRTimingPlaceholder"]
                                  + DELAY_FILL + ["IRNop"])
    delay = head.ir_sub[1]
    assert delay.width == pytest.approx(4 * 8e-09)  # the member's clock sets the width
    for filler in head.ir_sub:
        if isinstance(filler, (IRNop, IRDelay)):
            assert filler.kernel is head_kernel
    assert [ir.line for ir in head.ir_sub[1:5]] == [5] * 4


def test_a_head_without_kernel_leaves_its_members_fill_the_kernel_it_was_made_with():
    # Heads keep the kernel they were made with, which may be none; a delay
    # in the block still needs one to be timed and printed.
    head = scheduled(IRWaitTrig(), 1)
    fix = scheduled(Fix(0, 0), 9)
    head.ir_sub = [fix]
    _rules.TimingRule().append_unfixir(head)
    assert kinds(head.ir_sub) == ["TimedFixIR"] + DELAY_FILL
    assert all(filler.kernel is KERNEL for filler in head.ir_sub[1:])
    assert str(head.ir_sub[1]) == "witi 4"


def test_insert_ir_makes_a_new_list_and_keeps_what_no_category_fills():
    head = scheduled(IRWaitTrig(kernel=KERNEL), 4)
    member = scheduled(IRMovReassign(1, 2, kernel=KERNEL), 3)
    head.ir_sub = [member]
    plain = SimulationIR(kernel=KERNEL)
    ir_list = [Pre(2, 1), head, plain, Fix(1, 1)]
    before = list(ir_list)
    result = _rules.TimingRule().insert_ir(ir_list)
    assert ir_list == before
    assert kinds(result) == ["TimedPreIR", "IRNop", "IRWaitTrig"] + nops(3) + ["SimulationIR", "TimedFixIR"]
    assert result[2] is head and kinds(head.ir_sub) == ["IRMovReassign"] + nops(2)
    assert _rules.TimingRule().insert_ir([]) == []


def test_a_delay_needs_the_kernel_of_the_instruction_it_follows_and_a_fill_whole_cycles():
    loose = scheduled(Fix(0, 0, kernel=None), 20)
    with pytest.raises(AttributeError, match="no kernel"):
        _rules.TimingRule().append_fixir(loose)
    assert kinds(_rules.TimingRule().append_fixir(scheduled(Fix(0, 0), 3.0))[1:]) == nops(3)
    with pytest.raises(TypeError, match="whole number of cycles"):
        _rules.TimingRule().append_fixir(scheduled(Fix(0, 0), 2.5))


def test_set_kernel_keeps_the_operation_s_name_and_gives_its_fill_the_source_kernel():
    def make_fill(rule, ir):
        return [ir, IRNop(), IRDelay(4e-09), IRWaitDDR()]

    wrapped = _rules.set_kernel(make_fill)
    assert wrapped.__name__ == "make_fill" and wrapped.__wrapped__ is make_fill
    source = Fix(1, kernel=KERNEL)
    result = wrapped(None, source)
    assert [ir.kernel for ir in result] == [KERNEL, KERNEL, KERNEL, None]
    assert wrapped(None, [source])[1].kernel is None  # a list has no kernel to give
    for name in ("append_fakeir", "append_preir", "append_unfixir", "append_fixir", "append_overlapir",
                 "append_reconstitutionir", "order_overlap"):
        operation = getattr(_rules.TimingRule, name)
        assert operation.__name__ == name and operation.__wrapped__.__name__ == name


def test_a_subclass_s_own_category_operation_is_called():
    class Counting(_rules.TimingRule):
        calls = []

        def append_fixir(self, ir):
            self.calls.append(ir)
            return super().append_fixir(ir)

    fix = Fix(8, 2)
    result = Counting().order_ins([Pre(1), fix])
    assert Counting.calls == [fix]
    assert kinds(result) == ["TimedPreIR", "IRNop", "TimedFixIR"] + DELAY_FILL
