"""Command records of the builder tool chain and their memory form.

Run with `make demo`. In a real program the channel builder makes these
records and the command assembler numbers the frames, places the envelopes
and links the jumps before it packs them; here those attributes are set by
hand.
"""
import numpy as np

from corvane.compiler import command_assembler as ca

source = ca.GenTagMixin()  # every read of generate_tag is a new tag


def tag():
    return source.generate_tag


frame = ca.QInsFrame(tag(), freq=1.25e8)
frame.frame_idx = 2  # the assembler's frame number
envelope = ca.QInsEnvelop(tag(), envelop=np.exp(-np.linspace(-3, 3, 100) ** 2))
play = ca.QInsPlayWave(tag(), frame=frame.tag, envelop=envelope.tag, amp=0.5, attach_freq=-5e7, attach_phase=np.pi)
play.frame_idx = frame.frame_idx
play.envelop_slice = slice(0, ca._align_envelope_step(len(bytes(envelope))), len(bytes(envelope)))
loop = ca.QInsJump(tag(), target=play.tag)
loop.ins_idx = 1

for record in (frame, ca.QInsWaitTrig(tag()), play, ca.QInsPlayZero(tag(), width=1e-7), loop, ca.QInsEnd(tag())):
    print(f"{type(record).__name__:13} {bytes(record)[:10].hex(' ')} ...  overhead {record.overhead:.3g} s")

print("envelope:", len(bytes(envelope)), "bytes of samples, placed as", play.envelop_slice)

# The probe side: a capture with the acquisition side 32 ns late is three
# 16-byte probe records.
capture = ca.QInsCapture(tag(), width=1.6e-7, probe_delay=3.2e-8)
raw = bytes(capture)
for i in range(0, len(raw), 16):
    print("capture      ", raw[i:i + 16].hex(" "))

print(repr(ca.QInsMov("3f0c9a1b2e", reg=3, value=5)))
