"""Random channel programs written through the builder objects, and
interpreters of what the builder chain makes of them.

A case writes one to three channel programs on `InsChannel` objects (or a
channel class of the caller's): frames, envelopes, variables, plays,
silences, waits, frame resets and phase steps, trigger waits, captures and
end(), and if/else and loop blocks nested to depth 3. Each program is compiled once
or more, in stages: between compiles it may grow, have an envelope
reassigned, or be cleared and written anew. Every compiled queue is loaded
into one or two drive channels of one `Assembler` (the default channel map
or one of the caller's) with random drive and probe delays, some of them
changed between loads. Beside the builder calls the writer keeps the program
as written, a tree of nodes, and the same calls as Python text that runs as
it stands.

After `assemble()` the drive image of every loaded channel is run the way
the sequencer runs it: records decoded from the image words, jumps taken by
the register values and the judge bits, loops counted, time accumulated per
record (a play lasts its placed envelope, a silence its units, every other
record nothing; a trigger wait starts a new trigger segment). The probe
image of each probe channel is run straight through the same way (delays
last their 16 ns steps, captures their capture steps). The properties:

- the drive passes the same trigger waits, plays (frame, envelope place,
  amplitude), frame resets, phase steps and captures, each at the same time
  in its segment, as the program as written says, and its envelope memory
  holds the envelopes where the plays look for them;
- every capture the probe takes starts at its drive time within half a 16 ns
  step (the probe delays after each trigger wait are merged and rounded to
  the nearest step of the mirrored drive time), counting each side's time
  after its own channel delay; its length and probe delay are the capture's,
  and the probe channel's capture figures are those of the program;
- programs whose captures the probe mirror cannot time are refused at load
  with `AssemblyError` and leave the Assembler as it was: a trigger wait
  inside a loop or an if/else block of a queue that captures, and a capture
  that follows, in its trigger segment, a block that takes time, and a
  capture that follows an end() (the drive stops there, the probe would
  not);
- a program compiled again with nothing added gives equal records; a
  capture written on a block is refused at the call.

Times are read from the command module's configuration, so the same
properties hold under other silence units, envelope steps and capture steps.
Faults are reported as (kind, text), of kind `OTHER` (the one kind this
module knows: a fault that is found and mended leaves no kind behind).
"""
import contextlib
import random
import struct

import pytest

np = pytest.importorskip("numpy")

from corvane.compiler import command_assembler as ca
from corvane.compiler import kelvo

UNIT = 4e-09             # widths are written in steps of 4 ns, the default silence unit
DELAY_STEP = 1.6e-08     # one probe-delay step, whatever the capture step
DEFAULT_MAP = {1: [3, 4, 5, 6, 7, 8], 2: [11, 12, 13, 14, 15, 16]}
OWN_MAP = {9: [7, 2], 0: [5]}  # a map of the caller's: rows in list order
RUN_LIMIT = 200_000      # drive records executed before a run counts as endless

OTHER = "other fault"

PREAMBLE = ["import numpy as np", "from corvane.compiler.kelvo import Assembler, InsChannel",
            "class Channel(InsChannel): pass", "class Loader(Assembler): pass"]

DRIVE_LAYOUT = struct.Struct("=BBIIHHHII8x")
PROBE_LAYOUT = struct.Struct("<8H")


def nearest(x):
    return int(round(x))  # halves to even, as the records round


class Timing:
    """The command module's configuration a case runs under: the silence
    unit, the capture step, the envelope step (in bytes and in silence
    units) and the longest capture, in seconds and in whole capture steps."""

    def __init__(self):
        config = ca.global_config
        self.unit = config["play_zero_step"] / config["OUTSrate"]
        self.capture_step = config["capture_step"]
        self.envelope_step = config["envelope_step"]
        self.step_units = int(config["envelope_step"] / 2 / config["play_zero_step"])
        self.max_capture_width = config["max_capture_width"]
        self.max_capture_steps = int(self.max_capture_width / self.capture_step)

    def silence(self, width):
        """The silence units of a width in seconds, as a silence record counts them."""
        return nearest(width / self.unit)

    def capture_units(self, length, delay):
        """The silence in a capture's place: its length and its probe delay."""
        return self.silence((length + max(delay, 0)) * self.capture_step)


CONFIGURATIONS = [
    {},                                                   # the default configuration
    {"OUTSrate": 4e9, "envelope_step": 128},              # 8 ns silence units, 64-sample envelope steps
    {"play_zero_step": 16, "capture_step": 3.2e-08},      # 2 ns silence units, 32 ns capture steps
    {"capture_step": 8e-09, "max_capture_width": 4e-06},  # captures of half a probe-delay step
]


