"""Abi.compile throughput on a generated program of 100,000 lines.

The program draws its lines from every instruction family, with labels,
jumps forward and backward, comment lines and the trailing comments the
kernel tool chain's translator writes. Prints lines and bytes per second,
and the same program assembled line by line through instruction objects
(Abi.parse and bytes()) as a reference.
"""
import random
import time

from corvane.compiler.assembler import Abi

LINES = 100_000
BLOCK_LINES = 25
EARLY_BLOCKS = 500  # jump targets stay below the 16-bit address fields' limit

# registers 0..15: the ones every register field, nibbles included, accepts
REGISTERS = ["%A0", "%A1", "%A2", "%A3", "%A4", "%A5", "%A6", "%A7", "%S0", "%PCD", "%PDL", "%PAL", "%WS", "%WL",
             "%WP", "%WA"]

FAMILIES = [
    "movi {r} {v}", "mov {r} {s}", "add {r} {s} {t}", "subi {r} {s} {v}", "slli {r} {s} 3",
    "xor {r} {s} {t}", "not {r} {s}", "dbg {s}", "swi {v} &{c}", "sw {s} &{c}", "lw {r} &{c}",
    "wtg", "witi {v}", "wnt", "eclr !E{e}|!E3", "elw {r}", "nlw {r}", "nsw {s}", "cten 0x0f", "ctdis 0x0f",
    "ctrd {r} {m}", "ctsto {m}", "clrpulse", "rdriedge", "rdpulsecnt", "slcpulsecntchnl {c}", "slctrigsrc {c} 1",
    "gtsi 0x{v:x} 1 100 0 2", "gtg {v}", "cap {c} {m}", "capi {c} 100 200 300 {m}", "capi16 {c} 5 7 9 {m}",
    "pth {c} {v}", "prot {c} {v} -{v}", "fmsi 0b{v:032b} 1000 2000", "Fmai 0b{v:032b} 1000 2000",
    "plyi 1 0x{v:x} 100 0x7FFF 0 1000 2000", "plyic 1 0x{v:x} 0 0x7FFF 0 1000 2000", "frst", "drst",
    "plyiddr 4096 100 3 25 3 1 1", "lodiddr 4096 100 1 2", "jal {r}", "jmov {r}", "jsw {s}",
]
JUMPS = ["jali {L}", "blti {s} {v} {L}", "beqi {s} 0x0001 {L}", "bneqi {s} 0x0200ff {L}", "jeqi {v} {L}",
         "csei {c} {L}", "lopi {v} {L}", "lopiq 10 {L}", "j {L}", "jji {L}", "jr {r}", "jj {s} {t}",
         "blt {s} {t} {r}", "lop {s} {t}"]


def program(seed=1):
    rng = random.Random(seed)
    lines = []
    block = 0
    while len(lines) < LINES:
        lines.append(f".b{block}")
        # backward to an early block, or forward to the next block
        target = f".b{rng.randrange(EARLY_BLOCKS)}" if block > EARLY_BLOCKS or rng.random() < 0.5 else f".b{block + 1}"
        for k in range(BLOCK_LINES - 1):
            operands = dict(r=rng.choice(REGISTERS), s=rng.choice(REGISTERS), t=rng.choice(REGISTERS), v=rng.randrange(1, 30000),
                            c=rng.randrange(256), m=rng.randrange(4), e=rng.randrange(16), L=target)
            if k % 8 == 7:
                lines.append(rng.choice(JUMPS).format(**operands))
            elif k % 11 == 10:
                lines.append("# comment")
            else:
                line = rng.choice(FAMILIES).format(**operands)
                lines.append(line + (f" # seq idx tag {len(lines)}" if rng.random() < 0.3 else ""))
        block += 1
    return "\n".join(lines[:LINES])


def per_second(work, repeat, trials=5):
    """Calls per second: the best of `trials` runs of `repeat` calls (the
    machine is shared; the best run is the least disturbed)."""
    result = work()
    best = float("inf")
    for _ in range(trials):
        start = time.perf_counter()
        for _ in range(repeat):
            result = work()
        best = min(best, (time.perf_counter() - start) / repeat)
    return 1 / best, result


def main():
    text = program()
    rate, code = per_second(lambda: Abi.compile(text), 10)
    print(f"Abi.compile: {LINES:,} lines, {len(code):,} bytes")
    print(f"  {rate * LINES / 1e6:.2f} M lines/s, {rate * len(code) / 1e6:.1f} MB/s")

    program_lines = Abi.add_header(text).split("\n")

    def through_objects():
        out = []
        for index, line in enumerate(program_lines):
            obj = Abi.parse(line, index)
            out.append(bytes(obj))
        return b"".join(out)

    reference_rate, reference = per_second(through_objects, 1, trials=2)
    assert reference == code
    print(f"  instruction objects (Abi.parse, bytes): {reference_rate * LINES / 1e6:.3f} M lines/s;"
          f" compile is {rate / reference_rate:.0f}x faster")


if __name__ == "__main__":
    main()
