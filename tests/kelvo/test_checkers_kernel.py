"""The checkers in a real compile: kernel source through the rules and checkers to the error the kernel raises."""
import pytest

from corvane.kelvo._errors import PlayError, TimingError
from corvane.kelvo.kernel import form_kernel
from corvane.kelvo.pass_driver import pass_driver

pytest.importorskip("numpy")  # every test here compiles kernels that use numpy

HEAD = """def pulse():
    lo: kv.Frame = kv.frame(4.5e9, 0.0, 1)
    env: kv.Envelope = kv.ins_envelope(np.hanning({samples}))
"""


def compiled(lines, samples, **compile_params):
    """The program text of a kernel whose statements from line 4 on are `lines`."""
    kernel = form_kernel(HEAD.format(samples=samples) + "".join(f"    {line}\n" for line in lines), [])
    kernel.compile_params.update(compile_params)
    *_, text = pass_driver(kernel)
    return str(text)


WAIT_PLAY = ["kv.wait_trigger()", "kv.play(lo, env, {amp})"]
TRIGGER_AFTER_PLAY = ["kv.wait_trigger()", "kv.play(lo, env, 0.5)", "kv.trigger('S2')"]


@pytest.mark.parametrize("lines,samples,raised", [
    # 1.0 is stored as 32767, full scale.
    ([line.format(amp=1.0) for line in WAIT_PLAY], 64, None),
    ([line.format(amp=1.0001) for line in WAIT_PLAY], 64,
     (PlayError, 'line 5, "kv.play(lo, env, 1.0001)"', "PlayError Play-Wave has a playback amplitude of more than 1")),
    # 63 samples play for one whole clock cycle of 32 samples.
    ([line.format(amp=0.5) for line in WAIT_PLAY], 63,
     (PlayError, 'line 5, "kv.play(lo, env, 0.5)"', "PlayError The play-wave length is less than 2")),
    # The trigger takes four cycles of the play's window: 128 samples leave
    # four, 96 samples three.
    (TRIGGER_AFTER_PLAY, 128, None),
    (TRIGGER_AFTER_PLAY, 96, (TimingError, 'line 6, "kv.trigger(\'S2\')"', "TimingError Instructions can not arrange")),
])
def test_the_first_record_is_raised_at_its_source_line(lines, samples, raised):
    if raised is None:
        assert "plyi" in compiled(lines, samples)
        return
    error_type, statement, detail = raised
    with pytest.raises(error_type) as error:
        compiled(lines, samples)
    assert str(error.value) == f"in kernel pulse, {statement}:\n[error 0x1000]-{detail}"


def test_a_block_head_ends_the_window_of_the_play_before_it():
    # The play before the trigger wait keeps its whole wait, filled with two
    # no-operations; the wait's own 250 cycles and their delay fill behind
    # the head are the head's time, not part of the play's window.
    text = compiled(["kv.play(lo, env, 0.5)", "kv.wait_trigger()", "kv.play(lo, env, 0.5)"], 64,
                    trig_align_time=250)
    assert "witi" in text