@contextlib.contextmanager
def configured(settings):
    """The command module's configuration with `settings`, restored afterwards."""
    saved = dict(ca.global_config)
    try:
        for name, value in settings.items():
            ca.kelvo_config(name, value)
        yield
    finally:
        ca.global_config.clear()
        ca.global_config.update(saved)


class Options:
    """What a case may write. `branch_triggers`: trigger waits inside if/else
    blocks of channels that capture; `grow`: instructions added between two
    compiles of a channel; `ends`: end() written in the program (at the top
    or in a block); `force`: each channel gets what the options name."""

    def __init__(self, branch_triggers=True, grow=True, ends=True, force=False):
        self.branch_triggers = branch_triggers
        self.grow = grow
        self.ends = ends
        self.force = force


# ---------------------------------------------------------------- writing


class Writer:
    """Writes one channel program through the builder and keeps it as a tree
    of nodes and as source text. The nodes, by their first item:
    ("set" | "add", name, value), ("play", frame key, envelope key, amp),
    ("zero", units), ("trig",), ("capture", L, D), ("phase", frame key),
    ("reset", frame key, kind), ("if", condition, body, alternative) with the
    condition ("var", name, value) or ("judge", bit, value), and
    ("loop", times, body), ("end",); waits, which take no time, leave no
    node."""

    def __init__(self, rng, options, timing, name, lines, faults):
        self.rng, self.options, self.timing = rng, options, timing
        self.name, self.lines, self.faults = name, lines, faults
        self.blocks = 0
        self.captures = options.force or rng.random() < 0.7
        self.kind = kelvo.InsChannel if rng.random() < 0.8 else Channel
        self.channel = self.kind()
        self.objects = {name: self.channel}
        lines.append(f"{name} = {self.kind.__name__}()")
        self.nodes = []          # the program as written, top level
        self.frames = {}         # key: (name, Frame)
        self.envelopes = {}      # key: (name, Envelope, samples)
        self.signals = []        # (Signal name, frame key, envelope key)
        self.variables = []
        self.loops = 0
        self.declare()

    # -- recording calls

    def call(self, target, method, *args, result=None, **kwargs):
        shown = [a if isinstance(a, Shown) else repr(a) for a in args]
        shown += [f"{k}={v if isinstance(v, Shown) else repr(v)}" for k, v in kwargs.items()]
        real = [a.value if isinstance(a, Shown) else a for a in args]
        real_kw = {k: (v.value if isinstance(v, Shown) else v) for k, v in kwargs.items()}
        value = getattr(self.objects[target], method)(*real, **real_kw)
        prefix = f"{result} = " if result else ""
        self.lines.append(f"{prefix}{target}.{method}({', '.join(map(str, shown))})")
        if result:
            self.objects[result] = value
        return value

    # -- declarations

    def declare(self):
        rng, ch = self.rng, self.name
        if rng.random() < 0.3:  # frames and envelopes given to the constructor
            freqs = [self.frequency() for _ in range(rng.randint(1, 2))]
            contents = [self.content() for _ in range(rng.randint(0, 2))]
            self.channel = self.objects[ch] = self.kind(freqs=freqs, envelopes=[c.value for c in contents])
            self.lines[-1] = (f"{ch} = {self.kind.__name__}(freqs={freqs!r}, "
                              f"envelopes=[{', '.join(map(str, contents))}])")
            for key, frame in self.channel.f_set.items():
                self.remember(self.frames, key, frame, "f")
            for (key, envelope), content in zip(self.channel.e_set.items(), contents):
                self.remember(self.envelopes, key, envelope, "e", content.value)
        while len(self.frames) < rng.randint(1, 3):
            self.declare_frame(ch)
        while len(self.envelopes) < rng.randint(1, 3):
            self.declare_envelope(ch)
        for _ in range(rng.randint(1, 3)):
            self.declare_signal()
        self.declare_variables()

    def declare_variables(self):
        for i in range(self.rng.randint(1, 3)):
            value = self.rng.randrange(4)
            self.call(self.name, "ins_variable", f"v{i}", value)
            self.variables.append(f"v{i}")
            self.nodes.append(("set", f"v{i}", value))

    def clear(self):
        """A new program on the same channel: its frames and envelopes stay."""
        self.call(self.name, "clear")
        self.nodes, self.variables, self.loops = [], [], 0
        self.declare_variables()

    def frequency(self):
        return round(self.rng.uniform(1e6, 2e9), -3)

    def content(self):
        rng = self.rng
        size = rng.choice([0, 1, 31, 32, 33, rng.randint(1, 100), rng.randint(1, 100)])
        lo, hi = round(rng.uniform(0, 1), 3), round(rng.uniform(0, 1), 3)
        return Shown(f"np.linspace({lo}, {hi}, {size})", np.linspace(lo, hi, size))

    def remember(self, table, key, obj, letter, *extra):
        name = f"{self.name}_{letter}{len(table)}"
        if name not in self.objects:
            self.lines.append(f"{name} = {self.name}.{letter}_set[{key}]")
        self.objects[name] = obj
        table[key] = (name, obj, *extra)

    def index(self, table):
        """None (the next index) or an index not in use, given explicitly."""
        if self.rng.random() < 0.6:
            return {}
        return {"idx": self.rng.choice([i for i in range(8) if i not in table])}

    def declare_frame(self, target):
        name = f"{self.name}_f{len(self.frames)}"
        frame = self.call(target, "ins_frame", self.frequency(), result=name, **self.index(self.channel.f_set))
        key = next(k for k, v in self.channel.f_set.items() if v is frame)
        self.frames[key] = (name, frame)
        return key

    def declare_envelope(self, target):
        name = f"{self.name}_e{len(self.envelopes)}"
        content = self.content()
        envelope = self.call(target, "ins_envelope", content, result=name, **self.index(self.channel.e_set))
        key = next(k for k, v in self.channel.e_set.items() if v is envelope)
        self.envelopes[key] = (name, envelope, content.value)
        return key

    def declare_signal(self, f=None, e=None):
        rng = self.rng
        f = rng.choice(list(self.frames)) if f is None else f
        e = rng.choice(list(self.envelopes)) if e is None else e
        (frame_name, frame), (envelope_name, envelope, _) = self.frames[f], self.envelopes[e]
        name = f"{self.name}_s{len(self.signals)}"
        if rng.random() < 0.5:
            self.objects[name] = frame * envelope
            self.lines.append(f"{name} = {frame_name} * {envelope_name}")
        else:
            self.objects[name] = envelope * frame
            self.lines.append(f"{name} = {envelope_name} * {frame_name}")
        self.signals.append((name, f, e))

    def reassign_envelope(self):
        key = self.rng.choice(list(self.envelopes))
        name, envelope, _ = self.envelopes[key]
        content = self.content()
        envelope.content = content.value
        self.lines.append(f"{name}.content = {content}")
        self.envelopes[key] = (name, envelope, content.value)

    # -- the program body

    def stage(self, first):
        """Appends a stage of instructions to the channel (the first stage, or
        what grows after a compile)."""
        rng = self.rng
        count = rng.randint(2, 12) if first else rng.randint(1, 6)
        if rng.random() < 0.05:
            count *= 5  # now and then a long program
        if not first and rng.random() < 0.3:
            self.reassign_envelope()
        if self.options.force and self.captures and first:
            self.capture(self.name, self.nodes)
        self.body(self.name, self.nodes, 0, count, in_loop=False, in_branch=False)
        if self.options.force and self.options.branch_triggers and first:
            block = self.open_if(self.name, self.nodes)
            self.call(block, "wait_for_trigger")
            self.nodes[-1][2].append(("trig",))
        if self.options.force and self.options.ends and first:
            block = self.open_if(self.name, self.nodes)
            self.call(block, "end")
            self.nodes[-1][2].append(("end",))
            self.capture(self.name, self.nodes)

    def body(self, target, nodes, depth, count, in_loop, in_branch):
        rng = self.rng
        for _ in range(count):
            choice = rng.random()
            if depth < 3 and choice < 0.14:
                block = self.open_if(target, nodes)
                node = nodes[-1]
                self.body(block, node[2], depth + 1, rng.randint(0, 4), in_loop, True)
                if rng.random() < 0.5:
                    other = self.new_block_name()
                    self.call(target, "ins_else", result=other)
                    self.body(other, node[3], depth + 1, rng.randint(0, 4), in_loop, True)
            elif depth < 3 and choice < 0.26 and self.loops < 10:
                self.loops += 1
                times = rng.choice([1, 2, 3, 3, 7])
                block = self.new_block_name()
                self.call(target, "ins_loop", times, result=block)
                inner = []
                nodes.append(("loop", times, inner))
                self.body(block, inner, depth + 1, rng.randint(0, 4), True, in_branch)
            else:
                self.instruction(target, nodes, depth, in_loop, in_branch)

    def new_block_name(self):
        self.blocks += 1
        return f"{self.name}_b{self.blocks}"

    def open_if(self, target, nodes):
        rng = self.rng
        block = self.new_block_name()
        if rng.random() < 0.7:
            name, value = rng.choice(self.variables), rng.randrange(5)
            condition = ("var", name, value)
        else:
            name, value = f"FREQ_{rng.randrange(6)}", rng.randrange(2)
            condition = ("judge", int(name[-1]), value)
        spaces = rng.choice(["{} == {}", "{}=={}", " {} ==  {} "])
        self.call(target, "ins_if", spaces.format(name, value), result=block)
        nodes.append(("if", condition, [], []))
        return block

    def instruction(self, target, nodes, depth, in_loop, in_branch):
        rng = self.rng
        kinds = {"play": 6, "zero": 5, "wait": 2, "set": 2, "add": 2, "phase": 1, "reset": 1, "trig": 1,
                 "capture": 4 if depth == 0 else 0.3, "declare": 0.3, "end": 0.2 * self.options.ends}
        kind = rng.choices(list(kinds), list(kinds.values()))[0]
        if kind == "end":
            self.call(target, "end")
            nodes.append(("end",))
            return
        if kind == "declare":  # on a block they go into the channel's tables
            if rng.random() < 0.5:
                self.declare_signal(f=self.declare_frame(target))
            else:
                self.declare_signal(e=self.declare_envelope(target))
            kind, newest = "play", True
        else:
            newest = False
        if kind == "trig":
            if depth and self.captures and in_branch and not in_loop and not self.options.branch_triggers:
                kind = "wait"
            else:
                self.call(target, "wait_for_trigger")
                nodes.append(("trig",))
                return
        if kind == "capture":
            if depth == 0:
                if self.captures:
                    self.capture(target, nodes)
                return
            self.refused_capture(target)
            return
        if kind == "play":
            name, f, e = self.signals[-1] if newest else rng.choice(self.signals)
            amp = round(rng.uniform(0, 1.5), 4)
            freq = rng.choice([0, round(rng.uniform(-1e9, 1e9), -3)])
            phase = round(rng.uniform(-7, 7), 3)
            self.call(target, "play_wave", Shown(name, self.objects[name]), amp=amp, freq=freq, phase=phase)
            nodes.append(("play", f, e, amp))
        elif kind == "zero":
            long = rng.uniform(1e-4, 1.2e-3) if rng.random() < 0.1 else 8e-9  # a long one makes split probe delays
            width = rng.choice([rng.randint(0, 300) * UNIT, rng.randint(0, 300) * UNIT + rng.uniform(-1e-9, 1e-9),
                                rng.randint(1, 30) * DELAY_STEP, long])
            width = max(width, 0.0)
            self.call(target, "play_zero", width)
            nodes.append(("zero", self.timing.silence(width)))
        elif kind == "wait":
            self.call(target, "wait")
        elif kind in ("set", "add"):
            name, value = rng.choice(self.variables), rng.randrange(4 if kind == "set" else 3)
            self.call(target, "ins_variable" if kind == "set" else "ins_add", name, value)
            nodes.append((kind, name, value))
        elif kind == "phase":
            f = rng.choice(list(self.frames))
            self.call(target, "inc_phase", Shown(*self.frames[f]), round(rng.uniform(-7, 7), 3))
            nodes.append(("phase", f))
        else:
            f = rng.choice(list(self.frames))
            flag = rng.choice(["all", "single", "phase", "ALL", "Single"])
            self.call(target, "ins_reset_frame", flag, Shown(*self.frames[f]))
            nodes.append(("reset", f, flag.lower()))

    def capture(self, target, nodes):
        rng = self.rng
        if block_in_segment(nodes) and rng.random() < 0.6:
            self.call(target, "wait_for_trigger")  # so that the capture can be timed
            nodes.append(("trig",))
        step, most = self.timing.capture_step, self.timing.max_capture_steps
        steps = rng.randint(0, most)
        width = min(steps * step * rng.choice([1, 1, 0.99, 1.01]), self.timing.max_capture_width)
        length = nearest(width / step)
        delay = rng.choice([0, 0, rng.randint(1, max(1, min(length, 8))) * step]) if length else 0
        self.call(target, "capture", width, delay)
        nodes.append(("capture", length, nearest(delay / step)))

    def refused_capture(self, target):
        block = self.objects[target]
        before = len(block.i_set)
        expected = ("Calling capture in a loop construct is not allowed" if isinstance(block, kelvo.InsLoop)
                    else "Capture is not allowed to call in a branch structure")
        try:
            block.capture(3.2e-08)
        except RuntimeError as refused:
            if str(refused) != expected or len(block.i_set) != before:
                self.faults.append((OTHER, f"capture on {target}: {refused!r}, {len(block.i_set) - before} appended"))
        else:
            self.faults.append((OTHER, f"capture on the block {target} was accepted"))


