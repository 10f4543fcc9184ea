"""Built-in kernel functions: what kernel source calls as ``kv.<name>(...)``.

Every built-in returns the IR instruction it stands for (or a tuple of
them, or a compile-time value) and is registered in ``KernelFunction``, the
registry whose hooks the kernel runs around a call: ``pre_call`` before the
call is evaluated, ``if_call`` / ``for_call`` when the call is the test of
an ``if`` or the iterable of a ``for``.

A host function becomes a built-in with ``function`` (``KernelFunction.wrap``),
under its ``__name__``; hooks it defines as attributes (``f.pre_call = ...``)
are run, otherwise the hooks do nothing.

The type tags (``Reg``, ``Var``, ``Frame``, ...) name the kind of a declared
kernel variable in annotations: ``x: kv.Reg = 0``.
"""
import math
import numbers
import sys
import weakref
from math import isfinite as _isfinite

try:
    import numpy as np
except ModuleNotFoundError as missing:  # an interpreter no numpy is built for
    if missing.name != "numpy":
        raise
    np = None

from corvane.kelvo import _ir

__all__ = [
    "KernelFunction", "BreakCompileLoop",
    "Frame", "TrgConf", "Envelope", "Waveform", "Freqlist", "Demodulation", "ArbWave", "Var", "Int", "Reg",
    "jump_conditional", "jump_conditional_neq", "jump_conditional_gt",
]


class KernelFunction:
    """The registry of built-in kernel functions, and one registered function."""

    _registry = {}
    # The kernel whose call is being evaluated (a weak reference): the
    # checks of the arguments read its compile parameters.
    _calling = None

    def __init__(self, func):
        self.func = func
        self.__name__ = func.__name__
        self.__doc__ = func.__doc__

    def __repr__(self):
        """<KernelFunction name>."""
        return f"<KernelFunction {self.__name__}>"

    def __call__(self, *args, **kwargs):
        """Call the registered function."""
        return self.func(*args, **kwargs)

    def _hook(self, name, *args):
        hook = getattr(self.func, name, None)
        if hook is not None:
            hook(*args)

    def pre_call(self, kernel, call):
        """Run before ``call`` (the rewritten call node) is evaluated."""
        calling = KernelFunction._calling
        if calling is None or calling() is not kernel:  # one reference for all the calls of a kernel
            try:
                KernelFunction._calling = weakref.ref(kernel)
            except TypeError:  # a kernel that takes no weak reference
                KernelFunction._calling = None
        self._hook("pre_call", kernel, call)

    def if_call(self, kernel, if_node, *args):
        """Run when the call is the test of an ``if``; ``args`` holds its value."""
        self._hook("if_call", kernel, if_node, *args)

    def for_call(self, kernel, for_node, *args):
        """Run when the call is the iterable of a ``for``; ``args`` holds its value."""
        self._hook("for_call", kernel, for_node, *args)

    @classmethod
    def has_func(cls, name):
        """Whether a built-in of that name is registered."""
        return name in cls._registry

    @classmethod
    def get_func(cls, name):
        """The registered function of that name."""
        return cls._registry[name]

    @classmethod
    def wrap(cls, func):
        """Register ``func`` as a built-in under its ``__name__`` and return it.

        Kernel source can then call it as ``kv.<name>(...)``.
        """
        name = func.__name__
        cls._registry[name] = cls(func)
        module = sys.modules[__name__]
        setattr(module, name, func)
        if name not in __all__:
            __all__.append(name)
        # The kernel module's namespace is where kernel source looks names
        # up; a function registered after it loaded is published there too.
        kernel_module = sys.modules.get("corvane.kelvo.kernel")
        if kernel_module is not None:
            setattr(kernel_module, name, func)
        return func


function = KernelFunction.wrap


class BreakCompileLoop(Exception):
    """Raised by ``break`` to end the loop being lowered or unrolled."""

    def __init__(self, *args):
        super().__init__(*args)


# ---- Type tags -------------------------------------------------------------

class _TypeTag:
    """A type tag of kernel declarations; only its name is read."""

    def __class_getitem__(cls, item):
        return cls


class Frame(_TypeTag):
    """A frame (oscillator set-up): ``f: kv.Frame = kv.frame(...)``."""


