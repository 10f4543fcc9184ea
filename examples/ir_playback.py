"""Playback, capture and frame set-up as IR objects and their program lines.

Run with `make demo`. In a real compile the built-in kernel functions make
these objects, the ordering rules place the envelopes and the translator
prints each line; here a small stand-in plays the kernel's part.
"""
import numpy as np

from corvane.kelvo._ir import IRCapture, IREnvelope, IRFrame, IRPlayImm, IRProt


class Kernel:
    """What an IR instruction reads of its kernel: the compile parameters."""

    def __init__(self, **compile_params):
        self.compile_params = compile_params


kernel = Kernel(da_srate=8e9, base_clock=4e-9, ad_srate=8e9)

# Frame 3 at 125 MHz with phase pi: the oscillator words are fixed point.
frame = IRFrame(1.25e8, np.pi, 3, kernel=kernel)

# A 128-sample Gaussian envelope, placed by the ordering rules at sample 64
# of the envelope store, played on frame 3 at half amplitude.
envelope = IREnvelope(np.exp(-np.linspace(-3, 3, 128) ** 2), kernel=kernel)
envelope.envelope_slice = slice(64, 192, 1)
play = IRPlayImm(3, envelope, 0.5, 0, 1e8, np.pi / 2, kernel=kernel)

# Capture on frequency slots 0 and 2: 2.048 us after 100 ns while 1 us plays.
capture = IRCapture([0, 2], 2.048e-6, 1e-7, 1e-6, kernel=kernel)
rotation = IRProt([0, 2], 0.5 - 0.5j, kernel=kernel)

for ir in (frame, play, capture, rotation):
    print(f"{type(ir).__name__:10} {str(ir):50} overhead={ir.overhead} wait_time={ir.wait_time}")
print(f"the play spans {play.duration} DA samples, the capture {capture.duration} AD samples")
print(f"envelope: {len(envelope)} samples, byte image of {len(bytes(envelope))} bytes,",
      "first samples", np.frombuffer(bytes(envelope), "<i2")[:4].tolist())