class Channel(kelvo.InsChannel):
    """A channel class of the caller's, which adds nothing."""


class Loader(kelvo.Assembler):
    """An Assembler class of the caller's, which adds nothing."""


class Shown:
    """An argument shown in the source text by a name or expression."""

    def __init__(self, text, value):
        self.text, self.value = text, value

    def __str__(self):
        return self.text


# ---------------------------------------------------------------- the program as written


def walk(nodes, inside=()):
    """Every node with the kinds of the blocks around it."""
    for node in nodes:
        yield node, inside
        if node[0] == "if":
            yield from walk(node[2], inside + ("if",))
            yield from walk(node[3], inside + ("if",))
        elif node[0] == "loop":
            yield from walk(node[2], inside + ("loop",))


def block_in_segment(nodes):
    """Whether a block stands between the last top-level trigger wait and the end."""
    for node in reversed(nodes):
        if node[0] == "trig":
            return False
        if node[0] in ("if", "loop"):
            return True
    return False


def refusals(nodes, envelope_units):
    """The rules that refuse the program, of "loop trigger", "branch
    trigger", "capture after block" and "capture after end"."""
    rules = set()
    ended = False
    for node in nodes:
        if node[0] == "capture" and ended:
            rules.add("capture after end")
        ended = ended or any(inner[0] == "end" for inner, _ in walk([node]))
    if any(node[0] == "capture" for node in nodes):
        for node, inside in walk(nodes):
            if node[0] == "trig" and inside:
                rules.add("loop trigger" if "loop" in inside else "branch trigger")
    for at, node in enumerate(nodes):
        if node[0] != "capture":
            continue
        for before in reversed(nodes[:at]):
            if before[0] == "trig":
                break
            if before[0] in ("if", "loop"):
                timed = [n for n, _ in walk([before]) if n[0] == "trig" or (n[0] == "zero" and n[1] > 0)
                         or (n[0] == "play" and envelope_units[n[2]] > 0)]
                if timed:
                    rules.add("capture after block")
                    break
    return rules


