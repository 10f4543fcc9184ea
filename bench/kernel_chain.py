"""The kernel tool chain end to end: kernel source text to machine words.

Each measurement is printed with its target; the ratios are to CPython's own
`compile()` of the same source text, measured in the same run:

1. a sweep point: 101 compiles of a small kernel (a frame, an envelope, a
   trigger wait, a play, a capture and waits), each with a new amplitude,
   as a parameter sweep makes them: at most 5x `compile()`;
2. a kernel of 1,000 straight-line statements (register moves, waits,
   delays, plays and captures) compiled again and again with the collector
   running (the steady state of a sweep over a long program): at most 2x
   `compile()`;
3. the same kernel shape at 5,000 statements: the time per statement
   within 1.2x of that at 1,000 (and, for information, at 10,000 and
   100,000 statements);
4. memory: the peak resident memory over 100 compiles of the 5,000-statement
   kernel at most 1.5x that of one compile (each in a process of its own),
   and 10,000 compiles of the small kernel growing the resident memory by
   less than 5 MB.

Times are the best of several runs (the machine is shared; the best run is
the least disturbed). Exits with status 1 when a target is missed.
"""
import gc
import os
import subprocess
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


_UNLIMITED = []  # the default checkers but the instruction count's, made once


def chain(text, *args, unlimited=False):
    """Source text to machine words: what a host does per program. The
    sequencer holds 20K instructions, which the default checkers enforce;
    `unlimited` leaves that one check out, for programs only a benchmark
    makes. The list it puts in is made once, so that the hand-over from
    form_kernel to the pass driver makes no new object, as at every size:
    a new object there would set off a collection that walks the live
    kernel, and measure that instead."""
    kernel = Kernel.form_kernel(text, list(args))
    if unlimited:
        if not _UNLIMITED:
            _UNLIMITED.extend(c for c in kernel.pass_params["checkers"] if c.__name__ != "IRNumberChecker")
        kernel.pass_params["checkers"] = _UNLIMITED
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


def per_compile(works, compiles, trials):
    """Seconds per call of each work(k) over runs of `compiles` calls one
    after the other, with the collector running: the mean of each work's
    best run. The works take turns, so that a disturbance of the machine
    meets them alike."""
    best = [float("inf")] * len(works)
    for _ in range(trials):
        for at, work in enumerate(works):
            best[at] = min(best[at], best_time(lambda: [work(k) for k in range(compiles)], 1))
    return [seconds / compiles for seconds in best]


def against_compile(text, compiles, trials):
    """Seconds per compile of `text` with new amplitudes, run after run, and
    per CPython compile() of it, measured alike."""
    chain(text, 0.5)
    return per_compile([lambda k: chain(text, 0.25 + k * 1e-3), lambda k: compile(text, "<kernel>", "exec")],
                       compiles, trials)


def measure_sweep():
    ours, cpython = against_compile(SMALL, 101, 9)
    print(f"1. sweep point, 101 compiles of a small kernel with new amplitudes: {ours * 1e6:.0f} us each;"
          f" CPython compile(): {cpython * 1e6:.0f} us; ratio {ours / cpython:.2f} (target at most 5)")
    return ours / cpython <= 5


def measure_steady():
    text = source(1000)
    ours, cpython = against_compile(text, 20, 7)
    print(f"2. 1,000 statements, source to {len(chain(text, 0.5)) // 8:,} machine words, compiled again and again:"
          f" {ours * 1e3:.1f} ms each; CPython compile(): {cpython * 1e3:.1f} ms;"
          f" ratio {ours / cpython:.2f} (target at most 2)")
    return ours / cpython <= 2


def measure_growth():
    """Time per statement at 5,000 statements (and 10,000 and 100,000) against
    that at 1,000, in runs of repeated compiles, all with the
    instruction-count check left out (the larger programs exceed it)."""
    def per_statement(statements, compiles, trials):
        """Seconds per statement at `statements`, and in as many statements
        made of 1,000-statement kernels, measured in turns."""
        text, short = source(statements), source(1000)
        chain(text, 0.5, unlimited=True)
        long_run, short_run = per_compile(
            [lambda k: chain(text, 0.25 + k * 1e-3, unlimited=True),
             lambda k: [chain(short, 0.25 + k * 1e-3, unlimited=True) for _ in range(statements // 1000)]],
            compiles, trials)
        return long_run / statements, short_run / statements

    ok = True
    for statements, compiles, trials in ((5_000, 5, 8), (10_000, 2, 3), (100_000, 1, 2)):
        per_long, per_short = per_statement(statements, compiles, trials)
        growth = per_long / per_short
        target = " (target at most 1.2x)" if statements == 5_000 else ""
        print(f"3. {statements:,} statements: {per_long * 1e6:.2f} us per statement,"
              f" {growth:.2f}x that at 1,000{target}")
        if statements == 5_000:
            ok = growth <= 1.2
    return ok


# the peak of the process's own memory: VmHWM (getrusage's figure would
# carry over the parent's peak)
PEAK_CHILD = """
import sys
sys.path.insert(0, {here!r})
import kernel_chain
text = kernel_chain.source(5000)
for k in range({compiles}):
    kernel_chain.chain(text, 0.25 + k * 1e-3)
with open("/proc/self/status") as status:
    print(next(line for line in status if line.startswith("VmHWM:")).split()[1])
"""


def peak_resident(compiles):
    """The peak resident memory (bytes) of a process that compiles the
    5,000-statement kernel `compiles` times."""
    child = PEAK_CHILD.format(here=os.path.dirname(os.path.abspath(__file__)), compiles=compiles)
    done = subprocess.run([sys.executable, "-c", child], capture_output=True, text=True, check=True)
    return int(done.stdout.split()[-1]) * 1024


def measure_peak():
    one, hundred = peak_resident(1), peak_resident(100)
    ratio = hundred / one
    print(f"4. 5,000 statements: peak resident memory {one / 2**20:.1f} MB for one compile,"
          f" {hundred / 2**20:.1f} MB over 100 compiles; ratio {ratio:.2f} (target at most 1.5)")
    return ratio <= 1.5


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
    print(f"4. 10,000 compiles of a small kernel: resident {before / 2**20:.1f} MB before,"
          f" {after / 2**20:.1f} MB after, growth {growth:.2f} MB (target under 5 MB)")
    return growth < 5


def main():
    memory_ok = measure_memory()  # first, before the large programs swell the heap
    results = [("sweep", measure_sweep()), ("steady", measure_steady()), ("growth", measure_growth()),
               ("memory", memory_ok), ("peak", measure_peak())]
    missed = [name for name, ok in results if not ok]
    print("targets met" if not missed else "targets missed: " + ", ".join(missed))
    return 1 if missed else 0


if __name__ == "__main__":
    sys.exit(main())
