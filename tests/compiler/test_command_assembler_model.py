"""Random straight-line queues loaded and assembled, compared with a small
model written from the record layouts and the linking rules: every drive
word, every probe word and the capture statistics.

The model keeps the probe program in step the plain way: after each probe
trigger wait it sums the mirrored drive time plus the probe delay and, at
the end of each run of delays, emits the 16 ns steps that bring the probe
to the nearest step of that sum, in records of at most 65535 steps; the
silence in a capture's place lasts L + D capture steps."""
import math
import random
import struct

import pytest
np = pytest.importorskip("numpy")

from corvane.compiler import command_assembler as ca

DELAY_STEP = 1.6e-08
CAPTURE_STEP = 1.6e-08
UNIT = 32 / 8e9  # one play-zero unit


def nearest(x):
    return int(round(x))  # halves to even


def drive_record(opcode, reg=0, value=0, index=0, amp=0, freq_word=0, phase_word=0):
    return struct.pack("<BBIIHHHII8x", opcode, reg, value, index, amp, 0, 0, freq_word, phase_word)


def probe_record(opcode, flag=0, jump=0, length=0, steps=0):
    return struct.pack("<8H", steps, 0, length, 0, jump, 0, flag, opcode)


def frequency_word(freq):
    return nearest(freq / 8e9 * 2**32) % 2**32


def phase_word(phase):
    turns = math.fmod(math.fmod(phase / math.pi / 2, 1) + 1, 1)
    return nearest(turns * 2**32) % 2**32


def random_queue(rng):
    frames = [ca.QInsFrame(f"F{i}", rng.uniform(-4e9, 4e9)) for i in range(rng.randint(1, 3))]
    envelopes = [ca.QInsEnvelop(f"E{i}", np.linspace(0, 1, rng.randint(1, 200))) for i in range(rng.randint(1, 3))]
    body = [ca.QInsWaitTrig("T")]
    for n in range(rng.randint(0, 25)):
        kind, tag = rng.choice("pzcwmx"), f"r{n}"
        if kind == "p":
            body.append(ca.QInsPlayWave(tag, rng.choice(frames).tag, rng.choice(envelopes).tag, rng.uniform(0, 1.5),
                                        rng.uniform(-1e9, 1e9), rng.uniform(-7, 7)))
        elif kind == "z":
            body.append(ca.QInsPlayZero(tag, rng.choice([rng.randint(0, 500) * UNIT, rng.uniform(0, 2e-6), 5e-4])))
        elif kind == "c":
            steps = rng.randint(0, 128)
            width = min(steps * CAPTURE_STEP * rng.choice([1, 0.99, 1.01]), 2.048e-06)
            body.append(ca.QInsCapture(tag, width, rng.choice([0, 0, rng.randint(0, min(steps, 5)) * CAPTURE_STEP])))
        elif kind == "w":
            body.append(ca.QInsWaitTrig(tag))
        elif kind == "m":
            body.append(ca.QInsMov(tag, rng.randint(0, 15), rng.randint(0, 2**32 - 1), rng.choice("=+")))
        else:
            body.append(ca.QInsWait(tag))
    return [*frames, *envelopes, *body, ca.QInsWait("X"), ca.QInsEnd("END")]