RESETS = {"all": 0x51, "single": 0x41, "phase": 0x31}


def written_events(nodes, judge, frame_rank, places, timing):
    """The trigger waits, plays, frame resets and phase steps and the
    captures of the program as written, each with its trigger segment and its
    time in 4 ns units after the segment's start (the drive delay left out).
    A play names its frame's address, its envelope's place and its amplitude
    word; `frame_rank` numbers the frames, `places` places the envelopes;
    `timing` is the configuration."""
    events, variables = [], {}
    state = [0, 0]  # segment, time

    class Ended(Exception):
        pass

    def run(nodes):
        for node in nodes:
            kind = node[0]
            if kind == "end":
                raise Ended
            if kind == "set":
                variables[node[1]] = node[2]
            elif kind == "add":
                variables[node[1]] = (variables.get(node[1], 0) + node[2]) % 2**32
            elif kind == "play":
                _, f, e, amp = node
                start, steps = places[e]
                events.append(("play", state[0], state[1], (frame_rank[f] * 4, start, steps, int(amp * 32768))))
                state[1] += steps * timing.step_units
            elif kind == "phase":
                events.append(("phase", state[0], state[1], frame_rank[node[1]] * 4 + 1))
            elif kind == "reset":
                events.append(("reset", state[0], state[1], RESETS[node[2]], frame_rank[node[1]] * 4))
            elif kind == "zero":
                state[1] += node[1]
            elif kind == "trig":
                state[0], state[1] = state[0] + 1, 0
                events.append(("trig", state[0]))
            elif kind == "capture":
                units = timing.capture_units(node[1], node[2])
                events.append(("capture", state[0], state[1], units))
                state[1] += units
            elif kind == "if":
                _, (how, name, value), body, alt = node
                holds = variables.get(name, 0) == value if how == "var" else (judge >> name) & 1 == value
                run(body if holds else alt)
            elif kind == "loop":
                for _ in range(node[1]):
                    run(node[2])

    try:
        run(nodes)
    except Ended:
        pass
    return events


