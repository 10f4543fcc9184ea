"""Command records from Python: making and packing them, the library's
classes against the same records written as Python dataclasses with struct.

A channel program's worth of drive records (register writes, frame resets,
plays, silences and jumps, 100,000 in all) is made and each record packed to
its 32 bytes. The reference classes are dataclasses whose _pack_cmd builds the
same command list and whose byte form packs it with struct. Prints
microseconds per record and the ratio reference time / library time (above
1: the library is faster); each variant keeps its best of several rounds.
"""
import struct
import time
from dataclasses import dataclass, field

import numpy as np

from corvane.compiler import command_assembler as ca

COUNT = 100_000
ROUNDS = 5
LAYOUT = struct.Struct("=BBIIHHHIIBBBBBBBB")


@dataclass
class RefCommand:
    tag: str

    def _check_attr(self):
        pass

    def _pack_cmd(self):
        return [0] * 9

    def __bytes__(self):
        self._check_attr()
        return self.list2bytes(self._pack_cmd())

    @staticmethod
    def list2bytes(cmd):
        if not isinstance(cmd, list):
            raise TypeError("cmd")
        return LAYOUT.pack(*cmd, *[0] * 8)


@dataclass
class RefMov(RefCommand):
    reg: int
    value: int
    type: str = "="

    def __post_init__(self):
        self.type2head = {"=": 0x38, "+": 0x48}

    def _pack_cmd(self):
        return [self.type2head[self.type], self.reg, self.value, 0, 0, 0, 0, 0, 0]


@dataclass
class RefPlayZero(RefCommand):
    width: float

    def _pack_cmd(self):
        units = round(float(self.width) / (32 / 8e9))
        return [0x44, 0, 0, units, 0, 0, 0, 0, 0]


@dataclass
class RefPlayWave(RefCommand):
    frame: str
    envelop: str
    amp: float
    attach_freq: float
    attach_phase: float

    def __post_init__(self):
        self.frame_idx = 0
        self.envelop_slice = slice(0, None, 1)

    def _pack_cmd(self):
        s = self.envelop_slice
        freq = np.uint32(round(self.attach_freq / 8e9 * 4294967296) % 4294967296)
        phase = np.uint32(round(np.fmod(np.fmod(self.attach_phase / np.pi / 2, 1) + 1, 1) * 4294967296) % 4294967296)
        return [0x04, self.frame_idx * 4, int(s.start / 64), int((s.stop - s.start) / 64),
                int(self.amp * 32768), 0, 0, freq, phase]


@dataclass
class RefJump(RefCommand):
    target: str

    def __post_init__(self):
        self.ins_idx = 0

    def _pack_cmd(self):
        return [0x18, 0, 0, self.ins_idx, 0, 0, 0, 0, 0]


def queue(mov, zero, wave, jump):
    records = []
    for i in range(COUNT // 4):
        records.append(mov(f"m{i}", i % 16, i))
        records.append(zero(f"z{i}", 1e-7))
        play = wave(f"p{i}", "f", "e", 0.5, 1e8, 0.25)
        play.frame_idx = i % 8
        play.envelop_slice = slice(64 * (i % 100), 64 * (i % 100) + 256, 200)
        records.append(play)
        records.append(jump(f"j{i}", f"m{i}"))
    return records


def run(classes):
    records = queue(*classes)
    return b"".join(bytes(record) for record in records)


def best_time(classes):
    best = float("inf")
    for _ in range(ROUNDS):
        start = time.perf_counter()
        run(classes)
        best = min(best, time.perf_counter() - start)
    return best


def main():
    library = (ca.QInsMov, ca.QInsPlayZero, ca.QInsPlayWave, ca.QInsJump)
    reference = (RefMov, RefPlayZero, RefPlayWave, RefJump)
    assert run(library) == run(reference)
    ours, theirs = best_time(library), best_time(reference)
    print(f"command records, made and packed: {COUNT:,} records")
    print(f"  library {ours / COUNT * 1e6:.2f} us/record, dataclasses and struct {theirs / COUNT * 1e6:.2f} us/record;"
          f" ratio {theirs / ours:.1f}")


if __name__ == "__main__":
    main()
