"""The kernel tool chain end to end: kernel source text to machine words.

Three measurements, each printed with its target:

1. a kernel of 1,000 straight-line statements (register moves, waits,
   delays, plays and captures) compiled from source text to machine words
   (`Kernel.form_kernel`, `pass_driver`, `Abi.compile`), against CPython's
   own `compile()` of the same source text in the same run: the ratio must
   be at most 3;
2. the same kernel shape at 10,000 and 100,000 statements: the time per
   statement must stay flat, at 100,000 within 1.2x of that at 1,000;
3. 10,000 compiles of a small kernel, as a parameter sweep makes them: the
   resident memory may grow by less than 5 MB.

Times are the best of several runs (the machine is shared; the best run is
the least disturbed). Exits with status 1 when a target is missed.
"""
import gc
import sys
import time

from corvane.compiler.assembler import Abi
from corvane.kelvo.kernel import Kernel
from corvane.kelvo.pass_driver import pass_driver

HEADER = [
    "def sweep(amp: kv.Var, shots: kv.Reg = 100):",
    "    r: kv.Reg = 0",
    "    lo: kv.Frame = kv.frame(4.5e9, 0.0, 1)",
    "    pulse: kv.Envelope = kv.ins_envelope(np.hanning(64))",
]
# one statement per line, in a cycle: what a long hand-written or generated
# pulse sequence is made of
STATEMENTS = [
    "    r = {i}",
    "    kv.wait(1e-7)",
    "    kv.play(lo, pulse, amp)",
    "    kv.wait(2e-7)",
    "    kv.capture([0, 1], 1e-6, 0, 1e-6)",
    "    kv.wait(1e-6)",
]

SMALL = """\
def rabi(amp: kv.Var):
    r: kv.Reg = 0
    lo: kv.Frame = kv.frame(4.5e9, 0.0, 1)
    pulse: kv.Envelope = kv.ins_envelope(np.hanning(64))
    kv.wait_trigger()
    kv.play(lo, pulse, amp)
    kv.wait(2e-7)
    kv.capture([0, 1], 1e-6, 0, 1e-6)
    r = 5
"""


def source(statements):
    lines = HEADER + [STATEMENTS[i % len(STATEMENTS)].format(i=i % 30000) for i in range(statements)]
    return "\n".join(lines) + "\n"


def chain(text, *args, unlimited=False):
    """Source text to machine words: what a host does per program. The
    sequencer holds 20K instructions, which the default checkers enforce;
    `unlimited` leaves that one check out, for programs only a benchmark
    makes."""
    kernel = Kernel.form_kernel(text, list(args))
    if unlimited:
        checkers = kernel.pass_params["checkers"]
        kernel.pass_params["checkers"] = [c for c in checkers if c.__name__ != "IRNumberChecker"]
    result = pass_driver(kernel)
    return Abi.compile(result[-1])


def best_time(work, trials):
    best = float("inf")
    for _ in range(trials):
        start = time.perf_counter()
        work()
        best = min(best, time.perf_counter() - start)
    return best


def resident_bytes():
    with open("/proc/self/statm") as statm:
        pages = int(statm.read().split()[1])
    return pages * 4096


def measure_ratio():
    text = source(1000)
    words = len(chain(text, 0.5)) // 8
    ours = best_time(lambda: chain(text, 0.5), 15)
    cpython = best_time(lambda: compile(text, "<kernel>", "exec"), 15)
    ratio = ours / cpython
    print(f"1. 1,000 statements, source to {words:,} machine words: {ours * 1e3:.1f} ms;"
          f" CPython compile(): {cpython * 1e3:.1f} ms; ratio {ratio:.2f} (target at most 3)")
    return ratio <= 3


def measure_growth():
    """Time per statement at 1,000, 10,000 and 100,000 statements, all with
    the instruction-count check left out (the larger programs exceed it)."""
    ok = True
    per_statement_1000 = best_time(lambda: chain(source(1000), 0.5, unlimited=True), 15) / 1000
    for statements, trials in ((10_000, 5), (100_000, 2)):
        text = source(statements)
        per_statement = best_time(lambda: chain(text, 0.5, unlimited=True), trials) / statements
        growth = per_statement / per_statement_1000
        print(f"2. {statements:,} statements: {per_statement * 1e6:.2f} us per statement,"
              f" {growth:.2f}x that at 1,000" + (" (target at most 1.2x)" if statements == 100_000 else ""))
        if statements == 100_000:
            ok = growth <= 1.2
    return ok


def measure_memory():
    for _ in range(200):  # caches and pools reach their working size first
        chain(SMALL, 0.5)
    gc.collect()
    before = resident_bytes()
    for k in range(10_000):
        chain(SMALL, 0.25 + k * 1e-5)
    gc.collect()
    after = resident_bytes()
    growth = (after - before) / 2**20
    print(f"3. 10,000 compiles of a small kernel: resident {before / 2**20:.1f} MB before,"
          f" {after / 2**20:.1f} MB after, growth {growth:.2f} MB (target under 5 MB)")
    return growth < 5


def main():
    memory_ok = measure_memory()  # first, before the large programs swell the heap
    ratio_ok = measure_ratio()
    growth_ok = measure_growth()
    missed = [name for name, ok in (("ratio", ratio_ok), ("growth", growth_ok), ("memory", memory_ok)) if not ok]
    print("targets met" if not missed else "targets missed: " + ", ".join(missed))
    return 1 if missed else 0


if __name__ == "__main__":
    sys.exit(main())