class TrgConf(_TypeTag):
    """A trigger configuration: ``t: kv.TrgConf = kv.trigger_config(...)``."""


class Envelope(_TypeTag):
    """An envelope: ``e: kv.Envelope = kv.ins_envelope(...)``."""


class Waveform(_TypeTag):
    """A waveform table: ``w: kv.Waveform = kv.waveform(...)``."""


class Freqlist(_TypeTag):
    """A frequency list: ``f: kv.Freqlist = kv.freq_list(...)``."""


class Demodulation(_TypeTag):
    """Demodulation weights: ``d: kv.Demodulation = kv.demodulation(...)``."""


class ArbWave(_TypeTag):
    """A DDR waveform: ``a: kv.ArbWave = kv.arb_wave(...)``."""


class Var(_TypeTag):
    """A compile-time value: ``n: kv.Var = 4``."""


class Int(_TypeTag):
    """An integer constant used like a register operand: ``k: kv.Int = 3``."""


class Reg(_TypeTag):
    """A sequencer register: ``r: kv.Reg = 0``."""


# ---- Checks of the arguments ----------------------------------------------------
# Every value a built-in puts into the program text is checked here, at the
# call, against what the instruction's field can hold: the assembler would
# otherwise refuse it (or cut it) with a message that names no kernel line.
# Times are bounded in seconds, from the field's largest count and the
# compile parameters of the kernel being compiled.

# The largest counts of the fields the built-ins fill.
_WITI_COUNT = 2**31 - 1    # witi: a signed 32-bit count of clock cycles
_SHORT_FIELD = 2**16 - 1   # capi lengths, gtsi times and shots, plyi length
_BYTE_FIELD = 2**8 - 1     # plyi frame and bias, slctrigsrc mask and mode
_WORD = 2**31              # signed 32-bit words (the real and imaginary components of prot)
_AMP_SCALE = 32767         # a play's amplitude 1.0
_AMP_FIELD = 2**16 - 1     # the amplitude's two bytes
_ROTATION_SCALE = 32768    # a rotation component of 1.0
_REGISTERS = 8             # %A0 to %A7: the registers every instruction can name
_COUNTER_REGISTERS = 16    # %A0 to %A15: ctrd's register byte and ctsto's four bits hold them all
_FEEDBACK_CHANNELS = 16    # nlw names its feedback channel as %A0 to %A15
_FRAMES = 32               # the bits of a frame mask (fmsi, Fmai)
_SLOTS = 8                 # the bits of a frequency-slot mask
_CYCLE = 4e-9              # the fixed 4 ns block of a wait in samples
_DDR_PAGES = 2**16 - 1     # plyiddr page count: two bytes
# The timing rule splits a wait or delay longer than one witi count into
# delays of the largest count, each with three no-operations after it (the
# count and 5 cycles in 4 instructions); a program holds at most 20480
# instructions, so no wait is longer than a quarter of that many of them.
_LONGEST_WAIT = 20480 // 4 * (_WITI_COUNT + 5)


def _compile_params():
    """The compile parameters of the kernel whose call is being evaluated,
    or None when there is none."""
    calling = KernelFunction._calling
    try:
        return calling().compile_params
    except (AttributeError, KeyError, TypeError):  # no kernel, or one without them
        return None


def _param(params, key, fallback):
    """params[key] of the _compile_params() result, or the instructions' own
    fallback when there is none."""
    try:
        return params[key]
    except (AttributeError, KeyError, TypeError):
        return fallback


def _compile_param(key, fallback):
    """A compile parameter of the kernel whose call is being evaluated, or
    the instructions' own fallback when there is none."""
    return _param(_compile_params(), key, fallback)


def _shown(value):
    text = repr(value)
    return text if len(text) <= 60 else text[:57] + "..."


def _out_of_range(func, argument, value, allowed, unit=""):
    return ValueError(f"{func}: {argument} {_shown(value)}{unit} is out of range: {allowed}")


def _not_a(func, argument, value, kind):
    return TypeError(f"{func}: {argument} must be {kind}, not {type(value).__name__} {_shown(value)}")


