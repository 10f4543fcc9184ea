"""The builder tool chain end to end: a channel program of N operations built
on the builder objects, compiled, loaded into the command assembler and
assembled into memory images.

The program is flat and of realistic shape: trigger waits, register writes
and additions, phase increments, plays, silences and captures. Prints the
microseconds per operation at 1,000 and 10,000 operations and their ratio
(1 means the chain grows linearly), and the ratio of the chain's time to
packing the same drive records with Python's struct in the same run (the
command lists made beforehand, so the reference is the packing alone). Each
size keeps its best of several rounds.

Then it checks the targets, each printed with its figure:
- the chain at most 5 times the struct packing, at each size;
- linear: the time per operation at 10,000 within 1.1 times that at 1,000;
- a dropped program is freed by reference counting (the cyclic collector
  off): the objects the compile and the load made all go, and the channel
  goes once the loop its frame and envelope tables make with its frames and
  envelopes (which refer back to it, as the object model has it) is undone.
"""
import gc
import struct
import time
import weakref

import numpy as np

from corvane.compiler.kelvo import Assembler, InsChannel

SIZES = (1_000, 10_000)
ROUNDS = 5
DRIVE_CHANNEL = 3
LAYOUT = struct.Struct("=BBIIHHHIIBBBBBBBB")
ENVELOPE = np.hanning(32)


def build(operations):
    channel = InsChannel(freqs=[1e8, 2.5e8])
    frames = [channel.f_set[0], channel.f_set[1]]
    pulses = [frame * channel.ins_envelope(ENVELOPE) for frame in frames]
    steps = [
        lambda i: channel.play_wave(pulses[i & 1], amp=0.5),
        lambda i: channel.play_zero(8e-9),
        lambda i: channel.ins_variable(f"r{i % 8}", i),
        lambda i: channel.inc_phase(frames[i & 1], 0.25),
        lambda i: channel.ins_add(f"r{i % 8}", 1),
        lambda i: channel.capture(3.2e-8) if i % 40 == 5 else channel.wait(),
        lambda i: channel.wait_for_trigger() if i % 200 == 6 else channel.play_zero(4e-9),
    ]
    for i in range(operations):
        steps[i % len(steps)](i)
    return channel


def chain(operations):
    """Seconds for the whole chain, and the assembler (for the reference)."""
    start = time.perf_counter()
    channel = build(operations)
    queue = channel.compile()
    assembler = Assembler({1: [DRIVE_CHANNEL]})
    assembler.set_chnl_cmdq(DRIVE_CHANNEL, queue)
    assembler.assemble()
    return time.perf_counter() - start, assembler


def struct_reference(records):
    """Seconds to pack the records' command lists with struct."""
    commands = [record._pack_cmd() + [0] * 8 for record in records]
    start = time.perf_counter()
    b"".join([LAYOUT.pack(*command) for command in commands])
    return time.perf_counter() - start


def leftovers(operations):
    """Objects of a dropped program (made by the builder, the compile and
    the load) still alive with the collector off, once the loop of the
    channel's frame and envelope tables is undone."""
    enabled = gc.isenabled()
    gc.collect()
    gc.disable()
    try:
        channel = build(operations)
        queue = channel.compile()
        assembler = Assembler({1: [DRIVE_CHANNEL]})
        assembler.set_chnl_cmdq(DRIVE_CHANNEL, queue)
        assembler.assemble()
        refs = [weakref.ref(obj) for obj in [assembler, *queue, *assembler.drive_cmdq[DRIVE_CHANNEL],
                                             *assembler.probe_cmdq[1], channel, *channel.i_set]]
        del queue, assembler
        channel.f_set.clear()
        channel.e_set.clear()
        del channel
        return sum(ref() is not None for ref in refs)
    finally:
        if enabled:
            gc.enable()


def main():
    per_operation, ratios = {}, {}
    for size in SIZES:
        best, best_reference = float("inf"), float("inf")
        for _ in range(ROUNDS):
            gc.collect()  # every round starts from the same heap
            seconds, assembler = chain(size)
            best = min(best, seconds)
            best_reference = min(best_reference, struct_reference(assembler.drive_cmdq[DRIVE_CHANNEL]))
        per_operation[size] = best / size
        ratios[size] = best / best_reference
        print(f"{size:6} operations: {best * 1e3:8.2f} ms, {per_operation[size] * 1e6:6.2f} us per operation; "
              f"struct packing of the {len(assembler.drive_cmdq[DRIVE_CHANNEL])} drive records "
              f"{best_reference * 1e3:6.2f} ms, chain / struct {best / best_reference:5.1f}")
    small, large = SIZES
    growth = per_operation[large] / per_operation[small]
    print(f"growth of the time per operation from {small:,} to {large:,} operations: "
          f"{growth:.2f} (1.00 is linear)")
    left = leftovers(small)
    targets = [(f"chain / struct at {size:,} operations at most 5: {ratios[size]:.1f}", ratios[size] <= 5.0)
               for size in SIZES]
    targets.append((f"growth of the time per operation at most 1.1: {growth:.2f}", growth <= 1.1))
    targets.append((f"objects of a dropped program left to the cyclic collector: {left}", left == 0))
    for text, met in targets:
        print(f"target {'met' if met else 'MISSED'}: {text}")
    print("targets met" if all(met for _, met in targets) else "targets missed")


if __name__ == "__main__":
    main()
