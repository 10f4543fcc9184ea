"""Translating a generated IR list into program text: NormalTranslator against
the same work written in Python.

The list has the shape the ordering rules leave: frame set-up and envelopes
first, then blocks (wait-for-trigger heads and conditional jumps with their
padding behind them, members in ir_sub: register moves, immediate plays,
jumps over a branch to markers, hardware loops), and the closing jump with
three no-operations. The reference below unfolds, numbers and prints the same
list in Python, counting one word per line as its texts' mnemonics say, and
produces the same text. Prints IR items per second and the ratio reference
time / library time (above 1: the library is faster). Rounds alternate
between the two and each keeps its best round.
"""
import time

import numpy as np

from corvane.kelvo import _ir
from corvane.kelvo._translate import NormalTranslator

BLOCKS = 2_000
REPEATS = 7
WORDS = {"plyi": 2, "plyic": 2, "fmsi": 2, "fmai": 2, "gtsi": 2, "prot": 2, "pth": 2, "plyiddr": 2, "lodiddr": 2}


class Kernel:
    def __init__(self):
        self.compile_params = {"base_clock": 4e-9, "da_srate": 8e9}
        self.instr_target_map = {}


def generated_list(kernel):
    envelopes = [_ir.IREnvelope(np.linspace(0, 1, 64)) for _ in range(8)]
    ir_list = [_ir.IRFrame(1e8, 0, 0)] + envelopes
    start = _ir.IRMovReassign(0, 0)
    ir_list.append(start)
    for n in range(BLOCKS):
        if n % 2:
            head = _ir.IRWaitTrig(kernel=kernel)
            head.ir_sub = [_ir.IRWait(1e-6, kernel=kernel), _ir.IRMovReassign(1, n),
                           _ir.IRPlayImm(0, envelopes[n % 8], 0.5, 0, 1e8, 0, kernel=kernel),
                           _ir.IRLoop(3, start, kernel=kernel)]
        else:
            body, end = _ir.IRPlaceholder(), _ir.IRPlaceholder()
            head = _ir.IRJumpConditional(0, n % 7, 0)
            head.placeholder = body
            head.ir_sub = [_ir.IRMovReassign(2, n), _ir.IRJumpInside(end), body, _ir.IRMovReassign(3, n), end]
        ir_list += [head, _ir.IRDelay(4e-8, kernel=kernel), _ir.IRNop()]
    ir_list += [_ir.IRJumpImmNormal(start, kernel=kernel), _ir.IRNop(), _ir.IRNop(), _ir.IRNop()]
    return ir_list


def reference_translate(ir_list, kernel):
    """The same unfolding, numbering and printing, written in Python."""
    rest = [ir for ir in ir_list if not isinstance(ir, _ir.IREnvelope)]
    flat, after_head = [], False
    for i, ir in enumerate(rest):
        if isinstance(ir, _ir.UnfixIR):
            flat.append(ir)
            j = i + 1
            while j < len(rest) and isinstance(rest[j], (_ir.IRNop, _ir.IRDelay)):
                flat.append(rest[j])
                j += 1
            flat += [m for m in ir.ir_sub if not isinstance(m, _ir.IRWait)]
            after_head = True
        elif not (after_head and isinstance(ir, (_ir.IRNop, _ir.IRDelay))):
            after_head = False
            if not isinstance(ir, _ir.IRWait):
                flat.append(ir)
    unfolded, markers = [], []
    for ir in flat:
        if isinstance(ir, _ir.IRPlaceholder):
            markers.append(ir.tag)
        else:
            unfolded.append((markers, ir))
            markers = []
    table, address, addresses = {}, 0, []
    for waiting, ir in unfolded:
        for tag in waiting:
            table[tag] = address
        table[ir.tag] = address
        addresses.append(address)
        head = str(ir).replace(",", " ").split(" ")[0].lower()
        address += WORDS.get(head, 1) if head else 0
    kernel.instr_target_map.update(table)
    for _, ir in unfolded:
        ir.index_map = table
    texts = [str(ir) for _, ir in unfolded]
    width = max(len(text) for text in texts) + 8
    return "\n".join(f"{text:<{width}}# seq idx tag {a}" for text, a in zip(texts, addresses))


def best_round(run):
    start = time.perf_counter()
    run()
    return time.perf_counter() - start


def main():
    kernel = Kernel()
    ir_list = generated_list(kernel)
    library = NormalTranslator()
    library_text = library.translate_ir(ir_list, kernel=kernel)[4]
    assert reference_translate(ir_list, kernel) == library_text
    items = len(ir_list) + sum(len(getattr(ir, "ir_sub", ())) for ir in ir_list)

    library_best = reference_best = float("inf")
    for _ in range(REPEATS):
        library_best = min(library_best, best_round(lambda: library.translate_ir(ir_list, kernel=kernel)))
        reference_best = min(reference_best, best_round(lambda: reference_translate(ir_list, kernel)))
    print(f"translate_ir: {items / library_best:,.0f} IR items/s "
          f"({len(library_text.splitlines())} lines), reference {items / reference_best:,.0f} items/s, "
          f"ratio {reference_best / library_best:.2f}")


if __name__ == "__main__":
    main()
