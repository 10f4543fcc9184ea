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
import sys

import numpy as np

from corvane.kelvo import _ir

__all__ = [
    "KernelFunction", "BreakCompileLoop",
    "Frame", "TrgConf", "Envelope", "Waveform", "Freqlist", "Demodulation", "ArbWave", "Var", "Int", "Reg",
    "jump_conditional", "jump_conditional_neq", "jump_conditional_gt",
]


class KernelFunction:
    """The registry of built-in kernel functions, and one registered function."""

    _registry = {}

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
    return _ir.IRCapture(list(freq_list), acq_width, delay_width, play_width, raw_data_store, iq_data_store,
                         judge_data_store, double_fre_mode)


@function
def capture_count():
    """The capture result count: ``r = kv.capture_count()``."""
    return None


@function
def receive(feedback_chnl):
    """Read feedback channel ``feedback_chnl`` (a literal): ``r = kv.receive(3)``."""
    return _ir.IRNlw(feedback_chnl)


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
    return _ir.IRWait(width)


@function
def wait_points(points):
    """Wait ``points`` samples."""
    return _ir.IRWaitPoints(points)


@function
def delay(width):
    """Delay ``width`` seconds."""
    return _ir.IRDelay(width)


@function
def wait_trigger():
    """Wait for the trigger."""
    return _ir.IRWaitTrig()


@function
def trigger_config(offset, trigger_width, shots, period, channels):
    """Configure the trigger outputs ``channels`` (names such as "S2")."""
    return _ir.IRTriggerConfigure(offset, trigger_width, shots, period, channels)


@function
def trigger(*channels):
    """Fire the trigger outputs ``channels`` (trigger-channel names such as "S2")."""
    for channel in channels:
        if not isinstance(channel, str):
            raise TypeError(f"kv.trigger takes trigger-channel names such as 'S2', not {channel!r}")
    return _ir.IRTrigger(*channels)


@function
def trigger_source(sources, mode):
    """Select the trigger sources (counter-channel names) and the mode."""
    return _ir.IRSlcTrigSrc(sources, mode)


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
    return _ir.IRCtrd(register)


@function
def read_count8(register):
    """Read the eight-channel counter into ``register``."""
    return _ir.IRCtrd8ch(register)


@function
def read_protocol(register):
    """Read the protocol counter into ``register``."""
    return _ir.IRCtrdprotocol(register)


@function
def count_check(register):
    """Check the count against ``register``."""
    return _ir.IRCrCheck(register)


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
    return _ir.IRDbg(register)


@function
def debug_count(register):
    """Move the count in ``register`` to the debug output."""
    return _ir.IRMov2Debug(register)


# ---- Playback, frames, rotation and threshold ---------------------------------------

def _frame_number(frame):
    """A declared frame (an IRFrame) plays on its number; a whole number is used as is."""
    if isinstance(frame, _ir.IRFrame):
        return frame.idx
    if isinstance(frame, bool) or not hasattr(type(frame), "__index__"):
        raise TypeError(f"a play needs a frame (kv.frame(...)) or a frame number, not {type(frame).__name__}")
    return frame


def _ddr_wave(wave, func):
    """The DDR waveform a DDR play or load names; anything else is refused
    here, at the kernel's line, rather than when the program is printed."""
    if not isinstance(wave, _ir.IRArbWaveform):
        raise TypeError(f"{func}() needs a DDR waveform (kv.arb_wave(...)), not {type(wave).__name__}")
    return wave


@function
def play(frame, envelope, amp, bias=0, freq=0, phase=0):
    """Play ``envelope`` on ``frame`` (a frame or its number) with amplitude, bias, frequency and phase."""
    return _ir.IRPlayImm(_frame_number(frame), envelope, amp, bias, freq, phase)


@function
def play_continue(frame, envelope, amp, bias=0, freq=0, phase=0):
    """Play ``envelope`` on ``frame`` continuing the previous play."""
    return _ir.IRPlayContinue(_frame_number(frame), envelope, amp, bias, freq, phase)


@function
def play_hold(frame, envelope, amp, bias=0, freq=0, phase=0):
    """Play ``envelope`` on ``frame`` and hold its last value."""
    return _ir.IRPlaycImm(_frame_number(frame), envelope, amp, bias, freq, phase)


@function
def play_ddr(wave):
    """Play the DDR waveform ``wave``."""
    return _ir.IRPlayDDRImm(_ddr_wave(wave, "play_ddr"))


@function
def load_ddr(wave):
    """Load the first page of the DDR waveform ``wave``."""
    return _ir.IRLoadDDRImm(_ddr_wave(wave, "load_ddr"))


@function
def frame(freq, phase, idx):
    """Set up frame (oscillator) ``idx`` (0 to 31) with frequency and phase."""
    # The set-up names its frame by one bit of a 32-bit mask; a number past
    # it would make a mask (and a program line) as long as the number.
    if isinstance(idx, bool) or not hasattr(type(idx), "__index__") or not 0 <= idx < 32:
        raise ValueError(f"frame() needs a frame number from 0 to 31, not {idx!r}")
    return _ir.IRFrame(freq, phase, idx)


@function
def frame_add(frames, frequency, phase):
    """Step the frequency and phase of ``frames`` (frames or frame numbers, one or a list)."""
    if isinstance(frames, (list, tuple)):
        frames = [_frame_number(frame) for frame in frames]
    else:
        frames = [_frame_number(frames)]
    return _ir.IRFrameAdd(frames, frequency, phase)


@function
def frame_reset():
    """Reset the frames."""
    return _ir.IRFrameRst()


@function
def rotate(freq_list, rotation):
    """Set the rotation factor of the frequency slots."""
    return _ir.IRProt(freq_list, rotation)


@function
def threshold(freq_list, value):
    """Set the threshold of the frequency slots."""
    return _ir.IRPth(freq_list, value)
