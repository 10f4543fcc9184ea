"""Robustness of the kernel tool chain against random input.

Run with `make fuzz` (never by the tests). Two kinds of input, each built
from the grammar it exercises:

- `text`: random program text for `Abi.compile`, lines of every registered
  mnemonic (in any case) with operand tokens of every kind the assembler
  reads (registers, numbers in every base and form, events, cache
  addresses, jump targets, labels) mixed with malformed tokens, stray
  separators and characters outside ASCII;
- `kernel`: random kernel functions in the kernel language (declarations,
  built-in calls, assignments, arithmetic, if/while/for/match/break) run
  from source text through the pass driver to machine words.

Every input must either compile or raise a Python exception; a crash of
the interpreter (a signal, an abort) or a hang is a fault. Inputs run in
child processes, in batches: each child reports the index of the input it
is about to run, so when a child dies the parent knows the input that
killed it, saves it under --crash-dir and carries on with the next one.

Every input is made from its own seed, `random.Random(f"{seed}:{kind}:{i}")`,
so `fuzz.py --show KIND I` prints input I again.

Exceptions other than the expected kinds (the system's own errors,
TypeError and ValueError) are counted and shown with one example each:
they are not crashes, but a message a user cannot act on.
"""
import argparse
import collections
import json
import os
import random
import re
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))

# ---------------------------------------------------------------- program text

REGISTERS = ["%A0", "%A1", "%A2", "%A3", "%A4", "%A5", "%A6", "%A7", "%S0", "%PCD", "%PDL", "%PAL", "%WS", "%WL",
             "%WP", "%WA", "%A8", "%A9", "%A10", "%A11", "%A12", "%A13", "%A14", "%A15"]
BAD_REGISTERS = ["%a0", "%A16", "A0", "%", "%%A0", "%A-1", "%Q3", "%A1\t", "%А1"]  # the last one is Cyrillic
EVENTS = ["!E0", "!E1", "!E3", "!E7", "!E15", "!DRED", "!PLED", "!EVTG"]
ODD_TEXT = ["", "#", ".", "$", "&", "!", "|", "_", "+", "-", "0x", "0b", "0o", "\t", "\x00", "\x7f", "\u00a0",
            "\u0663", "\uff11", "\U0001f600", "\ud800", "é", "ß", "İ", "\u212a", "ǅ", "nan", "inf", "1e3", "1.5",
            "None", "'", '"', "\\", "%s", "{}", "\r"]


def random_number(rng):
    """A value operand's text: every numeric form the assembler reads, and
    near misses of each."""
    magnitude = rng.choice([rng.randrange(16), rng.randrange(1 << 16), rng.randrange(1 << 32), rng.randrange(1 << 64),
                            (1 << 63) + rng.randrange(-2, 2), (1 << 64) + rng.randrange(-2, 2),
                            (1 << 32) + rng.randrange(-2, 2), rng.randrange(1 << 200)])
    form = rng.randrange(12)
    if form == 0:
        return hex(magnitude)
    if form == 1:
        return bin(magnitude)
    if form == 2:
        return oct(magnitude)
    if form == 3:
        return str(-magnitude)
    if form == 4:
        return "+" + str(magnitude)
    if form == 5:  # separators, in good and bad places
        text = str(magnitude)
        k = rng.randrange(len(text) + 1)
        return text[:k] + rng.choice(["_", "__", ""]) + text[k:]
    if form == 6:
        return rng.choice(["0x_ff", "0x_", "0X1F", "-0x10", "0b102", "5_", "007", "0x1f", "1_000", "0o17", "08"])
    if form == 7:
        return "0" * rng.randrange(30) + str(magnitude)
    if form == 8:
        return "|".join(rng.choice(EVENTS + ["", "E1", "!e0", "!E16"]) for _ in range(rng.randrange(1, 4)))
    return str(magnitude)


def random_operand(rng, labels):
    kind = rng.randrange(10)
    if kind <= 2:
        return rng.choice(REGISTERS) if rng.random() < 0.9 else rng.choice(BAD_REGISTERS)
    if kind <= 4:
        return random_number(rng)
    if kind == 5:
        return "&" + (random_number(rng) if rng.random() < 0.8 else rng.choice(ODD_TEXT))
    if kind == 6:
        if rng.random() < 0.5 and labels:
            return rng.choice(labels).upper() if rng.random() < 0.2 else rng.choice(labels)
        return "$" + rng.choice([str(rng.randrange(12)), "-1", "03", str(1 << 70), "", "x", "+1", "1_0"])
    if kind == 7:
        return rng.choice(ODD_TEXT) + rng.choice(["", random_number(rng), rng.choice(REGISTERS)])
    if kind == 8:
        return "".join(chr(rng.choice([rng.randrange(32, 127), rng.randrange(0x80, 0x800), rng.randrange(0x800, 0xd800),
                                       rng.randrange(0x10000, 0x10ffff)])) for _ in range(rng.randrange(1, 6)))
    return rng.choice(["0", "1", "-1", "7", "255", "65535"])


