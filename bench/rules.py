"""The eleven default ordering rules over a generated kernel's IR list.

The list is what a kernel of many trigger-wait blocks lowers to: envelopes
and register declarations, then per block a trigger wait, a run of register
moves and sends, frame updates, plays of the envelopes, a capture and waits.
Every rule is applied as the pass driver applies it (one object per rule,
all options as keywords). Prints IR items per second for two list lengths;
similar rates show the rules are linear in the list length. The list is made
afresh for every round (not timed); each length keeps its best round. The
cyclic garbage collector is paused during the timed pass: its full
collections walk the whole generated heap, which would measure the heap's
size rather than the rules.
"""
import gc
import time

import numpy as np

from corvane.kelvo import _ir, _rules

DEFAULT_RULES = [_rules.KernelRule, _rules.TrigWitiRule, _rules.SelectJumpTypeRule, _rules.EnvelopeRule,
                 _rules.PreConfigRule, _rules.WitiRule, _rules.WtgAlign, _rules.BranchRule, _rules.PlayDDRRule,
                 _rules.TimingRule, _rules.AddJumpRule]
REPEATS = 5


class Kernel:
    def __init__(self):
        self.compile_params = dict(trig_align_time=0, ddr_play_bwidth=2, envelope_type=None, da_srate=8e9,
                                   ad_srate=8e9, base_clock=4e-09, target_chnl_type="da", intra_enable=False)
        self.instr_target_map = {}


def program(kernel, blocks):
    envelopes = [_ir.IREnvelope(np.zeros(64 * (k + 1)), kernel=kernel) for k in range(8)]
    ir_list = list(envelopes) + [_ir.IRMov(r, 0, kernel=kernel) for r in range(8)]
    ir_list.append(_ir.IRTriggerConfigure(1e-8, 2e-8, 4, 1e-6, ["S2"], kernel=kernel))
    for b in range(blocks):
        ir_list.append(_ir.IRWaitTrig(kernel=kernel))
        ir_list += [_ir.IRMovReassign(b % 8, b, kernel=kernel), _ir.IRNsw((b + 1) % 8, kernel=kernel),
                    _ir.IRFrameRst(kernel=kernel)]
        for k in range(3):
            ir_list.append(_ir.IRPlayImm(k, envelopes[(b + k) % 8], 0.5, 0, 1e8, 0, kernel=kernel))
            ir_list.append(_ir.IRWait(4e-8 * (k + 1), kernel=kernel))
        ir_list.append(_ir.IRCapture([0], 1e-6, 0, 1e-6, kernel=kernel))
        ir_list.append(_ir.IRTrigger("S2", kernel=kernel))
    return ir_list


def one_pass(kernel, ir_list):
    rules = [rule() for rule in DEFAULT_RULES]
    for rule in rules:
        ir_list = rule.order_ins(ir_list, **kernel.compile_params, kernel=kernel)
    return ir_list


def best_rate(blocks):
    best = None
    for _ in range(REPEATS):
        kernel = Kernel()
        ir_list = program(kernel, blocks)
        gc.collect()
        gc.disable()
        start = time.perf_counter()
        one_pass(kernel, ir_list)
        elapsed = time.perf_counter() - start
        gc.enable()
        best = elapsed if best is None else min(best, elapsed)
    return len(ir_list), len(ir_list) / best


def main():
    for blocks in (300, 3_000):
        items, rate = best_rate(blocks)
        print(f"default rules, {items:>7} IR items: {rate:12,.0f} items/s")


if __name__ == "__main__":
    main()
