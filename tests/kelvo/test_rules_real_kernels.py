"""The default rules over kernels made by the front end, and the translator over what they leave."""
import pytest

from corvane.kelvo._ir import (IRDelay, IRJumpImmNormal, IRNop, IRPlayDDRImm, IRTrigger, IRWait,
                               IRWaitDDR, IRWaitTrig, PreIR, UnfixIR)
from corvane.kelvo._rules import ReTagRule
from corvane.kelvo._translate import NormalTranslator
from corvane.kelvo.kernel import form_kernel

pytest.importorskip("numpy")  # every test here compiles kernels that use numpy

PADDING = (IRNop, IRDelay)

TRIGGERED = '''def p(amp: kv.Var):
    kv.trigger('S2')
    kv.wait_trigger()
    lo: kv.Frame = kv.frame(4.5e9, 0.0, 1)
    env: kv.Envelope = kv.ins_envelope(np.hanning(64))
    kv.play(lo, env, amp)
    kv.capture([0], 1e-6, 0, 1e-6)
    w: kv.ArbWave = kv.arb_wave('w', np.zeros(64))
    kv.play_ddr(w)
    kv.play_ddr(w)
    kv.wait_trigger()
    kv.play_ddr(w)
'''

PLAIN = '''def p(amp: kv.Var):
    x: kv.Reg = 5
    kv.delay(1e-7)
    kv.wait_trigger()
    lo: kv.Frame = kv.frame(4.5e9, 0.0, 1)
    env: kv.Envelope = kv.ins_envelope(np.hanning(64))
    kv.play(lo, env, amp)
    kv.delay(2e-7)
    kv.frame_reset()
    kv.debug(x)
    kv.wait_trigger()
'''


def ordered(source):
    kernel = form_kernel(source, [0.5])
    ir_list = list(kernel.instruction_list)
    for rule in kernel.pass_params["rules"]:
        ir_list = rule().order_ins(ir_list, **kernel.compile_params, kernel=kernel)
    return kernel, ir_list


def assert_shape(ir_list):
    """Items before the first head; then each head followed only by its padding; then the closing jump."""
    body, closing = ir_list[:-4], ir_list[-4:]
    assert isinstance(closing[0], IRJumpImmNormal) and all(type(ir) is IRNop for ir in closing[1:])
    first_head = next(i for i, ir in enumerate(body) if isinstance(ir, UnfixIR))
    assert all(isinstance(ir, (UnfixIR,) + PADDING) for ir in body[first_head:])
    assert not any(isinstance(ir, UnfixIR) for head in body if isinstance(head, UnfixIR) for ir in head.ir_sub)


@pytest.mark.parametrize("source", [TRIGGERED, PLAIN])
def test_default_rules_leave_heads_with_padding_and_a_closing_jump(source):
    kernel, ir_list = ordered(source)
    assert_shape(ir_list)
    fill = [ir for ir in ir_list[:-4] if isinstance(ir, PADDING)]
    fill += [ir for head in ir_list if isinstance(head, UnfixIR) for ir in head.ir_sub if isinstance(ir, PADDING)]
    assert fill and all(ir.kernel is kernel for ir in fill)


def test_the_translator_reads_a_ruled_kernel_with_its_closing_jump_to_word_0():
    kernel, ir_list = ordered(PLAIN)
    lines = [line.split("#")[0].strip() for line in NormalTranslator().gen_program(ir_list, kernel).split("\n")]
    assert lines[-4:] == ["jali $0", "nop", "nop", "nop"]
    assert not any("$-1" in line for line in lines)


def test_a_triggered_kernel_starts_with_its_wait_and_marks_one_ddr_play_per_trigger_block():
    kernel, ir_list = ordered(TRIGGERED)
    start = next(ir for ir in ir_list if not isinstance(ir, PreIR))
    assert isinstance(start, IRWait) and start.wait_time == 64
    trigger = ir_list[ir_list.index(start) + 1 + 4]  # the start wait's delay and three no-operations
    assert isinstance(trigger, IRTrigger) and start.real_wait_time == 64 - trigger.wait_time
    heads = [ir for ir in ir_list if isinstance(ir, IRWaitTrig)]
    plays = [[ir for ir in head.ir_sub if isinstance(ir, IRPlayDDRImm)] for head in heads]
    assert [[play.mode for play in block] for block in plays] == [[1, 0], [1]]
    assert all(play.b_width == 2 for block in plays for play in block)
    for head in heads:
        for i, ir in enumerate(head.ir_sub):
            if isinstance(ir, IRPlayDDRImm):
                assert [type(x) for x in head.ir_sub[i + 1:i + 5]] == [IRWaitDDR, IRNop, IRNop, IRNop]


