"""The command assembler: one drive channel's queue of 10,000 records loaded
with set_chnl_cmdq and packed with assemble(), against the same work written
in Python over the library's records.

The queue has the shape the channel builder gives a measurement program:
frame and envelope definitions, then shots of a trigger wait, frame resets,
phase increments, plays, silences, register writes and a capture each,
closed by a wait and an end. The reference copies the records, mirrors them
into a probe queue of one delay per record, merges the delays, links the
jumps and packs both queues with numpy. Prints records per second of each
and the ratio reference time / library time (above 1: the library is
faster); each variant keeps its best of several rounds.

Then the time to refuse delays whose records would not fit a probe command
memory: a probe delay of 1e4 s given to set_probe_delay, and a queue whose
silences add up to such a delay, loaded. Both are counted, never built.
"""
import copy
import time

import numpy as np

from corvane.compiler import command_assembler as ca

RECORDS = 10_000
ROUNDS = 5


def make_queue():
    frames = [ca.QInsFrame(f"f{i}", 1e8 * (i + 1)) for i in range(4)]
    envelopes = [ca.QInsEnvelop(f"e{i}", np.hanning(64 + 32 * i)) for i in range(8)]
    body, shot = [], 0
    while len(body) < RECORDS - len(frames) - len(envelopes) - 2:
        f, e = f"f{shot % 4}", f"e{shot % 8}"
        body += [
            ca.QInsWaitTrig(f"t{shot}"),
            ca.QInsResetF(f"r{shot}", "phase", f),
            ca.QInsIncPhase(f"i{shot}", 0.25, f),
            ca.QInsPlayWave(f"p{shot}", f, e, 0.5, 0.0, 0.0),
            ca.QInsPlayZero(f"z{shot}", 2.4e-08),
            ca.QInsMov(f"m{shot}", 1, shot, "+"),
            ca.QInsPlayWave(f"q{shot}", f, e, 0.25, 1e6, 0.0),
            ca.QInsCapture(f"c{shot}", 1.6e-07),
        ]
        shot += 1
    queue = frames + envelopes + body[: RECORDS - len(frames) - len(envelopes) - 2]
    return queue + [ca.QInsWait("w"), ca.QInsEnd("end")]


def library(queue):
    asm = ca.Assembler()
    asm.set_chnl_cmdq(3, queue)
    return asm.assemble()


def reference(queue):
    """The same load and packing, step by step in Python."""
    envelopes = {r.tag: r for r in queue if isinstance(r, ca.QInsEnvelop)}
    memory = np.zeros(102400, dtype=np.int16)
    memory[:16] = ca.global_config["envelope_head"]
    start = 0
    for record in envelopes.values():
        data = bytes(record)
        stop = start + ca._align_envelope_step(len(data))
        memory[16 + start // 2: 16 + (start + len(data)) // 2] = np.frombuffer(data, np.int16)
        record.envelop_slice = slice(start, stop, len(data))
        start = stop
    records = [copy.copy(r) for r in queue if not isinstance(r, ca.QInsEnvelop)]
    frames = ca.Assembler.extract_frame(records)
    symbols = {**envelopes, **frames}
    drive, probe = [], [ca._QInsPWaitTrig("pw0")]
    for n, record in enumerate(records):
        if hasattr(record, "frame_idx") and hasattr(record, "frame"):
            record.frame_idx = symbols[record.frame].frame_idx
        if hasattr(record, "envelop_slice") and hasattr(record, "envelop"):
            record.envelop_slice = symbols[record.envelop].envelop_slice
        if isinstance(record, ca.QInsCapture):
            drive.append(ca.QInsPlayZero(record.tag, len(record) * ca.global_config["capture_step"]))
            record.tag = f"c{n}"
            probe.append(record)
        elif isinstance(record, ca.QInsWaitTrig):
            drive.append(record)
            probe.append(ca._QInsPWaitTrig(f"pw{n}"))
        else:
            drive.append(record)
            probe.append(ca._QInsPTrigDelay(f"d{n}", record.overhead))
    probe.append(ca._QInsPJump("j", "pw0"))
    merged, run = [], 0.0
    for record in probe:
        if isinstance(record, ca._QInsPTrigDelay):
            run += float(record.delay)
            continue
        if run:
            merged.append(ca._QInsPTrigDelay(f"m{len(merged)}", run))
        merged.append(record)
        run = 0.0
    drive_symbol = {r.tag: i for i, r in enumerate(drive)}
    probe_symbol = {r.tag: i for i, r in enumerate(merged)}
    for queue_, symbol in ((drive, drive_symbol), (merged, probe_symbol)):
        for record in queue_:
            if hasattr(record, "ins_idx") and hasattr(record, "target"):
                record.ins_idx = symbol[record.target]
    rows = np.zeros((6, 81920), dtype=np.uint32)
    words = np.frombuffer(b"".join(bytes(r) for r in drive), dtype=np.int32)
    rows[0, : len(words)] = words.view(np.uint32)
    envelope_rows = np.stack([memory] + [np.zeros(102400, np.int16)] * 5)
    return envelope_rows, rows, np.frombuffer(b"".join(bytes(r) for r in merged), dtype=np.int32)


def best(run, queue):
    times = []
    for _ in range(ROUNDS):
        begin = time.perf_counter()
        run(queue)
        times.append(time.perf_counter() - begin)
    return min(times)


def refusal_time(refused):
    begin = time.perf_counter()
    try:
        refused()
    except ValueError:
        return time.perf_counter() - begin
    raise AssertionError("the delay was not refused")


def refusals():
    asm = ca.Assembler()
    long_silences = [ca.QInsWaitTrig("t"), ca.QInsPlayZero("a", 17.0), ca.QInsPlayZero("b", 17.0),
                     ca.QInsCapture("c", 1.6e-07), ca.QInsWait("w"), ca.QInsEnd("end")]
    setter = refusal_time(lambda: asm.set_probe_delay(1, 1e4))
    load = refusal_time(lambda: asm.set_chnl_cmdq(3, long_silences))
    print("delays that do not fit a probe command memory, refused in")
    print(f"  set_probe_delay(1, 1e4): {setter * 1e3:9.3f} ms")
    print(f"  a load whose silences add up to 34 s: {load * 1e3:9.3f} ms")


def main():
    queue = make_queue()
    assert len(queue) == RECORDS
    ours = best(library, queue)
    theirs = best(reference, queue)
    print(f"command assembler, {RECORDS} records loaded and assembled")
    print(f"  library:   {RECORDS / ours:12,.0f} records/s")
    print(f"  reference: {RECORDS / theirs:12,.0f} records/s")
    print(f"  ratio reference/library: {theirs / ours:.2f}")
    refusals()


if __name__ == "__main__":
    main()
