"""Parsing kernels in a sweep: the kernel front end against the reference road.

A kernel of realistic shape (registers, frames, envelopes and 40 built-in
calls with literal and name arguments) is parsed again and again with new
argument values, as a parameter sweep does. The library evaluates such calls
directly; the reference road prints every call back to source text,
compiles it and evaluates it with the merged symbol tables (what a
straightforward front end does per call), patched in for comparison.
Prints kernels per second and calls per second for both, and the ratio
reference time / library time (above 1: the library is faster). Rounds
alternate between the two and each keeps its best round.
"""
import ast
import time

from corvane.kelvo import kernel as K

CALLS = 40
KERNELS = 300
REPEATS = 5

SOURCE = "def sweep(amp: kv.Var, n: kv.Var = 4):\n" + "".join([
    "    r: kv.Reg = 0\n",
    "    lo: kv.Frame = kv.frame(4.5e9, 0.0, 1)\n",
    "    env: kv.Envelope = kv.ins_envelope(np.ones(64))\n",
] + [
    "    kv.play(lo, env, amp)\n" if i % 4 == 0 else
    "    kv.wait_points(n)\n" if i % 4 == 1 else
    "    kv.delay(2e-7)\n" if i % 4 == 2 else
    "    kv.debug(r)\n"
    for i in range(CALLS)
])


def reference_eval(self, node, locals_list):
    """Unparse, compile and eval per call."""
    table = {"self": self, "node": node, "locals_list": locals_list}
    for symbols in locals_list:
        table.update(symbols)
    try:
        return eval(compile(ast.unparse(node), "<kernel>", "eval"), vars(K), table)
    except Exception as error:
        self._raise_error(K.KernelParseError, node, f"Function Parse Error, {error}")


class ReferenceKernel(K.Kernel):
    _kernel_eval = reference_eval


def run(cls):
    k = cls(src=SOURCE, args=[0.5])
    start = time.perf_counter()
    for i in range(KERNELS):
        k(0.1 + i * 1e-3)
    return time.perf_counter() - start


def main():
    best = {K.Kernel: float("inf"), ReferenceKernel: float("inf")}
    for _ in range(REPEATS):
        for cls in best:
            best[cls] = min(best[cls], run(cls))
    library, reference = best[K.Kernel], best[ReferenceKernel]
    for name, seconds in [("library", library), ("reference", reference)]:
        print(f"{name:9}: {KERNELS / seconds:9.0f} kernels/s  {KERNELS * (CALLS + 2) / seconds:10.0f} calls/s")
    print(f"ratio reference / library: {reference / library:.2f}")


if __name__ == "__main__":
    main()