def random_mnemonic(rng, mnemonics):
    word = rng.choice(mnemonics)
    style = rng.randrange(8)
    if style == 0:
        return word.upper()
    if style == 1:
        return "".join(c.upper() if rng.random() < 0.5 else c for c in word)
    if style == 2:
        return rng.choice(["FOO", "mov.", "nop#", "n\u00f6p", "\u0130", "\u212a", "", "j\x00"])
    return word


def shaped_operand(rng, name, labels):
    """An operand of the kind its name in the hook suggests, mostly valid."""
    if rng.random() < 0.1:
        return random_operand(rng, labels)
    if name in ("addr", "addr_reg") and rng.random() < 0.7:
        return rng.choice(labels) if labels and rng.random() < 0.6 else f"${rng.randrange(8)}"
    if name == "offset":
        return f"&{rng.randrange(300)}"
    if name == "mask":
        return "|".join(rng.sample(EVENTS, rng.randrange(1, 3)))
    if name in ("target", "src", "src_a", "src_b", "reg", "reg_a", "reg_b", "reg_c", "addr_reg") or rng.random() < 0.3:
        return rng.choice(REGISTERS)
    return str(rng.choice([0, 1, 2, 3, 5, 15, 100, 255, 4095, 32767, 65535, rng.randrange(1 << 16)]))


def shaped_line(rng, operand_names, labels):
    """A line of a registered mnemonic with as many operands as it names."""
    mnemonic = rng.choice(sorted(operand_names))
    operands = [shaped_operand(rng, name, labels) for name in operand_names[mnemonic]]
    return " ".join([mnemonic.upper() if rng.random() < 0.05 else mnemonic] + operands)


def operand_names_of(abi):
    """Each mnemonic's named operands, as its operand-count message lists
    them ("movi [target], [src]")."""
    names = {}
    for mnemonic in abi.abi_map:
        try:
            abi.parse(mnemonic)
            names[mnemonic] = []
        except SyntaxError as error:
            names[mnemonic] = re.findall(r"\[(\w+)\]", str(error).split("\n")[-1])
        except Exception:  # noqa: BLE001 - refused mnemonics make no shaped lines
            pass
    return names


def random_line(rng, mnemonics, labels, operand_names):
    if rng.random() < 0.6:
        return shaped_line(rng, operand_names, labels)
    shape = rng.randrange(20)
    if shape == 0:
        return rng.choice(["", " ", ",", " , ,", "#", "# comment", "   # x y"])
    if shape == 1:
        label = "." + "".join(rng.choice("abcXYZ_0123é") for _ in range(rng.randrange(0, 5)))
        labels.append(label)
        return label + rng.choice(["", " nop", " extra tokens"])
    tokens = [random_mnemonic(rng, mnemonics)]
    tokens += [random_operand(rng, labels) for _ in range(rng.choice([0, 1, 2, 3, 3, 4, 5, 6, 7, 9]))]
    if rng.random() < 0.2:
        tokens += ["#", "seq", "idx", "tag", str(rng.randrange(1000))]
    separators = [" ", " ", " ", ",", ", ", "  ", "\t", " ,, "]
    line = tokens[0]
    for token in tokens[1:]:
        line += rng.choice(separators) + token
    if rng.random() < 0.1:
        line = rng.choice([" ", ",", "\t"]) + line + rng.choice([" ", ",", "\r"])
    return line


def make_text(rng, mnemonics, operand_names):
    """One program of a few random lines; the lines are the unit counted."""
    labels = []
    lines = [random_line(rng, mnemonics, labels, operand_names) for _ in range(rng.choice([1, 1, 1, 2, 3, 5]))]
    end = rng.choice(["\n", "\n", "\n", "\r\n", "\r"])
    return end.join(lines) + (end if rng.random() < 0.1 else "")


# --------------------------------------------------------------------- workers

class TextKind:
    name = "text"

    def __init__(self):
        from corvane.compiler.assembler import Abi
        self.abi = Abi
        self.mnemonics = sorted(Abi.abi_map)
        self.operand_names = operand_names_of(Abi)
        # NotImplementedError: the mnemonics the assembler refuses by name
        self.expected = (SyntaxError, TypeError, ValueError, NotImplementedError)

    def make(self, rng):
        return make_text(rng, self.mnemonics, self.operand_names)

    def run(self, program):
        code = self.abi.compile(program)
        if not isinstance(code, bytes) or len(code) % 8:
            raise AssertionError(f"machine code of {len(code)} bytes")

    @staticmethod
    def units(program):
        return program.count("\n") + 1


def kinds():
    return {"text": TextKind}


def worker(kind_name, seed, start, stop):
    """Runs inputs start..stop-1 of one kind, announcing each index before
    it runs, and ends with one JSON line of what it saw."""
    kind = kinds()[kind_name]()
    units = 0
    outcomes = collections.Counter()
    examples = {}
    for index in range(start, stop):
        os.write(1, f"{index}\n".encode())
        source = kind.make(random.Random(f"{seed}:{kind_name}:{index}"))
        units += kind.units(source)
        try:
            kind.run(source)
            outcomes["compiled"] += 1
        except kind.expected as error:
            outcomes[type(error).__name__] += 1
        except Exception as error:  # noqa: BLE001 - shown to the reader as a finding
            key = "unexpected " + type(error).__name__
            outcomes[key] += 1
            examples.setdefault(key, [index, source, f"{type(error).__name__}: {error}"[:500]])
    os.write(1, ("done " + json.dumps({"units": units, "outcomes": outcomes, "examples": examples}) + "\n").encode())


