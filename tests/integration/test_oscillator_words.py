"""Frequency and phase words wrap as the oscillator does: a step down in
frequency, a negative phase, a phase of many turns and a frame above the
DA sample rate compile and assemble, their words stored modulo the width
of their field, while the program text prints them as computed."""
import math

import pytest

from chain_words import compile_kernel

pytest.importorskip("numpy")  # every test here compiles kernels that use numpy

HEAD = """\
def k(amp: kv.Var):
    lo: kv.Frame = kv.frame(4.5e9, 0.0, 1)
    pulse: kv.Envelope = kv.ins_envelope(np.hanning(64))
"""


def chain_of(*body):
    return compile_kernel(HEAD + "".join(f"    {line}\n" for line in body), [0.5])


def only(chain, start):
    """The one line of the program that begins with `start`."""
    (line,) = [line for line in chain.lines if line.text.startswith(start)]
    return line


def frame_word(hertz):
    """The frequency word of a frame or a play, unwrapped: 2**32 is 8 GHz."""
    return round(hertz / 2.5e8 * 2**32 / 32)


def frame_phase(radians):
    """The phase word of fmsi and fmai, unwrapped: one turn is 2**27."""
    return round(radians / (2 * math.pi) * 2**32 / 32)


def play_phase(radians):
    """The phase word of a play, unwrapped: one turn is 2048."""
    return round(radians * 65536 / (2 * math.pi) / 32)


@pytest.mark.parametrize("frequency, phase", [
    (-10e6, 0.0),                   # a step down: detuning
    (10e6, -1.0),                   # a negative phase
    (0.0, 7.0),                     # beyond one turn
    (-1e6, 80 * math.pi + 0.5),     # forty turns and more: beyond the field
])
def test_a_frame_step_s_words_wrap_in_the_machine_code(frequency, phase):
    chain = chain_of(f"kv.frame_add(lo, {frequency!r}, {phase!r})")
    step = only(chain, "Fmai ")
    # the text keeps the words as computed, signs and all
    assert step.text.split()[2:] == [str(frame_word(frequency)), str(frame_phase(phase))]
    first, second = step.words
    assert first >> 56 == 0x42 and (first >> 32) & 0xFFFF == 0  # frame 1: the high half of the mask is 0
    assert second >> 56 == 0xC0 and (second >> 32) & 0xFFFF == 0b10
    assert first & 0xFFFFFFFF == frame_word(frequency) % 2**32
    assert second & 0xFFFFFFFF == frame_phase(phase) % 2**32


def test_a_ten_megahertz_step_down_is_the_two_s_complement_of_the_step_up():
    down, up = (only(chain_of(f"kv.frame_add(lo, {f}, 0.0)"), "Fmai ").words[0] & 0xFFFFFFFF for f in (-10e6, 10e6))
    assert down == 2**32 - up == 2**32 - 5368709


@pytest.mark.parametrize("frequency, phase", [(-50e6, -math.pi / 2), (9e9, 2 * math.pi), (1e8, 40 * 2 * math.pi + 1)])
def test_a_play_s_words_wrap_in_the_machine_code(frequency, phase):
    chain = chain_of(f"kv.play(lo, pulse, amp, 0, {frequency!r}, {phase!r})")
    play = only(chain, "plyi ")
    assert play.text.split()[-2:] == [str(frame_word(frequency)), str(play_phase(phase))]
    first, second = play.words
    assert first & 0xFFFFFFFF == frame_word(frequency) % 2**32
    assert second & 0xFFFF == play_phase(phase) % 2**16
    assert (second >> 16) & 0xFFFF == 2  # the length beside the phase is untouched: 64 samples, 2 cycles


def test_a_frame_above_the_da_sample_rate_aliases_as_the_oscillator_does():
    # 9 GHz on an 8 GS/s oscillator runs as 1 GHz
    chain = chain_of("hi: kv.Frame = kv.frame(9e9, -1.0, 2)", "kv.play(hi, pulse, amp)")
    setup = only(chain, "fmsi 0b" + "0" * 29 + "100 ")
    assert setup.text.split()[2] == str(frame_word(9e9)) == "4831838208"
    first, second = setup.words
    assert first & 0xFFFFFFFF == frame_word(1e9)
    assert second & 0xFFFFFFFF == 2**32 + frame_phase(-1.0)
    assert (second >> 32) & 0xFFFF == 1 << 2  # frame 2
