"""Values a builder call hands to its records: every value a record could not
pack is refused at the call, naming the operation, the argument, the value
and the range, and the refused call leaves the program as it was; the edge
values that are accepted compile, load and assemble."""
import math
from fractions import Fraction

import pytest
np = pytest.importorskip("numpy")

from corvane.compiler import kelvo
from builder_stand_ins import with_waveforms  # noqa: F401  (fixture)

DRIVE = 3  # a drive channel of probe channel 1 in the default map
NAN, INF = math.nan, math.inf


class Program:
    """A channel with a frame, an envelope, a variable, an if/else, a loop and
    a capture, and the objects the calls below name."""

    def __init__(self):
        self.channel = channel = kelvo.InsChannel(freqs=[1e8], envelopes=[np.hanning(32)])
        self.frame, self.envelope = channel.f_set[0], channel.e_set[0]
        self.signal = self.frame * self.envelope
        self.broken = kelvo.Signal(channel, {})
        self.broken.frame, self.broken.envelope = "not a frame", self.envelope
        channel.ins_variable("a", 1)
        channel.wait_for_trigger()
        channel.play_wave(self.signal, amp=0.5)
        channel.capture(1.6e-7)
        with channel.ins_if("a == 1") as branch:
            branch.play_zero(3.2e-8)
        channel.ins_else().wait()
        with channel.ins_loop(3) as loop:
            loop.play_wave(self.signal)

    def captures_after_a_trigger(self, *args, **kwargs):
        # the blocks take time the probe program cannot follow: a capture
        # after them needs a trigger of its own
        self.channel.wait_for_trigger()
        return self.channel.capture(*args, **kwargs)

    def state(self):
        channel = self.channel
        return (list(channel.i_set), dict(channel.f_set), dict(channel.e_set), dict(channel.symbol_set),
                channel.symbol_idx, channel.last_ins, self.frame.format(), self.envelope.format())


def images(queue):
    assembler = kelvo.Assembler()
    assembler.set_chnl_cmdq(DRIVE, queue)
    return assembler.assemble()


def same_images(first, second):
    return all(np.array_equal(first[i][ch], second[i][ch]) for i in range(3) for ch in first[i])


@pytest.fixture
def program():
    return Program()


