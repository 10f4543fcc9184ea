"""The command assembler: one drive channel's queue, written by hand as the
channel builder would write it, loaded and packed into memory images.

Run with `make demo`. The queue defines a frame and an envelope, waits for a
trigger, plays the envelope, captures for 160 ns and ends. Loading places the
envelope, numbers the frame, moves the capture to the probe program (silence
takes its place) and links the jumps; assemble() packs both programs.
"""
import numpy as np

from corvane.compiler import command_assembler as ca

asm = ca.Assembler()


def tag():
    return asm.generate_tag


frame = ca.QInsFrame(tag(), freq=1.25e8)
envelope = ca.QInsEnvelop(tag(), envelop=np.exp(-np.linspace(-3, 3, 100) ** 2))
queue = [
    frame,
    envelope,
    ca.QInsWaitTrig(tag()),
    ca.QInsPlayWave(tag(), frame=frame.tag, envelop=envelope.tag, amp=0.5, attach_freq=0.0, attach_phase=0.0),
    ca.QInsCapture(tag(), width=1.6e-7),
    ca.QInsWait(tag()),
    ca.QInsEnd(tag()),
]

asm.set_probe_delay(1, 3.2e-8)
asm.set_chnl_cmdq(3, queue)
print("envelope placed at", envelope.envelop_slice)
print("drive program:")
for record in asm.drive_cmdq[3]:
    print(f"  {type(record).__name__:13} overhead {record.overhead:.3g} s")
print("probe program:")
for record in asm.probe_cmdq[1]:
    print(f"  {record!r}")

envelopes, drives, probes = asm.assemble()
print("drive memory", drives[1].shape, drives[1].dtype, "first words of channel 3:", drives[1][0][:8].tolist())
print("envelope memory", envelopes[1].shape, envelopes[1].dtype, "header:", envelopes[1][0][:4].tolist())
print("probe memory", probes[1].shape, probes[1].dtype, probes[1].tolist())
print("captures:", asm.probe_count(1), "lasting", asm.probe_points(1), "s in", asm.trigger_count(1), "segments")
