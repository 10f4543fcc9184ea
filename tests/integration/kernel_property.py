"""Random valid kernels, and the properties their machine code must keep.

Shared by the property test of `make test` (a few hundred kernels) and the
property run of `make fuzz` (bench/fuzz.py, tens of thousands). A kernel is
made from a statement model that knows what the source says about time;
it is rendered to source text, compiled through the pass driver (a fifth
of them with the conditional jumps in their "jeqi" form) and assembled,
and then:

- the kernel compiles and its program text assembles;
- every line's address comment counts the words the assembler made before
  it (chain_words.read_back);
- every jump, decoded from its machine word, lands on the first word of an
  instruction, the one its "$N" names;
- between two plays, captures or triggers of one straight run of the
  source (no if, while, match, break or wait for a trigger between them;
  compile-time for loops are straight), the time the program text takes
  is the time the source says: the first one's own length (a play its
  envelope, a capture its span, a trigger none) and then every wait and
  delay between them. The program's time comes from interpreting its text
  with each instruction's cycle cost.

Times are in clock cycles of the default 4 ns clock. An instruction issues
over its cost; a play or capture takes effect when its issue ends, a
trigger, which runs while the instruction before it waits, when its own
cycles end. That is the timing rule's promise: each instruction's next one
issues to end where its cycles end (the rule deducts the next one's
overhead, or an overlapping one's cycles, from what it keeps).

Register statements, frame steps and triggers take no time in the source:
they run within the time before them, each issued after the one before it.
Where the source leaves them too little, the expected time is the least
the program can take in source order: a trigger fires no earlier than the
source says, a register statement or frame step may run any time before,
the next play or capture waits until each of them is done, and a run with
too little time before it comes late, all of it, by what is missing
(`place`).

`check_case` says what a kernel that does not keep them does wrong, in a
short explanation ("" when it keeps them).
"""
import collections
import dataclasses
import itertools
import math
import random

from corvane.compiler.assembler import Abi
from corvane.kelvo._ir import IRCapture, IRPlayImm, IRTrigger, UnfixIR
from corvane.kelvo._translate import NormalTranslator, unfold_ir
from corvane.kelvo.kernel import Kernel
from corvane.kelvo.pass_driver import pass_driver

from chain_words import HEADER_WORDS, Chain, read_back

CLOCK = 4e-9                 # seconds per cycle, the default base_clock
SAMPLES_PER_CYCLE = 32       # DA samples per cycle at the default 8e9 per second
ENVELOPES = [256, 640, 2048]  # samples, whole cycles each
TRIGGER_CHANNELS = ["S2", "S3", "S4", "S5", "FS1", "FS2", "M1", "M2"]
ROOMY = 8  # cycles: the window an overlapping instruction (register, frame step, trigger) needs before it

# Issue cost in cycles of every instruction that can stand between two
# timed instructions of a straight run: the overhead of the IR that prints
# it. "witi n" waits n cycles after its own two.
COSTS = {"nop": 1, "plyi": 2, "capi": 1, "gtg": 1, "movi": 1, "mov": 1, "addi": 1, "add": 1, "slli": 1, "srli": 1,
         "sll": 1, "srl": 1, "Fmai": 2}
# When a timed instruction takes effect, counted from the start of its issue.
EFFECT = {"plyi": 2, "capi": 1, "gtg": 4}
# Instructions that end a straight run of the program.
BARRIERS = {"jali", "beqi", "bneqi", "blti", "jeqi", "csei", "jsw", "wtg", "lopi", "jal", "j"}


def cost_of(text):
    mnemonic, *operands = text.split()
    if mnemonic == "witi":
        return int(operands[0], 0) + 2
    return COSTS.get(mnemonic)


# ------------------------------------------------------------------ the model

@dataclasses.dataclass
class Event:
    """A play, capture or trigger; `length` in cycles, `line` in the source."""
    text: str
    length: int
    overlaps: bool = False  # a trigger runs while the instruction before it waits
    line: int = 0
    oscillator: tuple = None  # (frequency, phase) that a play sets, written after its text's arguments

    def source(self):
        if self.oscillator is None:
            return self.text
        frequency, phase = self.oscillator
        return f"{self.text[:-1]}, 0, {frequency!r}, {phase!r})"


@dataclasses.dataclass
class Wait:
    cycles: int
    delay: bool = False
    line: int = 0

    def text(self):
        name = "delay" if self.delay else "wait"
        return f"kv.{name}({self.cycles * CLOCK!r})"


