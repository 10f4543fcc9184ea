"""An arbitrary waveform played twice from the DDR store, 1 us apart: the
waveform is declared once and played from its pages; the wait between the
two plays becomes the delay operand of the second play.

Run with `make demo`. A DDR play counts its delay in units of the clock
period over the DA samples per nanosecond, so this kernel is compiled for a
DA rate of 4 GS/s: the host sets the compile parameter after the kernel is
parsed, before the pass. Prints the program text, each line with its
machine words.
"""
import numpy as np

from corvane.compiler.assembler import Abi
from corvane.kelvo import _functions as kv
from corvane.kelvo.kernel import kernel
from corvane.kelvo.pass_driver import pass_driver

from _listing import show


@kernel
def chirp(amp: kv.Var):
    wave: kv.ArbWave = kv.arb_wave("chirp", amp * np.sin(np.linspace(0, 40 * np.pi, 2048) ** 2 / 40))
    kv.wait_trigger()
    kv.play_ddr(wave)
    kv.wait(1e-6)
    kv.play_ddr(wave)


program = chirp(0.7)
program.compile_params["da_srate"] = 4e9
text = pass_driver(program)[-1]
show(text, Abi.compile(text))