def _is_bool(value):
    return isinstance(value, bool) or (np is not None and isinstance(value, np.bool_))


def _real(func, argument, value):
    """A finite real number: no text, truth value, list or array stands in."""
    kind = type(value)
    if kind is int or (kind is float and math.isfinite(value)):  # the usual values, at once
        return value
    if _is_bool(value) or not isinstance(value, numbers.Real):
        raise _not_a(func, argument, value, "a real number")
    if not math.isfinite(value):
        raise ValueError(f"{func}: {argument} {_shown(value)} is not a finite number")
    return value


def _integer(func, argument, value, low, high, kind=None):
    """An integer from low to high (`kind` names what it stands for)."""
    if type(value) is int and low <= value <= high:  # the usual value, at once
        return value
    if _is_bool(value) or not isinstance(value, numbers.Integral):
        raise _not_a(func, argument, value, kind or f"an integer from {low} to {high}")
    if not low <= value <= high:
        raise _out_of_range(func, argument, value, f"{low} to {high}")
    return int(value)


def _register(func, argument, value, count=_REGISTERS):
    """A register operand: a Reg of the kernel, or its number, one of the
    `count` registers the instruction's field can name."""
    return _integer(func, argument, value, 0, count - 1, f"a register (%A0 to %A{count - 1}) or its number")


def _count(func, argument, value, largest):
    """A count that the instruction truncates to an integer, as int() does,
    from 0 to `largest`."""
    value = _real(func, argument, value)
    if not 0 <= int(value) <= largest:
        raise _out_of_range(func, argument, value, f"0 to {largest}")
    return value


def _seconds(func, argument, width, largest, to_count=round, below_zero_is_zero=True, params=None):
    """A time that the program writes as a count of clock cycles, made as
    the instruction makes it (rounded, or truncated), from 0 to `largest`.
    A width a rounding error below 0 makes a count of 0 and stands for 0,
    unless `below_zero_is_zero` is false (a wait or delay, which would
    vanish unseen). `params` are the compile parameters when the caller
    has them at hand."""
    kind = type(width)
    if not (kind is int or (kind is float and _isfinite(width))):  # the usual values need no more checks
        width = _real(func, argument, width)
    try:  # no kernel (no reference, or a dead one), no parameters or no entry: the fallback
        clock = (KernelFunction._calling().compile_params if params is None else params)["base_clock"]
    except (AttributeError, KeyError, TypeError):
        clock = 4e-9
    cycles = width / clock
    low = to_count(cycles) if below_zero_is_zero else width
    if not -largest - 1 < cycles < largest + 1 or low < 0 or to_count(cycles) > largest:
        raise _out_of_range(func, argument, width, f"0 s to {largest * clock:.12g} s", " s")
    return width


def _wait_width(func, width):
    """The width of a wait or delay: no time below 0."""
    return _seconds(func, "width", width, _LONGEST_WAIT, round, False)


def _samples_of_wait(func, argument, points):
    """A wait in samples of the target channel, counted in 4 ns blocks."""
    points = _real(func, argument, points)
    chnl_type = _compile_param("target_chnl_type", "da")
    block = round(_compile_param(f"{chnl_type}_srate", 8e9) * _CYCLE)
    blocks = points / block
    if points < 0 or not blocks <= _LONGEST_WAIT or math.ceil(blocks) > _LONGEST_WAIT:
        raise _out_of_range(func, argument, points, f"0 to {_LONGEST_WAIT * block} samples")
    return points


def _names(func, argument, names, table):
    """Channel names of `table`: the instruction's mask has no bit for
    another name."""
    for name in names:
        if not isinstance(name, str):
            raise _not_a(func, argument, name, "a channel name")
        if name not in table:
            raise ValueError(f"{func}: {argument} {name!r} is not a channel name: {', '.join(table)}")
    return names


def _slots(func, argument, slots):
    """Frequency slots: numbers, integers where they fall in 0 to 7 (the
    bits of the slot mask; the instructions skip any other number)."""
    slots = list(slots)
    for slot in slots:
        if type(slot) is int:  # a slot number or a number the instructions skip: no more checks
            continue
        _real(func, f"{argument} entry", slot)
        if 0 <= slot < _SLOTS and slot != int(slot):
            raise _not_a(func, f"{argument} entry", slot, "an integer slot number")
    return slots