@dataclasses.dataclass
class Overlap:
    """A register statement or frame step: runs within the time before it."""
    text: str
    frame: tuple = None  # (frequency, phase) of a frame step
    line: int = 0


@dataclasses.dataclass
class For:
    """A compile-time loop: its body, unrolled, is part of the straight run."""
    count: int
    body: list


@dataclasses.dataclass
class Control:
    """if/else, while, match, while True: each body is a run of its own."""
    headers: list   # (indent, text) lines before each body, in order
    bodies: list
    tail: list = dataclasses.field(default_factory=list)  # lines after the last body


@dataclasses.dataclass
class Boundary:
    text: str  # a wait for a trigger or a break


@dataclasses.dataclass
class Case:
    registers: list
    body: list
    seed: str = ""
    frame: tuple = (4.5e9, 0.0)  # the frame's frequency and phase
    intra_enable: bool = False   # the compile parameter: conditional jumps in their "jeqi" form

    def source(self):
        return render(self)


# --------------------------------------------------------------- the generator

class Generator:
    def __init__(self, rng):
        self.rng = rng
        self.registers = [f"r{k}" for k in range(rng.randint(1, 8))]
        self.budget = rng.randint(6, 40)
        self.channels = list(TRIGGER_CHANNELS)

    def case(self):
        frame = (self.rng.choice([4.5e9] * 6 + [6.2e9, 9e9]), self.rng.choice([0.0] * 6 + [1.5, -0.3, 7.0]))
        return Case(self.registers, self.run(depth=0, in_loop=False), frame=frame,
                    intra_enable=self.rng.random() < 0.2)

    def run(self, depth, in_loop, straight_only=False):
        items = []
        for _ in range(self.rng.randint(1, 6)):
            if self.budget <= 0:
                break
            self.budget -= 1
            self.statement(items, depth, in_loop, straight_only)
        return items or [self.event(fixed="play")]

    def statement(self, items, depth, in_loop, straight_only):
        roll = self.rng.random()
        if roll < 0.22 and depth < 3 and not straight_only:
            items.append(self.control(depth, in_loop))
        elif roll < 0.28 and depth < 3 and not straight_only:  # no loop in a loop: its pairs would be ambiguous
            self.before_overlap(items)
            body = self.run(depth + 1, in_loop, straight_only=True)
            if is_capture(last_item(body)):
                body.append(self.roomy_wait())  # two captures in a row are refused
            items.append(For(self.rng.randint(1, 3), body))
        elif roll < 0.50:
            self.timed(items, straight_only)
        elif roll < 0.70:
            items.append(self.wait())
            if items[-1].cycles < ROOMY and self.rng.random() < 0.3:
                # constant moves, which may need more time than the wait leaves, and a play
                items += [self.constant_move() for _ in range(self.rng.randint(1, 4))]
                items.append(self.event(fixed="play"))
            elif items[-1].cycles < ROOMY:  # a short wait is only followed by what issues within it
                items.append(self.event(fixed="capture" if items[-1].cycles < 2 else "play"))
        elif roll < 0.88:
            self.before_overlap(items, straight_only)
            items.append(self.register_statement() if self.rng.random() < 0.8 else self.frame_step())
        elif roll < 0.93 and not straight_only:
            items.append(Boundary("kv.wait_trigger()"))
        elif in_loop and not straight_only:
            items.append(Boundary("break"))
        else:
            self.timed(items, straight_only)

    def timed(self, items, straight_only=False):
        event = self.event()
        if event.overlaps:
            self.before_overlap(items, straight_only)
        elif is_capture(event) and (not items or isinstance(items[-1], Control) or is_capture(last_item(items))):
            # two captures in a row are refused, also across the jumps and
            # markers of a loop's start or end
            items.append(self.roomy_wait())
        items.append(event)

    def before_overlap(self, items, straight_only=False):
        """An overlapping instruction must fit in the cycles of the fixed one
        before it: a play or capture (all are long enough), or a wait or
        delay of ROOMY cycles or more. It may follow another overlapping
        one, and open a body (not a loop's, whose last statement comes
        before it again); anything else gets such a wait first."""
        if not items and not straight_only:
            return
        last = last_item(items)
        roomy = isinstance(last, (Event, Overlap)) or (isinstance(last, Wait) and last.cycles >= ROOMY)
        if not roomy:
            items.append(self.roomy_wait())

    def roomy_wait(self):
        return Wait(self.rng.randint(ROOMY, 400))

    def event(self, fixed=None):
        kind = fixed or self.rng.choice(["play", "play", "capture", "trigger"] if self.channels else
                                                    ["play", "play", "capture"])
        if kind == "play":
            envelope = self.rng.randrange(len(ENVELOPES))
            amp = self.rng.randint(1, 1000) / 1000
            oscillator = None
            if self.rng.random() < 0.2:
                oscillator = (self.rng.choice([0.0, 1e6, -2e6, 5e7]), self.rng.choice([0.0, 0.5, -0.5, 7.0]))
            return Event(f"kv.play(lo, pulse{envelope}, {amp})", ENVELOPES[envelope] // SAMPLES_PER_CYCLE,
                         oscillator=oscillator)
        if kind == "capture":
            acq = 4 * self.rng.randint(2, 256)        # cycles, a multiple of 16 ns, up to 4.096 us
            delay = self.rng.choice([0, 0, self.rng.randint(1, 100)])
            play = self.rng.choice([0, 0, self.rng.randint(1, 1024)])
            text = f"kv.capture([0, 1], {acq * CLOCK!r}, {delay * CLOCK!r}, {play * CLOCK!r})"
            return Event(text, max(acq + delay, play))
        channel = self.channels.pop(self.rng.randrange(len(self.channels)))
        return Event(f"kv.trigger({channel!r})", 0, overlaps=True)

    def wait(self):
        # 4 ns to a few milliseconds, spread over the orders of magnitude
        cycles = max(1, round(math.exp(self.rng.uniform(0, math.log(1_000_000)))))
        return Wait(cycles, delay=self.rng.random() < 0.3)

    def register_statement(self):
        target, source, other = (self.rng.choice(self.registers) for _ in range(3))
        value = self.rng.choice([0, 1, 2, 3, 5, 7, 100, 255])
        shape = self.rng.randrange(6)
        text = [f"{target} = {value}", f"{target} = {source} + {value}", f"{target} = {source} + {other}",
                f"{target} = {source} << {value % 8}", f"{target} = {source} >> {value % 8}",
                f"{target} += {value}"][shape]
        return Overlap(text)

    def constant_move(self):
        return Overlap(f"{self.rng.choice(self.registers)} = {self.rng.choice([0, 1, 7, 255])}")

    def frame_step(self):
        frequency = self.rng.choice([-1, 1]) * self.rng.choice([1e3, 2.5e5, 1e6, 3e6, 2e7])
        phase = self.rng.choice([0.0, 0.1, 1.0, -0.5, 3.0, 7.0])
        return Overlap("", frame=(frequency, phase))

    def control(self, depth, in_loop):
        register = self.rng.choice(self.registers)
        test = f"{register} {self.rng.choice(['==', '!=', '>'])} {self.rng.choice([0, 1, 3, 5])}"
        kind = self.rng.choice(["if", "if_else", "while", "while_true", "match"])
        inner = lambda loop: self.run(depth + 1, loop)  # noqa: E731
        if kind == "if":
            return Control([(0, f"if {test}:")], [inner(in_loop)])
        if kind == "if_else":
            return Control([(0, f"if {test}:"), (0, "else:")], [inner(in_loop), inner(in_loop)])
        if kind == "while":
            return Control([(0, f"while {register} != {self.rng.choice([0, 3, 5])}:")], [inner(True)])
        if kind == "while_true":
            # the loop ends at a break under a test, the last statement of its body
            return Control([(0, "while True:")], [inner(True)], tail=[(1, f"if {test}:"), (2, "break")])
        cases = sorted(self.rng.sample(range(4), self.rng.randint(1, 3)))
        return Control([(0, f"match {register}:")] + [(1, f"case {value}:") for value in cases],
                       [[]] + [inner(in_loop) for _ in cases])


