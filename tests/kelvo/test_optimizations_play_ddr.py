"""The DDR playback optimizer: wait-for-trigger blocks dissolved, waits turned
into the delay of the next DDR playback."""
import pytest
np = pytest.importorskip("numpy")

from corvane.kelvo._ir import IRArbWaveform, IRDelay, IRJumpConditional, IRNop, IRPlaceholder, IRPlayDDRImm, IRWait
from corvane.kelvo._optimizations import PlayDDROptimizer
from passes_stand_ins import block


def ddr(mode=0, wave_delay=0):
    play = IRPlayDDRImm(IRArbWaveform("w", np.zeros(8)))
    play.mode, play.wave_delay = mode, wave_delay
    return play


def optimize(ir_list, optimizer=None):
    return (optimizer or PlayDDROptimizer()).optimize_ir(ir_list)


def test_a_wait_becomes_the_delay_of_the_next_play():
    play = ddr()
    assert optimize([IRWait(3e-7), play]) == [play]
    assert (play.wave_delay, play.mode) == (3e-7, 2)


def test_a_wait_trigger_block_is_dissolved():
    play, nop = ddr(mode=1), IRNop()
    head = block(None, IRWait(3e-7), IRDelay(1e-8), play, nop)
    assert optimize([head]) == [play, nop]
    assert (play.wave_delay, play.mode) == (3e-7, 3)
    assert head.ir_sub[2] is play  # the head itself is left as it was


def test_an_outer_wait_reaches_into_a_following_block():
    play = ddr()
    assert optimize([IRWait(1e-6), block(None, IRDelay(1e-8), play)]) == [play]
    assert play.wave_delay == 1e-6


@pytest.mark.parametrize("between", [[], [IRNop()], [IRPlaceholder(), IRNop()]])
def test_the_last_of_several_waits_decides(between):
    play = ddr()
    assert optimize([IRWait(1e-6), IRWait(2e-6)] + between + [play]) == between + [play]
    assert play.wave_delay == 2e-6


def test_only_the_first_play_after_a_wait_gets_it():
    first, second, before = ddr(), ddr(wave_delay=5e-9), ddr(wave_delay=7e-9)
    assert optimize([before, IRWait(1e-6), first, second, IRWait(4e-6)]) == [before, first, second]
    assert (before.wave_delay, first.wave_delay, second.wave_delay) == (7e-9, 1e-6, 5e-9)
    assert before.mode == second.mode == 0


@pytest.mark.parametrize("mode,after", [(0, 2), (1, 3), (2, 2), (3, 3)])
def test_mode_bit_two(mode, after):
    play = ddr(mode)
    optimize([IRWait(1e-6), play])
    assert play.mode == after


@pytest.mark.parametrize("make", [
    lambda: [],
    lambda: [block(None, IRWait(1e-6), IRDelay(1e-8), IRNop())],
    lambda: [block(IRJumpConditional(0, 1, 0), IRWait(1e-6), ddr())],
])
def test_no_ddr_play_in_reach_leaves_the_list_untouched(make):
    ir_list = make()
    before = [(ir, list(getattr(ir, "ir_sub", []))) for ir in ir_list]
    assert optimize(ir_list) is ir_list
    assert [(ir, list(getattr(ir, "ir_sub", []))) for ir in ir_list] == before
    for ir in ir_list:
        assert all(getattr(member, "wave_delay", 0) == 0 for member in ir.ir_sub)


def test_an_object_that_met_a_play_rebuilds_later_lists():
    optimizer = PlayDDROptimizer()
    assert optimizer.enable is False
    optimize([ddr()], optimizer)
    nop = IRNop()
    assert optimize([IRWait(1e-6), nop], optimizer) == [nop]
    assert optimizer.enable is True


def test_any_iterable_and_keywords_are_accepted():
    play = ddr()
    assert optimize(iter([IRWait(1e-6), play])) == [play]
    assert PlayDDROptimizer().optimize_ir([play], anything=1) == [play]
    with pytest.raises(TypeError):
        optimize((IRNop(),))  # returned unchanged, but not a list