def placements(envelopes, envelope_step):
    """{envelope key: (start step, length in steps)} as the envelopes
    ({key: samples}) are placed in key order, each aligned to an envelope
    step of `envelope_step` bytes."""
    places, start = {}, 0
    for key, samples in sorted(envelopes.items()):
        steps = -(-2 * len(samples) // envelope_step)
        places[key] = (start, steps)
        start += steps
    return places


# ---------------------------------------------------------------- running the images


def drive_positions(queue, drive_delay):
    """Drive indices of the captures' silences and of the drive-delay silences,
    from the compiled queue as linking lays it out: envelope definitions left
    out, a capture replaced in place, a delay after each trigger wait."""
    captures, delays, position = set(), set(), 0
    for record in queue:
        if isinstance(record, kelvo.QInsEnvelop):
            continue
        if isinstance(record, kelvo.QInsCapture):
            captures.add(position)
        position += 1
        if isinstance(record, kelvo.QInsWaitTrig) and drive_delay:
            delays.add(position)
            position += 1
    return captures, delays


def run_drive(row, captures, delays, judge, step_units):
    """Runs one drive-memory row. Returns (events, delay units seen, fault
    text or None); events as `written_events` gives them."""
    data = row.tobytes()
    registers = [0] * 16
    events, delay_units = [], []
    segment = t = pc = executed = 0
    while True:
        executed += 1
        if executed > RUN_LIMIT or 32 * pc + 32 > len(data):
            return events, delay_units, f"the drive runs past {RUN_LIMIT} records or the row's end (at {pc})"
        opcode, reg, value, index, amp, _, _, _, _ = DRIVE_LAYOUT.unpack_from(data, 32 * pc)
        pc += 1
        if opcode == 0xF8:
            return events, delay_units, None
        if opcode == 0xF4:
            segment, t = segment + 1, 0
            events.append(("trig", segment))
        elif opcode == 0x44:
            if pc - 1 in delays:
                delay_units.append(index)
                continue
            if pc - 1 in captures:
                events.append(("capture", segment, t, index))
            t += index
        elif opcode == 0x04:
            events.append(("play", segment, t, (reg, value, index, amp)))
            t += index * step_units
        elif opcode == 0x18:
            pc = index
        elif opcode == 0x28:
            if reg == 16:
                taken = judge & (value >> 16) == value & 0xFFFF
            else:
                taken = registers[reg] == value
            if taken:
                pc = index
        elif opcode == 0x21:
            events.append(("phase", segment, t, reg))
        elif opcode in (0x31, 0x41, 0x51):
            events.append(("reset", segment, t, opcode, reg))
        elif opcode == 0x38:
            registers[reg] = value
        elif opcode == 0x48:
            registers[reg] = (registers[reg] + value) % 2**32
        elif opcode not in (0x00, 0x11):
            return events, delay_units, f"unknown drive opcode {opcode:#x} at {pc - 1}"


def run_probe(words, capture_step):
    """Runs a probe image once through. Returns ([(segment, start in seconds,
    L, D)], fault text or None)."""
    data = words.tobytes()
    records = [PROBE_LAYOUT.unpack_from(data, at) for at in range(0, len(data), 16)]
    captures, segment, seconds, at = [], -1, 0.0, 0
    while at < len(records):
        step_count, _, length, _, jump, _, flag, opcode = records[at]
        if opcode == 0:
            segment, seconds = segment + 1, 0.0
        elif opcode == 1:
            seconds += step_count * DELAY_STEP
        elif opcode == 2 and flag == 3:
            captures.append((segment, seconds, length, 0))
            seconds += step_count * capture_step
        elif opcode == 2 and flag == 1:
            second, third = records[at + 1:at + 3]
            if (second[6], third[6]) != (3, 2) or second[2] != third[2] or second[0] + step_count != second[2] \
                    or third[0] != step_count:
                return captures, f"a capture with probe delay is not the three records it should be (at {at})"
            captures.append((segment, seconds, second[2], step_count))
            seconds += (step_count + second[0] + third[0]) * capture_step
            at += 2
        elif opcode == 3:
            if jump != 0 or at != len(records) - 1:
                return captures, f"the probe jump at {at} is not the last record or names {jump}"
            return captures, None
        else:
            return captures, f"unknown probe record {records[at]} at {at}"
        at += 1
    return captures, "the probe program does not end with its jump"


# ---------------------------------------------------------------- one case


class Load:
    """A drive channel's queue as last loaded."""

    def __init__(self, writer, queue, envelopes, frames, drive_delay, probe_delay):
        self.writer, self.queue = writer, queue
        self.program = list(writer.nodes)  # the top-level nodes as compiled
        self.envelopes, self.frames = envelopes, frames  # as they were compiled
        self.drive_delay, self.probe_delay = drive_delay, probe_delay


class Case:
    def __init__(self, seed, options):
        self.seed, self.options, self.timing = seed, options, Timing()
        self.rng = rng = random.Random(seed)
        self.lines = list(PREAMBLE)
        self.faults = []
        self.counts = {"loads": 0, "refused": 0, "plays": 0, "captures": 0}
        self.judge = rng.randrange(64)
        kind = kelvo.Assembler if rng.random() < 0.8 else Loader
        if rng.random() < 0.25:
            self.channels, self.asm = OWN_MAP, kind(OWN_MAP)
            self.lines.append(f"asm = {kind.__name__}({OWN_MAP!r})")
        else:
            self.channels, self.asm = DEFAULT_MAP, kind()
            self.lines.append(f"asm = {kind.__name__}()")
        self.probe_of = {ch: pch for pch, channels in self.channels.items() for ch in channels}
        self.choices = [ch for channels in self.channels.values() for ch in channels[:2]]
        self.drive_delay = {}
        for channels in self.channels.values():
            for ch in channels:
                self.drive_delay[ch] = rng.choice([0, 0, 1e-9, rng.randint(1, 40) * UNIT + rng.choice([0, 1e-10])])
                if self.drive_delay[ch]:
                    self.asm.set_drive_delay(ch, self.drive_delay[ch])
        self.lines += [f"asm.set_drive_delay({ch}, {d!r})" for ch, d in self.drive_delay.items() if d]
        self.probe_delay = {pch: 0 for pch in self.channels}
        for pch in self.channels:
            self.set_probe_delay(pch)
        self.loaded, self.owner = {}, {}

    def set_probe_delay(self, pch):
        """A new probe delay, which counts from the next load of one of its
        drive channels on."""
        rng = self.rng
        delay = rng.choice([0, rng.randint(1, 30) * 4e-9 + 1e-9, rng.uniform(0, 1e-6)])
        if delay or self.probe_delay[pch]:
            self.asm.set_probe_delay(pch, delay)
            self.lines.append(f"asm.set_probe_delay({pch}, {delay!r})")
        self.probe_delay[pch] = delay

    def fault(self, kind, text):
        self.faults.append((kind, text))

    def run(self):
        rng = self.rng
        for n in range(rng.randint(1, 3)):
            writer = Writer(rng, self.options, self.timing, f"ch{n}", self.lines, self.faults)
            stages = rng.randint(1, 3) if not self.options.force else rng.randint(2, 3)
            previous = None
            for stage in range(stages):
                cleared = stage > 0 and rng.random() < 0.1
                if cleared:
                    writer.clear()
                grows = stage == 0 or (self.options.grow and (self.options.force or rng.random() < 0.6))
                if grows or cleared:
                    writer.stage(stage == 0 or cleared)
                queue = writer.channel.compile()
                self.lines.append(f"q = {writer.name}.compile()")
                if previous is not None and not grows and not cleared:
                    self.same_program(writer, previous, queue)
                previous = queue
                for ch in rng.sample(self.choices, 2 if rng.random() < 0.15 else 1):
                    self.load(writer, queue, ch)  # one queue may go to two drive channels
                if rng.random() < 0.2:
                    self.set_probe_delay(rng.choice(list(self.channels)))
        self.change_drive_delays()
        self.check_images()
        return self

    def same_program(self, writer, first, again):
        """A program compiled again with nothing added gives equal records,
        tags included."""
        before, after = list(map(repr, first)), list(map(repr, again))
        if before != after:
            self.fault(OTHER, f"{writer.name} compiled again with nothing added gives another program: "
                              f"{first_difference(after, before)}")

    def load(self, writer, queue, ch):
        pch = self.probe_of[ch]
        units = {key: steps for key, (_, steps) in
                 placements(envelope_samples(writer), self.timing.envelope_step).items()}
        rules = refusals(writer.nodes, units)
        before = (self.asm.drive_cmdq[ch], self.asm.probe_cmdq[pch], self.asm.capture_count[pch])
        self.lines.append(f"asm.set_chnl_cmdq({ch}, q)")
        self.counts["loads"] += 1
        try:
            self.asm.set_chnl_cmdq(ch, queue)
        except kelvo.AssemblyError as refused:
            self.counts["refused"] += 1
            self.lines[-1] = f"# {self.lines[-1]}  refused (and so left out): {str(refused)[:60]}..."
            if not rules:
                self.fault(OTHER, f"the load of {writer.name} into {ch} is refused: {refused}")
            after = (self.asm.drive_cmdq[ch], self.asm.probe_cmdq[pch], self.asm.capture_count[pch])
            if any(a is not b for a, b in zip(after, before)):
                self.fault(OTHER, f"the refused load of {writer.name} into {ch} changed the Assembler")
            return
        if rules:
            self.fault(OTHER, f"the load of {writer.name} into {ch} is accepted though the rules refuse it "
                              f"({', '.join(sorted(rules))})")
        self.loaded[ch] = Load(writer, queue, envelope_samples(writer), sorted(writer.frames), self.drive_delay[ch],
                               self.probe_delay[pch])
        self.owner[pch] = ch

    def change_drive_delays(self):
        for ch, load in self.loaded.items():
            if load.drive_delay and self.rng.random() < 0.3:
                self.drive_delay[ch] = self.rng.randint(1, 40) * UNIT
                self.asm.set_drive_delay(ch, self.drive_delay[ch])
                self.lines.append(f"asm.set_drive_delay({ch}, {self.drive_delay[ch]!r})")

    def check_images(self):
        self.lines.append("envelopes, drives, probes = asm.assemble()")
        envelopes, drives, probes = self.asm.assemble()
        drive_captures = {}
        for ch, load in self.loaded.items():
            pch = self.probe_of[ch]
            row_at = self.channels[pch].index(ch)
            drive_captures[ch] = self.check_drive(ch, load, drives[pch][row_at], envelopes[pch][row_at])
        for pch, ch in self.owner.items():
            if drive_captures[ch] is None:
                continue
            self.check_probe(pch, ch, drive_captures[ch], probes[pch])

    def check_drive(self, ch, load, row, envelope_row):
        """Checks one drive row against its program as written; returns the
        drive's captures, or None when the drive has a fault."""
        writer = load.writer
        places = placements(load.envelopes, self.timing.envelope_step)
        frame_rank = {key: rank for rank, key in enumerate(load.frames)}
        expected = written_events(load.program, self.judge, frame_rank, places, self.timing)
        captures, delays = drive_positions(load.queue, load.drive_delay)
        events, delay_units, failure = run_drive(row, captures, delays, self.judge, self.timing.step_units)
        where = f"drive channel {ch} ({writer.name}, compiled with {len(load.program)} top-level entries)"
        if failure:
            self.fault(OTHER, f"{where}: {failure}")
            return None
        if events != expected:
            self.fault(OTHER, f"{where}: {first_difference(events, expected)}")
            return None
        wanted = self.timing.silence(self.drive_delay[ch])
        if any(u != wanted for u in delay_units):
            self.fault(OTHER, f"{where}: drive delays of {sorted(set(delay_units))} units, not {wanted}")
        for key, samples in load.envelopes.items():
            start, steps = places[key]
            at = 16 + start * self.timing.envelope_step // 2
            stored = envelope_row[at:at + len(samples)]
            if not np.array_equal(stored, (samples * ca.global_config["envelope_quant"]).astype(np.int16)):
                self.fault(OTHER, f"{where}: envelope {key} is not stored at sample {at}")
        self.counts["plays"] += sum(event[0] == "play" for event in events)
        return [event for event in events if event[0] == "capture"]

    def check_probe(self, pch, ch, drive, words):
        where = f"probe channel {pch} (owned by drive channel {ch})"
        timing = self.timing
        self.check_statistics(pch, where, self.loaded[ch].program)
        probe, failure = run_probe(words, timing.capture_step)
        if failure:
            self.fault(OTHER, f"{where}: {failure}")
            return
        if len(probe) != len(drive):
            self.fault(OTHER, f"{where}: the probe takes {len(probe)} captures, the drive passes {len(drive)}")
            return
        delay = self.loaded[ch].probe_delay  # the probe delay counts as it was when its program was loaded
        for n, ((_, segment, t, units), (p_segment, start, length, lag)) in enumerate(zip(drive, probe)):
            if p_segment != segment:
                self.fault(OTHER, f"{where}: capture {n} is in probe segment {p_segment}, drive segment {segment}")
                return
            drive_time = t * timing.unit + (delay if segment else 0.0)
            if abs(start - drive_time) > DELAY_STEP / 2 + 1e-13:
                self.fault(OTHER, f"{where}: capture {n} starts at {start:.6g} s on the probe, at drive time "
                                  f"{t * timing.unit:.6g} s + probe delay {delay:.6g} s")
                return
            if timing.capture_units(length, lag) != units:
                self.fault(OTHER, f"{where}: capture {n} is {length} + {lag} steps, its drive silence {units} units")
                return
        self.counts["captures"] += len(probe)


    def check_statistics(self, pch, where, program):
        """The capture figures of a probe channel: per trigger segment of the
        queue as it stands (every trigger wait counted once, wherever it
        stands), its captures and their widths in whole capture steps."""
        counts, points = [0], [[]]
        for node in program:
            for inner, _ in walk([node]):
                if inner[0] == "trig":
                    counts.append(0)
                    points.append([])
            if node[0] == "capture":
                counts[-1] += 1
                points[-1].append(node[1] * self.timing.capture_step)
        asm = self.asm
        figures = (asm.capture_count[pch], asm.capture_points[pch], asm.probe_count(pch), asm.trigger_count(pch),
                   asm.probe_list(pch))
        wanted = (counts, points, sum(counts), len(counts), [w for widths in points for w in widths if w])
        if figures != wanted:
            self.fault(OTHER, f"{where}: the capture figures are {figures}, the program as written gives {wanted}")


def envelope_samples(writer):
    return {key: samples for key, (_, _, samples) in writer.envelopes.items()}


def first_difference(items, expected):
    for n, (got, want) in enumerate(zip(items, expected)):
        if got != want:
            return f"item {n} is {got}, where {want} is expected"
    return f"{len(items)} items, where {len(expected)} are expected"


def run_case(seed, options=None):
    return Case(seed, options or Options()).run()