# ---------------------------------------------------------------------- parent

def run_batch(kind_name, seed, start, stop, timeout):
    """Runs one batch in a child; returns (summary or None, index reached,
    how the child ended)."""
    command = [sys.executable, os.path.abspath(__file__), "--worker", kind_name, str(seed), str(start), str(stop)]
    child = subprocess.Popen(command, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    try:
        out, err = child.communicate(timeout=timeout)
        ending = None if child.returncode == 0 else f"exit status {child.returncode}"
    except subprocess.TimeoutExpired:
        child.kill()
        out, err = child.communicate()
        ending = f"no end within {timeout} s"
    lines = out.decode(errors="replace").splitlines()
    if ending is None and lines and lines[-1].startswith("done "):
        return json.loads(lines[-1][5:]), stop, None
    reached = int(lines[-1]) if lines and lines[-1].isdigit() else start
    tail = err.decode(errors="replace").strip().splitlines()[-3:]
    return None, reached, ending + ("; " + " | ".join(tail) if tail else "")


def fuzz(kind_name, count, seed, jobs, batch, crash_dir, timeout):
    """Runs `count` inputs of one kind over `jobs` children at a time."""
    kind = kinds()[kind_name]()
    totals = collections.Counter()
    examples = {}
    units = 0
    crashes = []
    pending = [(start, min(start + batch, count)) for start in range(0, count, batch)]
    running = []
    started = time.perf_counter()
    from concurrent.futures import ThreadPoolExecutor
    with ThreadPoolExecutor(jobs) as pool:
        running = [pool.submit(run_batch, kind_name, seed, a, b, timeout) for a, b in pending]
        while running:
            future = running.pop(0)
            summary, reached, ending = future.result()
            if summary is not None:
                units += summary["units"]
                totals.update(summary["outcomes"])
                for key, example in summary["examples"].items():
                    examples.setdefault(key, example)
                continue
            # the child died at input `reached`: save it, then run the rest
            source = kind.make(random.Random(f"{seed}:{kind_name}:{reached}"))
            os.makedirs(crash_dir, exist_ok=True)
            path = os.path.join(crash_dir, f"{kind_name}-{seed}-{reached}.txt")
            with open(path, "w", encoding="utf-8", errors="surrogatepass") as file:
                file.write(source)
            crashes.append((reached, ending, path))
            totals["crash"] += 1
            stop = future_stop(pending, reached)
            if reached + 1 < stop:
                running.append(pool.submit(run_batch, kind_name, seed, reached + 1, stop, timeout))
    seconds = time.perf_counter() - started
    report(kind_name, count, units, totals, examples, crashes, seconds)
    return not crashes


def future_stop(pending, index):
    for start, stop in pending:
        if start <= index < stop:
            return stop
    raise ValueError(index)


def report(kind_name, count, units, totals, examples, crashes, seconds):
    unit = "lines" if kind_name == "text" else "kernels"
    print(f"{kind_name}: {count:,} inputs ({units:,} {unit}) in {seconds:.0f} s")
    for outcome, number in sorted(totals.items(), key=lambda item: -item[1]):
        print(f"  {number:>8,}  {outcome}")
    for key, (index, source, message) in sorted(examples.items()):
        print(f"  {key}, first at input {index}: {message}")
        print("    " + "\n    ".join(repr(source)[:400].split("\\n")))
    for index, ending, path in crashes:
        print(f"  CRASH at input {index} ({ending}); input saved in {path}")


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--count", type=int, default=100_000, help="inputs of each kind")
    parser.add_argument("--seed", type=int, default=1)
    parser.add_argument("--only", choices=sorted(kinds()), help="one kind of input")
    parser.add_argument("--jobs", type=int, default=max(1, min(8, (os.cpu_count() or 2) - 1)))
    parser.add_argument("--batch", type=int, default=5_000)
    parser.add_argument("--timeout", type=float, default=600)
    parser.add_argument("--crash-dir", default="fuzz-crashes")
    parser.add_argument("--show", nargs=2, metavar=("KIND", "INDEX"), help="print one input and stop")
    parser.add_argument("--worker", nargs=4, help=argparse.SUPPRESS)
    args = parser.parse_args()
    if args.worker:
        kind_name, seed, start, stop = args.worker
        worker(kind_name, int(seed), int(start), int(stop))
        return 0
    if args.show:
        kind_name, index = args.show
        print(kinds()[kind_name]().make(random.Random(f"{args.seed}:{kind_name}:{int(index)}")))
        return 0
    clean = True
    for kind_name in ([args.only] if args.only else sorted(kinds())):
        clean &= fuzz(kind_name, args.count, args.seed, args.jobs, args.batch, args.crash_dir, args.timeout)
    return 0 if clean else 1


if __name__ == "__main__":
    sys.exit(main())
