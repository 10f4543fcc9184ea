"""The ordering rules over one small kernel's IR list.

Run with `make demo`. The pass driver runs the rule classes of a kernel's
pass parameters one after the other, each as order_ins(ir_list,
**compile_params, kernel=kernel); here the eleven default rules run over an
envelope, a register move, a wait for a trigger, a play and a capture. The
result is the ordered program: set-up first, the trigger wait heading a
timing block that holds the play and the capture with their fill, and the
closing jump back to word 0.
"""
import numpy as np

from corvane.kelvo import _rules
from corvane.kelvo._ir import IRCapture, IREnvelope, IRMov, IRPlayImm, IRWaitTrig, UnfixIR

DEFAULT_RULES = [_rules.KernelRule, _rules.TrigWitiRule, _rules.SelectJumpTypeRule, _rules.EnvelopeRule,
                 _rules.PreConfigRule, _rules.WitiRule, _rules.WtgAlign, _rules.BranchRule, _rules.PlayDDRRule,
                 _rules.TimingRule, _rules.AddJumpRule]


class Kernel:
    """The part of a kernel the rules and the IR read."""

    def __init__(self):
        self.compile_params = dict(trig_align_time=0, ddr_play_bwidth=2, envelope_type=None, da_srate=8e9,
                                   ad_srate=8e9, base_clock=4e-09, target_chnl_type="da", intra_enable=False)
        self.instr_target_map = {}


kernel = Kernel()
envelope = IREnvelope(np.hanning(64))
ir_list = [IRMov(1, 5), envelope, IRWaitTrig(kernel=kernel), IRPlayImm(0, envelope, 0.5, 0, 1e8, 0),
           IRCapture([0], 1e-6, 0, 1e-6)]

rules = [rule() for rule in DEFAULT_RULES]  # one fresh object per rule and pass
for rule in rules:
    ir_list = rule.order_ins(ir_list, **kernel.compile_params, kernel=kernel)


def show(ir, indent=""):
    text = str(ir) or "(no text)"
    print(f"{indent}{type(ir).__name__:<16} {text:<40} real_wait_time {ir.real_wait_time}")


for ir in ir_list:
    show(ir)
    if isinstance(ir, UnfixIR):
        for member in ir.ir_sub:
            show(member, "    ")