REFUSED = [
    # call, error, words of the message
    (lambda p: p.channel.ins_variable("a", -1), ValueError, ["ins_variable", "value", "-1", "0..4294967295"]),
    (lambda p: p.channel.ins_variable("a", 2**32), ValueError, ["ins_variable", "value", "4294967296"]),
    (lambda p: p.channel.ins_variable("new", 1.5), ValueError, ["ins_variable", "value", "1.5"]),
    (lambda p: p.channel.ins_variable("new", NAN), ValueError, ["ins_variable", "value", "nan"]),
    (lambda p: p.channel.ins_variable("new", None), TypeError, ["ins_variable", "value", "None"]),
    (lambda p: p.channel.ins_variable("new", "1"), TypeError, ["ins_variable", "value", "'1'"]),
    (lambda p: p.channel.ins_variable(["a"], 1), TypeError, ["ins_variable", "reg", "['a']"]),
    (lambda p: p.channel.ins_add("a", -1), ValueError, ["ins_add", "value", "-1", "0..4294967295"]),
    (lambda p: p.channel.ins_add("a", 2.0), ValueError, ["ins_add", "value", "2.0"]),
    (lambda p: p.channel.ins_reset_frame("none", p.frame), ValueError,
     ["ins_reset_frame", "flag", "'none'", "'all', 'single', 'phase'"]),
    (lambda p: p.channel.ins_reset_frame(None, p.frame), TypeError, ["ins_reset_frame", "flag", "None"]),
    (lambda p: p.channel.ins_reset_frame("all", None), TypeError, ["ins_reset_frame", "frame", "Frame", "None"]),
    (lambda p: p.channel.ins_reset_frame("all", p.frame.tag), TypeError, ["ins_reset_frame", "frame", "Frame"]),
    (lambda p: p.channel.inc_phase(None, 1.0), TypeError, ["inc_phase", "frame", "None"]),
    (lambda p: p.channel.inc_phase(p.frame, NAN), ValueError, ["inc_phase", "phase", "nan", "finite"]),
    (lambda p: p.channel.inc_phase(p.frame, "1"), TypeError, ["inc_phase", "phase", "'1'"]),
    (lambda p: p.channel.play_wave(p.signal, amp=2), ValueError, ["play_wave", "amp", "2", "from 0", "2"]),
    (lambda p: p.channel.play_wave(p.signal, amp=-0.5), ValueError, ["play_wave", "amp", "-0.5"]),
    (lambda p: p.channel.play_wave(p.signal, amp=NAN), ValueError, ["play_wave", "amp", "nan"]),
    (lambda p: p.channel.play_wave(p.signal, amp=None), TypeError, ["play_wave", "amp", "None"]),
    (lambda p: p.channel.play_wave(p.signal, freq=INF), ValueError, ["play_wave", "freq", "inf", "Hz"]),
    (lambda p: p.channel.play_wave(p.signal, freq="0"), TypeError, ["play_wave", "freq", "'0'"]),
    (lambda p: p.channel.play_wave(p.signal, phase=NAN), ValueError, ["play_wave", "phase", "nan", "radians"]),
    (lambda p: p.channel.play_wave(p.broken), TypeError, ["play_wave", "wave.frame", "Frame", "'not a frame'"]),
    (lambda p: p.channel.play_zero(-1e-8), ValueError, ["play_zero", "width", "-1e-08", "0 to 4294967295", "4e-09"]),
    (lambda p: p.channel.play_zero(20.0), ValueError, ["play_zero", "width", "20.0"]),
    (lambda p: p.channel.play_zero(NAN), ValueError, ["play_zero", "width", "nan"]),
    (lambda p: p.channel.play_zero(None), TypeError, ["play_zero", "width", "None"]),
    (lambda p: p.channel.play_zero("1e-7"), TypeError, ["play_zero", "width", "'1e-7'"]),
    (lambda p: p.channel.play_zero(10**400), ValueError, ["play_zero", "width", "0 to 4294967295"]),
    (lambda p: p.channel.play_zero(np.array([1e-8, 2e-8])), TypeError, ["play_zero", "width", "array"]),
    (lambda p: p.channel.capture(-1.6e-8), ValueError, ["capture", "width", "-1.6e-08", "2.048e-06"]),
    (lambda p: p.channel.capture(2.1e-6), ValueError, ["capture", "width", "2.1e-06", "maximum capture width"]),
    (lambda p: p.channel.capture(NAN), ValueError, ["capture", "width", "nan"]),
    (lambda p: p.channel.capture(None), TypeError, ["capture", "width", "None"]),
    (lambda p: p.channel.capture(1.6e-7, delay=3.2e-7), ValueError, ["capture", "delay", "3.2e-07", "10 capture steps"]),
    (lambda p: p.channel.capture(1.6e-7, delay=-INF), ValueError, ["capture", "delay", "-inf"]),
    (lambda p: p.channel.capture(1.6e-7, delay="0"), TypeError, ["capture", "delay", "'0'"]),
    (lambda p: p.channel.ins_loop(2**32), ValueError, ["ins_loop", "times", "4294967296", "1..4294967295"]),
    (lambda p: p.channel.ins_loop(None), ValueError, ["ins_loop", "times", "None"]),
    (lambda p: p.channel.ins_if("a == -1"), ValueError, ["formula", "'a == -1'", "-1", "0..4294967295"]),
    (lambda p: p.channel.ins_if("a == 4294967296"), ValueError, ["formula", "4294967296"]),
    (lambda p: p.channel.ins_frame(NAN), ValueError, ["ins_frame", "freq", "nan", "Hz"]),
    (lambda p: p.channel.ins_frame(None), TypeError, ["ins_frame", "freq", "None"]),
    (lambda p: p.channel.ins_envelope(np.array([0.5, 0.5j])), ValueError, ["ins_envelope", "imaginary", "complex128"]),
    (lambda p: p.channel.ins_envelope(np.ones((2, 3))), ValueError, ["ins_envelope", "one-dimensional", "(2, 3)"]),
    (lambda p: p.channel.ins_envelope(np.array([0.5, NAN])), ValueError, ["ins_envelope", "sample 1", "nan"]),
    (lambda p: p.channel.ins_envelope(np.array([3.0])), ValueError, ["ins_envelope", "3.0", "-32768..32767"]),
    (lambda p: p.channel.ins_envelope([0.5]), TypeError, ["ins_envelope", "numpy array", "[0.5]"]),
    (lambda p: p.channel.ins_envelope(np.array(["a"])), TypeError, ["ins_envelope", "numbers", "<U1"]),
    (lambda p: p.channel.ins_envelope(np.array([0.5, None])), TypeError, ["ins_envelope", "cannot be stored"]),
    (lambda p: p.channel.ins_envelope(np.array([0.5, 3.0], dtype=object)), ValueError, ["ins_envelope", "3.0"]),
    (lambda p: setattr(p.frame, "freq", NAN), ValueError, ["Frame.freq", "nan"]),
    (lambda p: setattr(p.frame, "freq", None), TypeError, ["Frame.freq", "None"]),
    (lambda p: setattr(p.envelope, "content", np.ones((4, 1))), ValueError, ["Envelope.content", "(4, 1)"]),
    (lambda p: setattr(p.envelope, "content", np.ones(4, complex)), ValueError, ["Envelope.content", "imaginary"]),
    (lambda p: p.channel.evlp_gaussian(0), ValueError, ["evlp_gaussian", "width", "0", "positive"]),
    (lambda p: p.channel.evlp_gaussian(None), TypeError, ["evlp_gaussian", "width", "None"]),
    (lambda p: p.channel.evlp_gaussian(1.0), ValueError, ["evlp_gaussian", "8000000001 samples", "102384"]),
    (lambda p: p.channel.evlp_gaussian(1e-7, srate=0), ValueError, ["evlp_gaussian", "srate", "0"]),
]