# The most a frequency (Hz) or phase (radians) is multiplied by on its way
# to its word: a play's words are freq * 2**32 / 2.5e8 / 32 and
# phase * 65536 / 2pi / 32, a frame's freq / 2.5e8 * 2**32 / 32 and
# phase / 2pi * 2**32 / 32.
_PLAY_FREQ, _PLAY_PHASE = 2**32, 65536
_FRAME_FREQ, _FRAME_PHASE = 2**32 / 2.5e8, 2**32 / (2 * math.pi)


def _oscillator(func, argument, value, unit, factor):
    """A frequency or phase: its word wraps, so any real number stands,
    short of one whose word overflows the arithmetic that makes it."""
    value = _real(func, argument, value)
    if not math.isfinite(value * factor):
        largest = sys.float_info.max / factor
        raise _out_of_range(func, argument, value, f"-{largest:.6g}{unit} to {largest:.6g}{unit}", unit)
    return value


def _amplitude(func, amp):
    """A play's amplitude: from 0 up to what its two bytes hold."""
    amp = _real(func, "amp", amp)
    # The field holds the product truncated toward zero: a product above -1
    # (an amplitude a rounding error below 0) is 0.
    if not -1 < amp * _AMP_SCALE < _AMP_FIELD + 1:
        raise _out_of_range(func, "amp", amp, f"0 to {_AMP_FIELD / _AMP_SCALE:.6g}")
    return amp


def _envelope(func, envelope, block):
    """The envelope a play names, no longer than its length field holds."""
    if not isinstance(envelope, _ir.IREnvelope):
        raise _not_a(func, "envelope", envelope, "an envelope (kv.ins_envelope(...))")
    longest = (_SHORT_FIELD + 1) * block - 1
    if len(envelope) > longest:
        raise ValueError(f"{func}: envelope of {len(envelope)} samples is out of range: 0 to {longest} samples")
    return envelope


# ---- Conditional jumps (used by the lowering of comparisons) ---------------

def jump_conditional(register_idx, value, feedback_chnl):
    """Jump when the register equals ``value``."""
    return _ir.IRJumpConditional(register_idx, value, feedback_chnl)


def jump_conditional_neq(register_idx, value, feedback_chnl):
    """Jump when the register differs from ``value``."""
    return _ir.IRJumpConditionalNeq(register_idx, value, feedback_chnl)


def jump_conditional_gt(register_idx, value, feedback_chnl):
    """Jump when the register is greater than ``value``."""
    return _ir.IRJumpConditionalGt(register_idx, value, feedback_chnl)


# ---- Reads into registers ---------------------------------------------------
# These are written as assignments, ``r = kv.<name>(...)``; the assignment
# emits the instruction that moves the value into the register.

@function
def capture(freq_list, acq_width, delay_width, play_width, raw_data_store=False, iq_data_store=False,
            judge_data_store=True, double_fre_mode=False):
    """Capture on the frequency slots ``freq_list`` (widths in seconds)."""
    freq_list = _slots("capture", "freq_list", freq_list)
    params = _compile_params()
    _seconds("capture", "acq_width", acq_width, _SHORT_FIELD, params=params)
    _seconds("capture", "delay_width", delay_width, _SHORT_FIELD, params=params)
    _seconds("capture", "play_width", play_width, _SHORT_FIELD, params=params)
    return _ir.IRCapture(freq_list, acq_width, delay_width, play_width, raw_data_store, iq_data_store,
                         judge_data_store, double_fre_mode)


@function
def capture_count():
    """The capture result count: ``r = kv.capture_count()``."""
    return None


@function
def receive(feedback_chnl):
    """Read feedback channel ``feedback_chnl`` (a literal): ``r = kv.receive(3)``."""
    return _ir.IRNlw(_integer("receive", "feedback_chnl", feedback_chnl, 0, _FEEDBACK_CHANNELS - 1))


@function
def load():
    """Load the feedback value: ``r = kv.load()``."""
    return None


@function
def load_protocol():
    """Load the protocol counter: ``r = kv.load_protocol()``."""
    return None