def is_capture(item):
    return isinstance(item, Event) and item.text.startswith("kv.capture")


def is_play(item):
    return isinstance(item, Event) and item.text.startswith("kv.play")


def last_item(items):
    while items:
        last = items[-1]
        if not isinstance(last, For):
            return last
        items = last.body
    return None


# ------------------------------------------------------------------ rendering

def render(case):
    lines = ["def fuzzed():"]
    lines += [f"    {name}: kv.Reg = {k % 4}" for k, name in enumerate(case.registers)]
    lines.append("    n: kv.Var = 0")
    frequency, phase = case.frame
    lines.append(f"    lo: kv.Frame = kv.frame({frequency!r}, {phase!r}, 1)")
    lines += [f"    pulse{k}: kv.Envelope = kv.ins_envelope(np.hanning({n}))" for k, n in enumerate(ENVELOPES)]
    render_run(case.body, 1, lines)
    return "\n".join(lines) + "\n"


def render_run(items, indent, lines):
    pad = "    " * indent
    for item in items:
        if isinstance(item, Event):
            lines.append(pad + item.source())
            item.line = len(lines)
        elif isinstance(item, Wait):
            lines.append(pad + item.text())
            item.line = len(lines)
        elif isinstance(item, Overlap):
            lines.append(pad + (frame_text(item.frame) if item.frame else item.text))
            item.line = len(lines)
        elif isinstance(item, Boundary):
            lines.append(pad + item.text)
        elif isinstance(item, For):
            lines.append(pad + f"for n in range({item.count}):")
            render_run(item.body, indent + 1, lines)
        else:
            for (shift, header), body in zip(item.headers, item.bodies):
                lines.append("    " * (indent + shift) + header)
                if body:
                    render_run(body, indent + shift + 1, lines)
            for shift, text in item.tail:
                lines.append("    " * (indent + shift) + text)


