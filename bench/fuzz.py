"""Robustness of the kernel tool chain against random input.

Run with `make fuzz` (never by the tests). Three kinds of input, each built
from the grammar it exercises:

- `text`: random program text for `Abi.compile`, lines of every registered
  mnemonic (in any case) with operand tokens of every kind the assembler
  reads (registers, numbers in every base and form, events, cache
  addresses, jump targets, labels) mixed with malformed tokens, stray
  separators and characters outside ASCII;
- `kernel`: random kernel functions in the kernel language (declarations,
  built-in calls, assignments, arithmetic, if/while/for/match/break) run
  from source text through the pass driver to machine words;
- `property`: random valid kernels (tests/integration/kernel_property.py)
  whose machine code must keep what their source says: they compile and
  assemble, every jump lands on the first word of its target, and the
  straight-line times between plays, captures and triggers are those of
  the source. A kernel that does not is a failure, shown with its source.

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
import resource
import subprocess
import sys
import time

CHILD_MEMORY = 3 << 30  # bytes of address space a child may take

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


# ------------------------------------------------------------- kernel sources

REG_NAMES = ["r", "s", "t"]
VAR_NAMES = ["n", "amps", "flag"]
ODD_VALUES = ["0", "1", "-1", "3", "7", "0.5", "-0.5", "1e-7", "2e-7", "1e-6", "0.0", "1e300", "-1e300", "1e-300",
              "float('nan')", "float('inf')", "-float('inf')", "2**31", "2**32", "2**63", "-2**63", "2**64", "10**30",
              "True", "None", "'S2'", "''", "[]", "[0, 1]", "[0, 1, 2, 3, 4, 5, 6, 7, 8]", "(1, 2)", "{}", "1j",
              "0.5 - 0.5j", "n", "r", "amps", "amps[0]", "n * 2", "-n", "lo", "pulse", "wave", "trig", "slots",
              "np.ones(4)", "np.zeros(0)", "np.hanning(64)", "np.linspace(-1, 1, 256)", "x", "undefined_name"]
CALLS = {
    "wait": ["1e-7"], "wait_points": ["64"], "delay": ["2e-7"],
    "wait_trigger": [], "trigger": ["'S2'", "'S3'"], "play": ["lo", "pulse", "amp"],
    "play_continue": ["lo", "pulse", "0.3"], "play_hold": ["lo", "pulse", "0.3"],
    "capture": ["[0, 1]", "1e-6", "0", "1e-6"], "rotate": ["[0, 1]", "0.5 - 0.5j"], "threshold": ["[0, 1]", "0.25"],
    "frame_add": ["[1]", "1e6", "0.1"], "frame_reset": [], "load_ddr": ["wave"], "play_ddr": ["wave"],
    "start_count": ["['T_1', 'T_2']"], "stop_count": ["['T_1']"], "read_count": ["r"], "clear_pulses": [],
    "read_rising_edge": [], "read_pulse_count": [], "count_channel": ["3"], "debug": ["r"], "debug_count": ["s"],
    "trigger_source": ["['T_1']", "1"], "read_count8": ["r"], "read_protocol": ["s"], "count_check": ["t"],
    "frame": ["4.5e9", "0.0", "2"], "ins_envelope": ["np.ones(8)"], "freq_list": ["[6.1e9]"],
    "trigger_config": ["0", "1e-7", "1", "1e-6", "['S2']"], "arb_wave": ["'w'", "np.ones(64)"],
}
DECLARATIONS = [
    "lo: kv.Frame = kv.frame(4.5e9, 0.0, 1)",
    "pulse: kv.Envelope = kv.ins_envelope(np.hanning(64))",
    "slots: kv.Freqlist = kv.freq_list([6.1e9, 6.2e9])",
    "trig: kv.TrgConf = kv.trigger_config(0, 1e-7, 1, 1e-6, ['S2', 'FS1'])",
    "wave: kv.ArbWave = kv.arb_wave('chirp', np.linspace(-1, 1, 256))",
    "n: kv.Var = 3",
    "amps: kv.Var = [0.1, 0.2, 0.3]",
    "flag: kv.Var = 1",
    "k: kv.Int = 5",
]


class Clean:
    """While set, the kernel generator writes only what the language accepts."""
    on = False


def odd(rng, probability):
    return not Clean.on and rng.random() < probability


def kernel_value(rng):
    if Clean.on or rng.random() < 0.7:
        return rng.choice(["0", "1", "2", "3", "5", "100", "0.5", "1e-7", "n", "amps[1]"])
    return rng.choice(ODD_VALUES)


def kernel_call(rng):
    name = rng.choice(sorted(CALLS)) if not odd(rng, 0.05) else rng.choice(["nothing", "frame_", "__import__"])
    args = list(CALLS.get(name, []))
    if odd(rng, 0.15) and args:
        args[rng.randrange(len(args))] = rng.choice(ODD_VALUES)
    if odd(rng, 0.04):
        args = args[:rng.randrange(len(args) + 1)] if rng.random() < 0.5 else args + [kernel_value(rng)]
    if odd(rng, 0.03):
        args.append("amp=1")
    owner = "kv" if not odd(rng, 0.05) else rng.choice(["kelvo", "np", "os", "x"])
    return f"{owner}.{name}({', '.join(args)})"


def kernel_test(rng):
    if Clean.on:
        return f"{rng.choice(REG_NAMES)} {rng.choice(['==', '!=', '>'])} {rng.choice(['0', '1', '3', '5'])}"
    left = rng.choice(REG_NAMES * 3 + VAR_NAMES + ["amps[0]", "k", "x", "kv.capture_count()", "r + 1"])
    op = rng.choice(["==", "!=", ">", "==", "!=", ">", "<", ">=", "<=", "is", "in"])
    right = rng.choice(["0", "1", "3", "5"]) if rng.random() < 0.7 else kernel_value(rng)
    shape = rng.randrange(10)
    if shape == 0:
        return rng.choice(["True", "kv.capture_count()", "flag", "amps[0] > 0.15"])
    if shape == 1:
        return f"{left} {op} {right} {op} 1"
    if shape == 2:
        return f"not {left} {op} {right}"
    if shape == 3:
        return f"{left} {op} {right} and r == 1"
    return f"{left} {op} {right}"


def kernel_statements(rng, depth, in_loop, budget):
    lines = []
    for _ in range(rng.randrange(1, 5)):
        if budget[0] <= 0:
            break
        budget[0] -= 1
        lines += kernel_statement(rng, depth, in_loop, budget)
    return lines or ["pass"]


def indented(lines):
    return ["    " + line for line in lines]


def kernel_statement(rng, depth, in_loop, budget):
    roll = rng.random()
    if depth < 3 and roll < 0.25:
        kind = rng.choice(["if", "if_else", "while", "while_true", "for_range", "for_list", "match", "for_call"])
        body = indented(kernel_statements(rng, depth + 1, kind.startswith(("while", "for")) or in_loop, budget))
        if kind == "if":
            return [f"if {kernel_test(rng)}:"] + body
        if kind == "if_else":
            other = indented(kernel_statements(rng, depth + 1, in_loop, budget))
            middle = [f"elif {kernel_test(rng)}:"] + indented(kernel_statements(rng, depth + 1, in_loop, budget)) \
                if rng.random() < 0.3 else []
            return [f"if {kernel_test(rng)}:"] + body + middle + ["else:"] + other
        if kind == "while":
            return [f"while {kernel_test(rng)}:"] + body
        if kind == "while_true":
            return ["while True:"] + body + indented([rng.choice(["break", f"if {kernel_test(rng)}:", "r = r + 1"])]) + \
                (indented(indented(["break"])) if body and rng.random() < 0.5 else [])
        if kind.startswith("for") and Clean.on:
            return [f"for n in {rng.choice(['range(3)', 'amps', '[1, 2]', 'range(2, 8, 2)'])}:"] + body
        if kind == "for_range":
            return [f"for {rng.choice(['n', 'n', 'n', 'r', 'i'])} in range({rng.choice(['3', '3', 'flag', '0', '-1', '40', 'r', '2, 8, 2'])}):"] + body
        if kind == "for_list":
            return [f"for {rng.choice(['n', 'n', 'a', 'r'])} in {rng.choice(['amps', '[1, 2]', '[]', 'n', 'np.ones(3)'])}:"] + body
        if kind == "for_call":
            return [f"for r in {kernel_call(rng)}:"] + body
        cases = []
        labels = ['0', '1', '2', '3'] if Clean.on else ['0', '1', '2', '3', '-1', '2**40', 'n', '_', '1 | 2', 'x', '[1]']
        for label in rng.sample(labels, rng.randrange(1 if Clean.on else 0, 4)):
            cases += [f"    case {label}:"]
            cases += indented(indented(kernel_statements(rng, depth + 1, in_loop, budget)))
        subject = rng.choice(REG_NAMES if Clean.on else REG_NAMES + ['n', 'amps[0]', 'flag', 'x'])
        return [f"match {subject}:"] + (cases or ["    case _:", "        pass"])
    if roll < 0.55:
        return [kernel_call(rng)]
    if roll < 0.8:
        if odd(rng, 0.1):  # anything at all
            target = rng.choice(["n", "x", "amps[0]", "k"] + REG_NAMES)
            value = rng.choice([kernel_value(rng), "kv.capture_count()", "kv.load()", f"-{rng.choice(REG_NAMES)}"])
            return [f"{target} {rng.choice(['=', '+=', '-=', '<<=', '*='])} {value}"]
        target, other = rng.choice(REG_NAMES), rng.choice(REG_NAMES)
        number = rng.choice(["0", "1", "3", "5", "255", "65535"]) if rng.random() < 0.95 else kernel_value(rng)
        shape = rng.randrange(7)
        if shape == 0:
            return [f"{target} {rng.choice(['+=', '<<=', '>>=', '+=', '-=', '&='])} {number}"]
        value = [number, f"{other} + {number}", f"{other} {rng.choice(['<<', '>>', '+', '-', '&'])} {number}",
                 "kv.receive(3)", f"{other} + {target}", number][shape - 1]
        return [f"{target} = {value}"]
    if roll < 0.85 and in_loop:
        return ["break"]
    if Clean.on:
        return [rng.choice(["pass", "kv.wait(1e-7)", "r = 1"])]
    if roll < 0.87:
        name = rng.choice(["u", "v", "w", "r"])
        return [f"{name}: kv.{rng.choice(['Reg', 'Var', 'Int', 'Reg', 'Frame'])} = {kernel_value(rng)}"]
    statement = rng.choice(["pass", "kv.wait(1e-7)", "continue", "return", "x = 1", "r", "...", "del r",
                      "assert r", "lambda: 0", "global r", "import os", "try:|pass|except:|pass", "with x:|pass",
                      "r.attr = 1", "r[0] = 1", "(r, s) = (1, 2)", "if r == 1:|pass|else:|pass"])
    lines = statement.split("|")
    return [line if k == 0 or line.endswith(":") else "    " + line for k, line in enumerate(lines)]


def make_kernel(rng):
    """One kernel function: parameters, declarations and a random body;
    half of them only what the language accepts."""
    Clean.on = rng.random() < 0.5
    params = ["amp: kv.Var"] + rng.sample(["shots: kv.Reg = 100", "m: kv.Var = 2", "z: kv.Int = 1"], rng.randrange(3))
    lines = [f"def fuzzed({', '.join(params)}):"]
    lines += ["    " + f"{name}: kv.Reg = {rng.choice(['0', '1', '5'] if Clean.on else ['0', '1', '5', '-1', '2**40'])}"
              for name in REG_NAMES]
    lines += ["    " + declaration for declaration in DECLARATIONS if Clean.on or rng.random() < 0.85]
    lines += indented(kernel_statements(rng, 0, False, [rng.randrange(3, 25)]) +
                      kernel_statements(rng, 0, False, [rng.randrange(3, 10)]))
    source = "\n".join(lines) + "\n"
    if rng.random() < 0.05:  # a damaged source: the host parser's own errors
        k = rng.randrange(len(source))
        source = source[:k] + rng.choice(["", ":", "(", "\t", "  ", "\x00", "é", "\n    "]) + source[k + 1:]
    return source


def odd_compile_params(rng, params):
    """Compile parameters a host may set after the parse, some of them absurd."""
    key = rng.choice(sorted(params))
    params[key] = rng.choice([0, -1, 1e-12, 1e12, float("nan"), float("inf"), 2**70, "x", None, True])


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


class KernelKind:
    name = "kernel"

    def __init__(self):
        from corvane.compiler.assembler import Abi
        from corvane.kelvo import _errors
        from corvane.kelvo.kernel import Kernel, KernelParseError
        from corvane.kelvo.pass_driver import pass_driver
        self.abi, self.kernel, self.pass_driver = Abi, Kernel, pass_driver
        # SyntaxError: the host parser's, and AsmSyntaxError, a subclass
        self.expected = (KernelParseError, _errors.TimingError, _errors.PlayError, _errors.CaptureError, SyntaxError,
                         TypeError, ValueError)

    def make(self, rng):
        source = make_kernel(rng)
        args = [rng.choice([0.5, 0.25, 1.0, 2.0, -0.5, 0, float("nan"), 1e9, "x", None])]
        params_seed = rng.random() < 0.05 and rng.random()
        return {"source": source, "args": args, "params_seed": params_seed}

    @staticmethod
    def units(kernel_input):
        return 1

    def run(self, kernel_input):
        kernel = self.kernel.form_kernel(kernel_input["source"], kernel_input["args"])
        if kernel_input["params_seed"]:
            odd_compile_params(random.Random(kernel_input["params_seed"]), kernel.compile_params)
        result = self.pass_driver(kernel)
        self.abi.compile(result[-1])


class PropertyKind:
    """Valid kernels and the properties of their machine code. Outcomes:
    "kept" or "failure: <kind>"."""
    name = "property"
    default_count = 20_000
    INTEGRATION = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "integration")

    def __init__(self):
        sys.path.insert(0, self.INTEGRATION)
        import kernel_property
        self.property = kernel_property
        self.expected = ()

    def make(self, rng):
        return self.property.Generator(rng).case()

    @staticmethod
    def units(case):
        return 1

    @staticmethod
    def shown(case):
        return case.source()

    def run(self, case):
        failure = self.property.check_case(case)
        if failure:
            raise PropertyFailure(failure, "failure: " + self.property.failure_kind(failure))
        return "kept"

    def summary(self, count, totals):
        failures = sum(number for outcome, number in totals.items() if outcome.startswith("failure: "))
        print(f"  {count:,} kernels: {failures:,} failures")
        return failures == 0


class PropertyFailure(AssertionError):
    """A valid kernel whose machine code does not keep what its source says;
    `key` names the kind of failure, under which the run counts it."""

    def __init__(self, explanation, key):
        super().__init__(explanation)
        self.key = key


def kinds():
    return {"text": TextKind, "kernel": KernelKind, "property": PropertyKind}


def worker(kind_name, seed, start, stop):
    """Runs inputs start..stop-1 of one kind, announcing each index before
    it runs, and ends with one JSON line of what it saw."""
    # an input that asks for the moon ends in MemoryError, not in the
    # machine's out-of-memory killer
    resource.setrlimit(resource.RLIMIT_AS, (CHILD_MEMORY, CHILD_MEMORY))
    kind = kinds()[kind_name]()
    units = 0
    outcomes = collections.Counter()
    examples = {}
    for index in range(start, stop):
        os.write(1, f"{index}\n".encode())
        source = kind.make(random.Random(f"{seed}:{kind_name}:{index}"))
        units += kind.units(source)
        try:
            outcomes[kind.run(source) or "compiled"] += 1
        except kind.expected as error:
            outcomes[type(error).__name__] += 1
        except Exception as error:  # noqa: BLE001 - shown to the reader as a finding
            key = getattr(error, "key", "unexpected " + type(error).__name__)
            outcomes[key] += 1
            shown = kind.shown(source) if hasattr(kind, "shown") else source
            examples.setdefault(key, [index, shown, f"{type(error).__name__}: {error}"[:500]])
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
                file.write(source if isinstance(source, str) else
                           kind.shown(source) if hasattr(kind, "shown") else repr(source))
            crashes.append((reached, ending, path))
            totals["crash"] += 1
            stop = future_stop(pending, reached)
            if reached + 1 < stop:
                running.append(pool.submit(run_batch, kind_name, seed, reached + 1, stop, timeout))
    seconds = time.perf_counter() - started
    report(kind_name, count, units, totals, examples, crashes, seconds)
    kept = kind.summary(count, totals) if hasattr(kind, "summary") else True
    return kept and not crashes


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
        if kind_name == "property":  # the whole kernel: the reader runs it again
            print("    " + "\n    ".join(source.rstrip("\n").split("\n")))
        else:
            print("    " + "\n    ".join(repr(source)[:400].split("\\n")))
    for index, ending, path in crashes:
        print(f"  CRASH at input {index} ({ending}); input saved in {path}")


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--count", type=int, help="inputs of each kind (100,000; 20,000 valid kernels)")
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
        kind = kinds()[kind_name]()
        made = kind.make(random.Random(f"{args.seed}:{kind_name}:{int(index)}"))
        if hasattr(kind, "shown"):
            print(kind.shown(made), end="")
        else:
            print(made if isinstance(made, str) else "\n".join(f"{key}: {value}" if key != "source" else value
                                                               for key, value in made.items()))
        return 0
    clean = True
    for kind_name in ([args.only] if args.only else sorted(kinds())):
        count = args.count if args.count is not None else getattr(kinds()[kind_name], "default_count", 100_000)
        clean &= fuzz(kind_name, count, args.seed, args.jobs, args.batch, args.crash_dir, args.timeout)
    return 0 if clean else 1


if __name__ == "__main__":
    sys.exit(main())