@function
def get_count():
    """Move the pulse count to the debug output: ``r = kv.get_count()``."""
    return None


@function
def send():
    """Send the register's value out: ``r = kv.send()``."""
    return None


def _samples(values, func):
    """Samples as an array; a single number is refused here, at the kernel's
    line, rather than by a later stage that walks the samples."""
    samples = np.asarray(values)
    if samples.ndim == 0:
        raise TypeError(f"{func}() needs a sequence of samples, not one {type(values).__name__}")
    return samples


# ---- Data objects -------------------------------------------------------------

@function
def ins_envelope(envelope_i, envelope_q=None, amp=None):
    """An envelope from its I (and Q) samples (arrays, or what numpy makes them of)."""
    envelope_i = _samples(envelope_i, "ins_envelope")
    if envelope_q is not None:
        envelope_q = _samples(envelope_q, "ins_envelope")
    return _ir.IREnvelope(envelope_i, envelope_q, amp)


@function
def waveform(wave):
    """A waveform table (an array, or what numpy makes one of)."""
    return _ir.IRWaveform(np.asarray(wave))


@function
def freq_list(frequencies):
    """A frequency list (a list of frequencies in Hz)."""
    return _ir.IRFreqlist(list(frequencies))


@function
def demodulation(wave):
    """Demodulation weights (an array, or what numpy makes one of)."""
    return _ir.IRDemodule(np.asarray(wave))


@function
def arb_wave(name, samples):
    """A DDR waveform called ``name`` with its samples (an array, or what numpy makes one of)."""
    return _ir.IRArbWaveform(name, np.asarray(samples))


# ---- Waits, delays and triggers -------------------------------------------------

@function
def wait(width):
    """Wait ``width`` seconds."""
    return _ir.IRWait(_seconds("wait", "width", width, _LONGEST_WAIT, round, False))


@function
def wait_points(points):
    """Wait ``points`` samples."""
    return _ir.IRWaitPoints(_samples_of_wait("wait_points", "points", points))


@function
def delay(width):
    """Delay ``width`` seconds."""
    return _ir.IRDelay(_seconds("delay", "width", width, _LONGEST_WAIT, round, False))


@function
def wait_trigger():
    """Wait for the trigger."""
    return _ir.IRWaitTrig()


@function
def trigger_config(offset, trigger_width, shots, period, channels):
    """Configure the trigger outputs ``channels`` (names such as "S2")."""
    # gtsi writes the times as truncated cycle counts and the shots
    # truncated, each in 16 bits.
    for argument, width in (("offset", offset), ("trigger_width", trigger_width), ("period", period)):
        _seconds("trigger_config", argument, width, _SHORT_FIELD, int)
    _count("trigger_config", "shots", shots, _SHORT_FIELD)
    if not isinstance(channels, (list, tuple)):
        raise _not_a("trigger_config", "channels", channels, "a list of trigger-channel names")
    channels = list(_names("trigger_config", "channel", channels, _ir.K12MAPPING.DIR))
    return _ir.IRTriggerConfigure(offset, trigger_width, shots, period, channels)


@function
def trigger(*channels):
    """Fire the trigger outputs ``channels`` (trigger-channel names such as "S2")."""
    for channel in channels:
        if not isinstance(channel, str):
            raise TypeError(f"kv.trigger takes trigger-channel names such as 'S2', not {channel!r}")
    _names("trigger", "channel", channels, _ir.K12MAPPING.DIR)
    return _ir.IRTrigger(*channels)


@function
def trigger_source(sources, mode):
    """Select the trigger sources (counter-channel names) and the mode."""
    # The source mask is one byte: counters 8 and up do not fit it (a name
    # the table does not know selects counter 0, as the instruction has it).
    for source in sources:
        if isinstance(source, str) and _ir.COUNT_MAP.DIR.get(source, 0) >= 8:
            raise _out_of_range("trigger_source", "source", source, "the channels of counters 0 to 7")
    return _ir.IRSlcTrigSrc(sources, _integer("trigger_source", "mode", mode, 0, _BYTE_FIELD))


# ---- Counters and debug -----------------------------------------------------------

@function
def start_count(channels):
    """Start counting on the counter channels (names such as "T_1")."""
    return _ir.IRStartCount(channels)