def test_a_kernel_s_block_members_keep_what_the_member_after_them_does_not_take():
    kernel, ir_list = ordered(PLAIN)
    head = next(ir for ir in ir_list if isinstance(ir, IRWaitTrig))
    play, delay, reset, debug = [ir for ir in head.ir_sub if not isinstance(ir, PADDING)]
    # the kernel's delay is scheduled as the wait of its width
    assert [type(ir).__name__ for ir in (play, delay, reset, debug)] == ["IRPlayImm", "IRWait", "IRFrameRst", "IRDbg"]
    assert (delay.width, delay.line, delay.kernel) == (2e-7, 8, kernel)
    assert play.real_wait_time == play.wait_time - delay.overhead == play.wait_time
    assert delay.real_wait_time == delay.wait_time - reset.wait_time  # the reset runs while the delay waits
    assert reset.real_wait_time == reset.wait_time - debug.overhead
    assert debug.real_wait_time == debug.wait_time
    assert head.real_wait_time == head.wait_time - play.overhead
    top_delay = next(ir for ir in ir_list if isinstance(ir, IRWait) and ir.line == 3)
    assert top_delay.real_wait_time == top_delay.wait_time  # before the first head it keeps its whole wait


def _structure(ir_list):
    return [(type(ir).__name__, ir.real_wait_time,
             [(type(m).__name__, m.real_wait_time) for m in ir.ir_sub] if isinstance(ir, UnfixIR) else None)
            for ir in ir_list]


@pytest.mark.parametrize("source", [TRIGGERED, PLAIN])
def test_a_second_pass_over_the_same_kernel_gives_the_same_program(source):
    kernel = form_kernel(source, [0.5])
    passes = []
    for _ in range(2):
        ir_list = list(kernel.instruction_list)
        for rule in kernel.pass_params["rules"]:
            ir_list = rule().order_ins(ir_list, **kernel.compile_params, kernel=kernel)
        passes.append(_structure(ir_list))
    assert passes[0] == passes[1]


BRANCHES = '''def p():
    r: kv.Reg = 0
    s: kv.Reg = 0
    kv.wait_trigger()
    if r == 3:
        s = 1
    else:
        s = 7
    kv.debug(s)
'''

LOOP = '''def p():
    r: kv.Reg = 0
    kv.wait_trigger()
    while r == 0:
        r = r + 1
        kv.delay(1e-7)
    kv.debug(r)
'''

CASES = '''def p():
    r: kv.Reg = 0
    s: kv.Reg = 0
    kv.wait_trigger()
    match r:
        case 1:
            s = 5
        case 2:
            s = 6
    kv.debug(s)
'''

NESTED = '''def p():
    r: kv.Reg = 0
    s: kv.Reg = 0
    kv.wait_trigger()
    while r == 0:
        if s == 3:
            r = 1
        if s == 4:
            r = 2
        s = 2
    kv.debug(s)
'''


def _landings(text):
    """For every jump line, the first instruction other than a no-operation at or after its target word."""
    lines = [line.split("# seq idx tag ") for line in text.split("\n")]
    at = {int(address): i for i, (_, address) in enumerate(lines)}
    landed = []
    for code, _ in lines:
        code = code.strip()
        if "$" in code and not code.startswith("jali $0"):
            i = at[int(code.rsplit("$", 1)[1])]
            while lines[i][0].strip() == "nop":
                i += 1
            landed.append((code.split()[0], lines[i][0].split("$")[0].strip()))
    return landed


@pytest.mark.parametrize("source, landings", [
    (BRANCHES, [("beqi", "movi %A1 1"), ("jali", "dbg %A1")]),
    (LOOP, [("bneqi", "dbg %A0"), ("jali", "bneqi %A0 0x000000")]),
    (CASES, [("csei", "movi %A1 5"), ("csei", "movi %A1 6"), ("csei", "dbg %A1"), ("csei", "dbg %A1"),
             ("jali", "dbg %A1"), ("jali", "dbg %A1")]),
    (NESTED, [("bneqi", "dbg %A1"), ("beqi", "movi %A0 1"), ("jali", "beqi %A1 0x010004"), ("beqi", "movi %A0 2"),
              ("jali", "movi %A1 2"), ("jali", "bneqi %A0 0x000000")]),
])
@pytest.mark.parametrize("retag_at", [None, 1, 8, 10])  # also with the markers taken out by ReTagRule
def test_jumps_of_a_ruled_kernel_land_where_the_statement_leads(source, landings, retag_at):
    kernel, ir_list = ordered_without_arguments(source, retag_at)
    assert_shape(ir_list)
    text = NormalTranslator().gen_program(ir_list, kernel)
    assert _landings(text) == landings
    if source is BRANCHES:  # the else branch keeps its move ahead of the jump over the body
        lines = [line.split("#")[0].strip() for line in text.split("\n")]
        assert lines.index("movi %A1 7") + 1 == next(i for i, line in enumerate(lines)
                                                     if line.startswith("jali") and line != "jali $0")


def ordered_without_arguments(source, retag_at=None):
    kernel = form_kernel(source)
    ir_list = list(kernel.instruction_list)
    rules = list(kernel.pass_params["rules"])
    if retag_at is not None:
        rules.insert(retag_at, ReTagRule)
    for rule in rules:
        ir_list = rule().order_ins(ir_list, **kernel.compile_params, kernel=kernel)
    return kernel, ir_list