@pytest.mark.parametrize("call, error, words", REFUSED)
def test_bad_values_are_refused_at_the_call(program, call, error, words):
    before = program.channel.compile()
    built = images(before)
    state = program.state()
    with pytest.raises(error) as raised:
        call(program)
    message = str(raised.value)
    for word in words:
        assert word in message, (word, message)
    # nothing was left behind: the program compiles to the very same
    # records, which load and assemble to the same images
    assert program.state() == state
    after = program.channel.compile()
    assert after == before
    assert same_images(images(after), built)


@pytest.mark.parametrize("call", [
    lambda p: p.channel.ins_variable("a", 2**32 - 1),
    lambda p: p.channel.ins_variable("flag", True),
    lambda p: p.channel.ins_add("a", np.uint32(7)),
    lambda p: p.channel.play_wave(p.signal, amp=1.99999),
    lambda p: p.channel.play_wave(p.signal, amp=-0.00001),  # an amplitude word of 0
    lambda p: p.channel.play_wave(p.signal, freq=-1e8, phase=-10),  # words wrap
    lambda p: p.channel.inc_phase(p.frame, 7 * math.pi),
    lambda p: p.channel.ins_reset_frame("PHASE", p.frame),
    lambda p: p.channel.play_zero(0),
    lambda p: p.channel.play_zero(1e-6),
    lambda p: p.captures_after_a_trigger(0.0),
    lambda p: p.captures_after_a_trigger(2.048e-6),
    lambda p: p.captures_after_a_trigger(1.6e-7, delay=1.6e-7),
    lambda p: p.captures_after_a_trigger(1.6e-7, delay=-1e300),  # no delay
    lambda p: p.channel.ins_if("a == 4294967295"),
    lambda p: p.channel.ins_loop(2**32 - 1),
    lambda p: p.channel.ins_frame(-3e8),
    lambda p: p.channel.ins_envelope(np.array([1, 0, 2], dtype=np.int8)),
    lambda p: p.channel.ins_envelope(np.array([-2.0, 2.0])),  # scaled to -32766 and 32766
    lambda p: p.channel.ins_envelope(np.array([0.5, Fraction(1, 4)], dtype=object)),  # numbers as objects
    lambda p: p.channel.evlp_gaussian(1e-7, srate=1e9),
], ids=lambda call: "")
def test_edge_values_are_accepted_and_assemble(program, call):
    call(program)
    queue = program.channel.compile()
    envelopes, drives, probes = images(queue)
    assert drives[1].any() and probes[1].size


def test_a_channel_holds_64_frames(program):
    for _ in range(63):
        program.channel.ins_frame(2e8)
    with pytest.raises(ValueError, match="^ins_frame: a channel holds at most 64 frames"):
        program.channel.ins_frame(3e8)
    assert len(program.channel.f_set) == 64
    program.channel.ins_frame(3e8, idx=5)  # a frame replaced keeps the count
    images(program.channel.compile())


@pytest.mark.parametrize("make, error, words", [
    (lambda: kelvo.InsChannel(freqs=5), TypeError, ["InsChannel", "freqs", "5"]),
    (lambda: kelvo.InsChannel(envelopes=1.0), TypeError, ["InsChannel", "envelopes", "1.0"]),
    (lambda: kelvo.InsChannel(freqs=[1e8, NAN]), ValueError, ["ins_frame", "nan"]),
    (lambda: kelvo.InsLoop.from_channel(5), TypeError, ["from_channel", "channel", "5"]),
    (lambda: kelvo.Frame(kelvo.InsChannel(), 0, INF), ValueError, ["Frame", "freq", "inf"]),
    (lambda: kelvo.Envelope(kelvo.InsChannel(), 0, np.zeros((2, 2))), ValueError, ["Envelope.content", "(2, 2)"]),
])
def test_bad_values_at_construction(make, error, words):
    with pytest.raises(error) as raised:
        make()
    for word in words:
        assert word in str(raised.value)


def test_waveform_content_needs_its_time_window(with_waveforms):
    # with the package a waveform object is declared, to be sampled over its
    # window when the channel is loaded; one without a window is refused
    channel = kelvo.InsChannel()
    pulse = with_waveforms.square(1e-7)
    with pytest.raises(ValueError, match="^ins_envelope: envelope should be a waveform object with its start and stop"):
        channel.ins_envelope(pulse)
    assert channel.e_set == {}
    pulse.start, pulse.stop = 0, 1e-7
    assert channel.ins_envelope(pulse).content is pulse