@function
def stop_count(channels):
    """Stop counting on the counter channels."""
    return _ir.IRStopCount(channels)


@function
def read_count(register):
    """Read the counter into ``register``."""
    return _ir.IRCtrd(_register("read_count", "register", register, _COUNTER_REGISTERS))


@function
def read_count8(register):
    """Read the eight-channel counter into ``register``."""
    return _ir.IRCtrd8ch(_register("read_count8", "register", register, _COUNTER_REGISTERS))


@function
def read_protocol(register):
    """Read the protocol counter into ``register``."""
    return _ir.IRCtrdprotocol(_register("read_protocol", "register", register, _COUNTER_REGISTERS))


@function
def count_check(register):
    """Check the count against ``register``."""
    return _ir.IRCrCheck(_register("count_check", "register", register, _COUNTER_REGISTERS))


@function
def clear_pulses():
    """Clear the pulse counts."""
    return _ir.IRClrPulse()


@function
def read_rising_edge():
    """Read back the rising edge."""
    return _ir.IRRdRiEdge()


@function
def read_pulse_count():
    """Read back the pulse count."""
    return _ir.IRRdPulseCnt()


@function
def count_channel(channel):
    """Select the counted channel."""
    return _ir.IRSlcPulseCntChnl(channel)


@function
def debug(register):
    """Move ``register`` to the debug output."""
    return _ir.IRDbg(_register("debug", "register", register))


@function
def debug_count(register):
    """Move the count in ``register`` to the debug output."""
    return _ir.IRMov2Debug(_register("debug_count", "register", register, _COUNTER_REGISTERS))


# ---- Playback, frames, rotation and threshold ---------------------------------------

def _frame_number(frame, func, count):
    """A declared frame (an IRFrame) plays on its number; a whole number is
    used as is, one of the `count` the instruction's field can name."""
    if isinstance(frame, _ir.IRFrame):
        return frame.idx
    if isinstance(frame, bool) or not hasattr(type(frame), "__index__"):
        raise TypeError(f"a play needs a frame (kv.frame(...)) or a frame number, not {type(frame).__name__}")
    return _integer(func, "frame", frame, 0, count - 1)


def _ddr_wave(wave, func, b_width):
    """The DDR waveform a DDR play or load names; anything else is refused
    here, at the kernel's line, rather than when the program is printed.
    Its page count (at `b_width` bytes a sample) must fit two bytes."""
    if not isinstance(wave, _ir.IRArbWaveform):
        raise TypeError(f"{func}() needs a DDR waveform (kv.arb_wave(...)), not {type(wave).__name__}")
    samples = len(wave.waveform)
    if math.ceil(samples * b_width / wave.step) > _DDR_PAGES:
        raise ValueError(f"{func}: waveform of {samples} samples is out of range: "
                         f"0 to {_DDR_PAGES * wave.step // b_width} samples")
    return wave


def _play_operands(func, frame, envelope, amp, bias, freq, phase, block):
    """The operands of an immediate play, checked against its fields; the
    frequency and phase words wrap, so only their being numbers is."""
    # A play names its frame in a byte. The usual operands pass their
    # checks here, in the same order; any other goes to the check that
    # words its refusal.
    number = frame.idx if isinstance(frame, _ir.IRFrame) else _frame_number(frame, func, _BYTE_FIELD + 1)
    envelope = _envelope(func, envelope, block)
    kind = type(amp)
    if not ((kind is int or (kind is float and _isfinite(amp))) and -1 < amp * _AMP_SCALE < _AMP_FIELD + 1):
        amp = _amplitude(func, amp)
    if not (type(bias) is int and 0 <= bias <= _BYTE_FIELD):
        bias = _integer(func, "bias", bias, 0, _BYTE_FIELD)
    kind = type(freq)
    if not ((kind is int or (kind is float and _isfinite(freq))) and _isfinite(freq * _PLAY_FREQ)):
        freq = _oscillator(func, "freq", freq, " Hz", _PLAY_FREQ)
    kind = type(phase)
    if not ((kind is int or (kind is float and _isfinite(phase))) and _isfinite(phase * _PLAY_PHASE)):
        phase = _oscillator(func, "phase", phase, " rad", _PLAY_PHASE)
    return number, envelope, amp, bias, freq, phase