def frame_text(frame):
    frequency, phase = frame
    return f"kv.frame_add(lo, {frequency!r}, {phase!r})"


# -------------------------------------------------------- what the source says

@dataclasses.dataclass
class Pair:
    """Two timed statements of one straight run and the cycles between them."""
    first: int        # source lines
    second: int
    cycles: frozenset  # from the first one taking effect to the second, as soon as the program can
    source: int       # the same as the source says it


FAR = 10 ** 9  # cycles: time without limit before a run that nothing precedes


def statement_timing(item):
    """(issue, cycles until done, whether its moment is fixed) of an
    overlapping statement: the overhead and wait_time of what it becomes. A
    trigger fires when its cycles end, never before the source says; a
    register statement or frame step may run any time before."""
    if isinstance(item, Event):
        return 1, 4, True
    if item.frame:
        return 2, 7, False
    constant = item.text.split("=", 1)[1].strip().isdigit() and "+=" not in item.text
    return 1, 1 if constant else 5, False


def settle(run, start, end, issue):
    """The earliest times of a run of overlapping statements, in source
    order, that may start issuing at `start` and that the source puts at
    `end`: (the fire time of each trigger, when the instruction after them
    takes effect, `issue` cycles after it starts). That one takes effect no
    earlier than `end` and once every statement of the run is done."""
    issued, done, fires = start, -FAR, []
    for item in run:
        overhead, cycles, fixed = statement_timing(item)
        begin = max(issued, end - cycles) if fixed else issued
        issued, done = begin + overhead, max(done, begin + cycles)
        if fixed:
            fires.append(begin + cycles)
    return fires, max(end, issued + issue, done)


def place(run, end, room, issue, open_end=False):
    """settle() for a run whose statements run within the `room` cycles
    before `end` (None: as many as it needs): ([(earliest, latest) fire
    time of each trigger], when the instruction after them takes effect).
    The run needs the lead from which that instruction takes effect as soon
    as with time without limit, and at least the cycles of its first
    statement, which the checker counts against that time; when the room is
    shorter, the whole run and what follows come late by what is missing.
    Where that instruction is late, a late trigger comes as late as it
    allows, with it, rather than between (the run is late at one place).
    At the `open_end` of a straight run, what the lowering puts after the
    statements decides that, and a trigger may fire anywhere between."""
    fires, after = settle(run, -FAR, end, issue)
    first = statement_timing(run[0])[1] if run else 0
    lead = next(cycles for cycles in itertools.count(first) if settle(run, end - cycles, end, issue)[1] == after)
    late = max(0, lead - room) if room is not None else 0
    together = list(fires)
    if after > end:
        together, start = [], after - issue
        for index, item in reversed(list(enumerate(run))):
            overhead, cycles, fixed = statement_timing(item)
            start = min((min(after, end) if index == 0 else after) - cycles, start - overhead)
            if fixed:
                together.insert(0, start + cycles)
    earliest = fires if open_end else together
    return [(low + late, high + late) for low, high in zip(earliest, together)], after + late


def sort_state(item):
    """The state a statement that the rules may reorder inside a timing
    block changes (a constant into a register, a frame step), else None: a
    trigger or a register sum keeps its place and ends the group."""
    if not isinstance(item, Overlap):
        return None
    if item.frame:
        return "frame"
    target, value = (part.strip() for part in item.text.split("=", 1))
    return target if value.isdigit() and "+" not in target else None