def model(queue, drive_delay, probe_delay):
    """(drive bytes, probe bytes, capture_count, capture_points) of a queue."""
    frame_numbers = {r.tag: n for n, r in enumerate(r for r in queue if type(r) is ca.QInsFrame)}
    places, start = {}, 0
    for record in queue:
        if type(record) is ca.QInsEnvelop:
            stop = start + -(-2 * len(record.envelop) // 64) * 64
            places[record.tag], start = (start, stop), stop

    drive, probe, counts, points = [], [], [0], [[]]
    state = {"run": None, "since_wait": 0.0, "emitted": 0}

    def mirror(seconds):
        state["run"] = (state["run"] or 0.0) + seconds
        state["since_wait"] += seconds

    def to_probe(data, trigger_wait=False):
        if state["run"]:
            total = nearest(state["since_wait"] / DELAY_STEP)
            left, state["emitted"] = total - state["emitted"], total
            while True:
                probe.append(probe_record(1, 3, steps=min(left, 65535)))
                left -= 65535
                if left <= 0:
                    break
        state["run"] = None
        probe.append(data)
        if trigger_wait:
            state["since_wait"], state["emitted"] = 0.0, 0

    to_probe(probe_record(0), True)
    for record in queue:
        kind = type(record)
        if kind is ca.QInsEnvelop:
            continue
        if kind is ca.QInsCapture:
            length, delay = nearest(record.width / CAPTURE_STEP), nearest(record.probe_delay / CAPTURE_STEP)
            drive.append(drive_record(0x44, index=nearest((length + max(delay, 0)) * CAPTURE_STEP / UNIT)))
            counts[-1] += 1
            points[-1].append(length * CAPTURE_STEP)
            if delay > 0:
                to_probe(probe_record(2, 1, steps=delay) + probe_record(2, 3, length=length, steps=length - delay)
                         + probe_record(2, 2, length=length, steps=delay))
            else:
                to_probe(probe_record(2, 3, length=length, steps=length))
        elif kind is ca.QInsWaitTrig:
            counts.append(0)
            points.append([])
            drive.append(drive_record(0xF4))
            if drive_delay:
                drive.append(drive_record(0x44, index=nearest(drive_delay / UNIT)))
            to_probe(probe_record(0), True)
            if probe_delay:
                mirror(probe_delay)
        elif kind is ca.QInsPlayWave:
            start, stop = places[record.envelop]
            drive.append(drive_record(4, frame_numbers[record.frame] * 4, start // 64, (stop - start) // 64,
                                      int(record.amp * 32768), frequency_word(record.attach_freq),
                                      phase_word(record.attach_phase)))
            mirror((stop - start) / 2 / 8e9)
        elif kind is ca.QInsPlayZero:
            units = nearest(record.width / UNIT)
            drive.append(drive_record(0x44, index=units))
            mirror(units * UNIT)
        else:
            if kind is ca.QInsFrame:
                drive.append(drive_record(0x11, frame_numbers[record.tag] * 4, frequency_word(record.freq)))
            elif kind is ca.QInsMov:
                drive.append(drive_record({"=": 0x38, "+": 0x48}[record.type], record.reg, record.value))
            else:
                drive.append(drive_record({ca.QInsWait: 0x00, ca.QInsEnd: 0xF8}[kind]))
            mirror(0.0)
    to_probe(probe_record(3, jump=0))
    return b"".join(drive), b"".join(probe), counts, points


@pytest.mark.parametrize("first_seed", range(0, 300, 50))
def test_random_queues_against_the_model(first_seed):
    for seed in range(first_seed, first_seed + 50):
        rng = random.Random(seed)
        queue = random_queue(rng)
        drive_delay = rng.choice([0, 0, rng.randint(1, 50) * UNIT])
        # probe delays of 1 ns past a 4 ns grid: no mirrored sum is ever an exact half step
        probe_delay = rng.choice([1e-9, 5e-9, 2.1e-8, 1.01e-7, 2.0001e-3 + 1e-9])
        asm = ca.Assembler()
        asm.set_drive_delay(5, drive_delay)
        asm.set_probe_delay(1, probe_delay)
        asm.set_chnl_cmdq(5, queue)
        _, drives, probes = asm.assemble()
        drive, probe, counts, points = model(queue, drive_delay, probe_delay)
        row = drives[1][2].tobytes()
        assert row == drive + bytes(len(row) - len(drive)), seed
        assert probes[1].tobytes() == probe, seed
        assert (asm.capture_count[1], asm.capture_points[1]) == (counts, points), seed