def _da_block():
    """DA samples per clock cycle, as plyi counts its envelope length."""
    params = _compile_params()
    return max(1, round(_param(params, "da_srate", 8e9) * _param(params, "base_clock", 4e-9)))


@function
def play(frame, envelope, amp, bias=0, freq=0, phase=0):
    """Play ``envelope`` on ``frame`` (a frame or its number) with amplitude, bias, frequency and phase."""
    return _ir.IRPlayImm(*_play_operands("play", frame, envelope, amp, bias, freq, phase, _da_block()))


@function
def play_continue(frame, envelope, amp, bias=0, freq=0, phase=0):
    """Play ``envelope`` on ``frame`` continuing the previous play."""
    return _ir.IRPlayContinue(*_play_operands("play_continue", frame, envelope, amp, bias, freq, phase, _da_block()))


@function
def play_hold(frame, envelope, amp, bias=0, freq=0, phase=0):
    """Play ``envelope`` on ``frame`` and hold its last value."""
    # plyic counts its envelope in fixed blocks of 32 samples.
    return _ir.IRPlaycImm(*_play_operands("play_hold", frame, envelope, amp, bias, freq, phase, 32))


@function
def play_ddr(wave):
    """Play the DDR waveform ``wave``."""
    return _ir.IRPlayDDRImm(_ddr_wave(wave, "play_ddr", _compile_param("ddr_play_bwidth", 2)))


@function
def load_ddr(wave):
    """Load the first page of the DDR waveform ``wave``."""
    # A load's own sample width stays 2 bytes.
    return _ir.IRLoadDDRImm(_ddr_wave(wave, "load_ddr", 2))


@function
def frame(freq, phase, idx):
    """Set up frame (oscillator) ``idx`` (0 to 31) with frequency and phase."""
    # The set-up names its frame by one bit of a 32-bit mask; a number past
    # it would make a mask (and a program line) as long as the number.
    if isinstance(idx, bool) or not hasattr(type(idx), "__index__") or not 0 <= idx < _FRAMES:
        raise ValueError(f"frame() needs a frame number from 0 to 31, not {idx!r}")
    return _ir.IRFrame(_oscillator("frame", "freq", freq, " Hz", _FRAME_FREQ),
                       _oscillator("frame", "phase", phase, " rad", _FRAME_PHASE), idx)


@function
def frame_add(frames, frequency, phase):
    """Step the frequency and phase of ``frames`` (frames or frame numbers, one or a list)."""
    if isinstance(frames, (list, tuple)):
        frames = [_frame_number(frame, "frame_add", _FRAMES) for frame in frames]
    else:
        frames = [_frame_number(frames, "frame_add", _FRAMES)]
    return _ir.IRFrameAdd(frames, _oscillator("frame_add", "frequency", frequency, " Hz", _FRAME_FREQ),
                          _oscillator("frame_add", "phase", phase, " rad", _FRAME_PHASE))


@function
def frame_reset():
    """Reset the frames."""
    return _ir.IRFrameRst()


@function
def rotate(freq_list, rotation):
    """Set the rotation factor of the frequency slots."""
    freq_list = _slots("rotate", "freq_list", freq_list)
    if _is_bool(rotation) or not isinstance(rotation, numbers.Complex):
        raise _not_a("rotate", "rotation", rotation, "a number (complex or real)")
    parts = complex(rotation)
    for part in (parts.real * _ROTATION_SCALE, parts.imag * _ROTATION_SCALE):
        # Each component is written rounded, as a signed 32-bit word.
        if not math.isfinite(part) or not -_WORD <= round(part) < _WORD:
            raise _out_of_range("rotate", "rotation", rotation,
                                f"parts from {-_WORD / _ROTATION_SCALE:.12g} to {(_WORD - 1) / _ROTATION_SCALE:.12g}")
    return _ir.IRProt(freq_list, rotation)


@function
def threshold(freq_list, value):
    """Set the threshold of the frequency slots."""
    return _ir.IRPth(_slots("threshold", "freq_list", freq_list), _real("threshold", "value", value))
