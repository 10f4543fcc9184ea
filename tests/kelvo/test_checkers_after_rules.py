"""The default checkers over lists the default ordering rules have ordered and filled."""
import pytest
np = pytest.importorskip("numpy")

from corvane.kelvo import _checkers, _ir, _optimizations, _rules, _translate
from corvane.kelvo._errors import PlayError, TimingError
from corvane.kelvo.pass_driver import pass_driver

from checkers_stand_ins import CheckKernel

RULES = ["KernelRule", "TrigWitiRule", "SelectJumpTypeRule", "EnvelopeRule", "PreConfigRule", "WitiRule",
         "WtgAlign", "BranchRule", "PlayDDRRule", "TimingRule", "AddJumpRule"]
CHECKERS = ["OverlapChecker", "EnvelopeChecker", "FmsiChecker", "PlyChecker", "IRNumberChecker", "TwoCapiChecker",
            "EmptyWtgChecker", "WaveformChecker", "ProtChecker"]
PARAMS = dict(trig_align_time=0, ddr_play_bwidth=2, envelope_type=None, da_srate=8e9, ad_srate=8e9,
              base_clock=4e-09, target_chnl_type="da", intra_enable=False)
KERNEL = CheckKernel(**PARAMS)  # block heads are made with their kernel, as the kernel makes them


def compiled(ir_list):
    """The pass up to the kernel: every rule, then every checker; returns the records of the pass."""
    kernel = KERNEL
    for rule in [getattr(_rules, name)() for name in RULES]:
        ir_list = rule.order_ins(ir_list, **kernel.compile_params, kernel=kernel)
    records = []
    for checker in [getattr(_checkers, name)() for name in CHECKERS]:
        ir_list, found = checker.check_ir(ir_list)
        records += found
    return records


def short_play(envelope):
    return _ir.IRPlayImm(0, envelope, 0.5, 0, 1e8, 0)


def capture():
    return _ir.IRCapture([0], 1.024e-06, 0, 1e-06)


def programs():
    envelope = _ir.IREnvelope(np.hanning(64))  # two clock cycles of play
    target = _ir.IRPlaceholder()
    road = [_ir.IRMov(1, 5), envelope, _ir.IRWaitTrig(kernel=KERNEL), short_play(envelope), capture()]
    if_block = [envelope, _ir.IRWaitTrig(kernel=KERNEL), _ir.IRJumpConditional(2, 5, 1, kernel=KERNEL), short_play(envelope),
                _ir.IRJumpInside(target), target, capture()]
    back = _ir.IRPlaceholder()
    after_loop = [envelope, _ir.IRWaitTrig(kernel=KERNEL), back, short_play(envelope), short_play(envelope),
                  _ir.IRJumpImmNormal(back), _ir.IRADD(1, 2, 3), capture()]
    return {"road": road, "if holding a short play, then a capture": if_block,
            "a register add after the back jump of an endless loop": after_loop}


@pytest.mark.parametrize("name", list(programs()))
def test_programs_the_rules_fill_pass_every_default_checker(name):
    assert compiled(programs()[name]) == []


def test_an_overlapping_instruction_longer_than_the_play_is_still_refused():
    envelope = _ir.IREnvelope(np.hanning(64))
    add = _ir.IRADD(1, 2, 3)  # five cycles where the play leaves two
    records = compiled([envelope, _ir.IRWaitTrig(kernel=KERNEL), short_play(envelope), add, capture()])
    assert [(record[0], record[2], record[4]) for record in records] == [
        ("Instructions can not arrange", add, TimingError)]


SOURCE = """
def pulse():
    envelope = kv.envelope(samples)
    kv.play(frame, envelope, 1.5)
"""


def kernel_of(sample, amp):
    """A kernel whose list holds an envelope of `sample` values (line 3) and a play of `amp` (line 4)."""
    params = {"rules": [getattr(_rules, name) for name in RULES],
              "checkers": [getattr(_checkers, name) for name in CHECKERS],
              "optimizers": [_optimizations.JumpImmOptimizer], "translate": _translate.NormalTranslator}
    kernel = CheckKernel(SOURCE, pass_params=params, **PARAMS)
    envelope = _ir.IREnvelope(np.full(64, sample))
    play = _ir.IRPlayImm(0, envelope, amp, 0, 1e8, 0, kernel=kernel)
    envelope.line, play.line = 3, 4
    kernel.instruction_list = [envelope, _ir.IRWaitTrig(kernel=kernel), play, capture()]
    return kernel


def test_a_pass_raises_the_first_record_of_the_first_checker_that_found_one():
    # Both the envelope and the play are beyond full scale; the envelope
    # checker runs before the play checker.
    with pytest.raises(PlayError) as raised:
        pass_driver(kernel_of(1.25, 1.5))
    assert str(raised.value) == ('in kernel pulse, line 3, "envelope = kv.envelope(samples)":\n'
                                 "[error 0x1000]-PlayError Envelope amplitude is more than 1")
    with pytest.raises(PlayError, match="line 4, .*\n.*-PlayError Play-Wave has a playback amplitude of more than 1"):
        pass_driver(kernel_of(0.5, 1.5))
    *tables, text = pass_driver(kernel_of(0.5, 1.0))
    assert "plyi" in str(text)