def block_order(run):
    """A run of overlapping statements as the rules order it inside a timing
    block when something other than such a statement follows it: groups
    that change different state, each with the longest wait first."""
    ordered, group = [], []

    def close():
        ordered.extend(sorted(group, key=lambda item: -statement_timing(item)[1]))
        group.clear()

    for item in run:
        state = sort_state(item)
        if state is None:
            close()
            ordered.append(item)
            continue
        if state in {sort_state(member) for member in group}:
            close()
        group.append(item)
    close()
    return ordered


def run_pairs(run, block_lines, either_sorted):
    """The pairs of one straight run, in order: each play, capture or
    trigger with the one before it. `block_lines` are the lines the rules
    put in timing blocks, which sort the statements before a play, capture
    or wait there, and those they put outside; `either_sorted` whether they
    sorted those at the run's end, and those before a line that is in both
    (a loop body the lowering also puts before the loop)."""
    inside, outside = block_lines
    pairs = []
    previous = None         # (event, its time in the program, in the source)
    end, room, source = 0, None, 0  # where the last play, capture or wait ends, its cycles, the source's time
    pending = []            # the overlapping statements since then
    for item in run + [None]:
        if isinstance(item, Boundary):  # what follows it starts at a time of its own
            previous, end, room, source, pending = None, 0, None, 0, []
            continue
        if isinstance(item, Overlap) or (isinstance(item, Event) and item.overlaps):
            pending.append(item)
            continue
        issue = 2 if is_play(item) else 1 if is_capture(item) else 0
        line = item.line if item is not None else None
        in_block = either_sorted if line is None or (line in inside and line in outside) else line in inside
        fires, after = place(block_order(pending) if in_block else pending, end, room, issue, item is None)
        triggers = [statement for statement in pending if isinstance(statement, Event)]
        timed = [(event, fire, source) for event, fire in zip(triggers, fires)]
        if isinstance(item, Event):
            timed.append((item, (after, after), source))
            end, room, source = after + item.length, item.length, source + item.length
        elif isinstance(item, Wait):
            end, room, source = after + item.cycles, item.cycles, source + item.cycles
        for event, (low, high), when in timed:
            if previous is not None:
                (before_low, before_high) = previous[1]
                pairs.append(Pair(previous[0].line, event.line, frozenset(range(low - before_high, high - before_low + 1)),
                                  when - previous[2]))
            previous = (event, (low, high), when)
        pending = []
    return pairs


def straight_pairs(case, block_lines):
    """{(first line, second line): [Pair of each time the two follow each
    other]}. Whether the rules sorted the statements that end a straight
    run depends on what the lowering puts after them, and a loop body it
    puts twice may be sorted in one place only; either order's times are
    taken."""
    pairs = {}
    for run in runs(case.body):
        for pair, other in zip(run_pairs(run, block_lines, False), run_pairs(run, block_lines, True)):
            pair.cycles |= other.cycles
            pairs.setdefault((pair.first, pair.second), []).append(pair)
    return pairs


def runs(items):
    """Every straight run of a statement list, compile-time loops unrolled;
    control statements end a run and open their bodies' own."""
    current = []
    for item in unrolled(items):
        if isinstance(item, Control):
            yield current
            current = []
            for body in item.bodies:
                yield from runs(body)
        else:
            current.append(item)
    yield current


def unrolled(items):
    for item in items:
        if isinstance(item, For):
            for _ in range(item.count):
                yield from unrolled(item.body)
        else:
            yield item


# -------------------------------------------------------- what the program does

class _Recording(NormalTranslator):
    """The default translator, keeping the unfolded list whose objects are
    the program's lines, one for one."""
    unfolded = None
    block_lines = None  # the source lines of the instructions in timing blocks, and of those outside

    def gen_program(self, ir_list, kernel):
        text = super().gen_program(ir_list, kernel)
        _Recording.unfolded = unfold_ir(list(ir_list))
        _Recording.block_lines = ({member.line for head in ir_list if isinstance(head, UnfixIR)
                                   for member in head.ir_sub},
                                  {ir.line for ir in ir_list if not isinstance(ir, UnfixIR)})
        return text


class Refused(Exception):
    """The chain refused the kernel or its text."""


def compile_case(source, intra_enable=False):
    try:
        kernel = Kernel.form_kernel(source, [])
        kernel.compile_params["intra_enable"] = intra_enable
        kernel.pass_params["translate"] = _Recording
        text = pass_driver(kernel)[-1]
    except Exception as error:  # noqa: BLE001 - any refusal of a valid kernel is a finding
        raise Refused(f"the pass refused it: {type(error).__name__}: {error}") from error
    try:
        code = Abi.compile(text)
    except Exception as error:  # noqa: BLE001
        raise Refused(f"the assembler refused its text: {type(error).__name__}: {error}") from error
    lines = read_back(text, code)
    unfolded = _Recording.unfolded
    assert len(unfolded) == len(lines), "the unfolded list and the program text differ in length"
    return Chain(kernel, None, text, code, lines), unfolded, _Recording.block_lines


def jump_problems(chain):
    problems = []
    jumps = chain.jumps()
    decoded = {id(line) for line, _ in jumps}
    for line in chain.lines:
        if line.words and "$" in line.text and id(line) not in decoded:
            problems.append(f"{line.text!r} (word {line.absolute}) names a target, but its word is no jump")
    for line, target in jumps:
        named = [token for token in line.text.split() if token.startswith("$")]
        try:
            chain.line_at(target)
        except AssertionError:
            problems.append(f"{line.text!r} (word {line.absolute}) jumps to word {target}, the first word of no instruction")
            continue
        if named and int(named[-1][1:]) + HEADER_WORDS != target:
            problems.append(f"{line.text!r} (word {line.absolute}) jumps to word {target}, not to {named[-1]}")
    return problems


def timing_problems(chain, unfolded, pairs):
    """A problem for every straight pair whose time differs, and for every
    pair the program does not hold in a straight run."""
    problems = []
    met = collections.Counter()
    start = 0      # issue start of the current line
    previous = None  # (line index, source line, when it took effect)
    for index, (line, ir) in enumerate(zip(chain.lines, unfolded)):
        text = line.text
        mnemonic = text.split()[0] if text else ""
        if not text or mnemonic in BARRIERS:
            previous = None
        elif type(ir) in (IRPlayImm, IRCapture, IRTrigger):
            effect = start + EFFECT[mnemonic]
            key = previous and (previous[1], ir.line)
            if key in pairs and met[key] < len(pairs[key]):
                pair = pairs[key][met[key]]
                met[key] += 1
                took = effect - previous[2]
                if took not in pair.cycles:
                    least = " or ".join(map(str, sorted(pair.cycles))) if len(pair.cycles) < 3 else (
                        f"{min(pair.cycles)} to {max(pair.cycles)}")
                    allowed = (f"{least} in the source" if pair.cycles == {pair.source} else
                               f"{least} the least its overlapping statements allow ({pair.source} in the "
                               f"source)")
                    problems.append(f"source lines {pair.first} and {pair.second}: {took} cycles between them in "
                                    f"the program, {allowed}")
            previous = (index, ir.line, effect)
        cost = cost_of(text) if text else 0
        if cost is None:
            if previous is not None:
                problems.append(f"no cycle cost known for {text!r} inside a straight run")
            previous = None
            cost = 0
        start += cost
    for key in sorted(key for key in pairs if met[key] < len(pairs[key])):
        problems.append(f"source lines {key[0]} and {key[1]} do not follow each other in a straight run of the "
                        f"program")
    return problems


# ------------------------------------------------------------- the verdict

def problems_of(case):
    """What goes wrong with the case's kernel."""
    try:
        chain, unfolded, block_lines = compile_case(case.source(), case.intra_enable)
    except Refused as refusal:
        return [str(refusal)]
    except AssertionError as error:
        return [f"the program text and its words disagree: {error}"]
    return jump_problems(chain) + timing_problems(chain, unfolded, straight_pairs(case, block_lines))


def check_case(case):
    """What the case's kernel does wrong, in short; "" when it keeps every
    property."""
    problems = problems_of(case)
    return "; ".join(problems[:3]) + (f" (and {len(problems) - 3} more)" if len(problems) > 3 else "")


FAILURE_KINDS = [("the pass refused", "refused by the pass"), ("assembler refused", "refused by the assembler"),
                 ("disagree", "text and words disagree"), ("jumps to", "jump"), ("names a target", "jump"),
                 ("cycles between them", "time"), ("do not follow each other", "straight run broken"),
                 ("no cycle cost", "instruction of unknown cost")]


def failure_kind(failure):
    """A short name for what a failure's explanation begins with."""
    first = failure.split(";")[0]
    return next((kind for phrase, kind in FAILURE_KINDS if phrase in first), "other")


def make_case(seed):
    case = Generator(random.Random(seed)).case()
    case.seed = str(seed)
    return case
