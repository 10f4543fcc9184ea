"""Rabi amplitude sweep written on the builder objects: one shot per
amplitude, each a trigger wait, a drive pulse, a short silence and a
capture, compiled into command records and packed into memory images.

Run with `make demo`. The sweep is a Python `for` over the amplitudes (the
builder chain has no compile-time language of its own); `compile()` gives
the drive channel's command records and the command assembler links them
with the probe channel's capture program. Prints the records, the sizes of
the images and a capture refused inside a loop block, as it should be.
"""
import numpy as np

from corvane.compiler.kelvo import Assembler, InsChannel

DRIVE_CHANNEL = 3  # belongs to probe channel 1 in the default channel map
AMPLITUDES = [0.1, 0.4, 0.7, 1.0]


def rabi_channel(amplitudes):
    channel = InsChannel(freqs=[4.8e9], envelopes=[np.hanning(64)])  # frame 0, envelope 0
    drive = channel.f_set[0] * channel.e_set[0]  # a Signal: the envelope played on the frame
    for amp in amplitudes:
        channel.wait_for_trigger()
        channel.play_wave(drive, amp=amp)
        channel.play_zero(1e-7)  # 100 ns of silence before the readout
        channel.capture(1e-6)  # a 1 us capture on the probe channel
    return channel


def main():
    queue = rabi_channel(AMPLITUDES).compile()
    print(f"{len(queue)} command records:")
    for record in queue:
        text = repr(record)
        if "envelop=array" in text:  # the samples themselves are long
            text = text.split(", envelop=")[0] + f", envelop=<{len(record.envelop)} samples>)"
        print("  " + text)

    assembler = Assembler()
    assembler.set_chnl_cmdq(DRIVE_CHANNEL, queue)
    envelopes, drives, probes = assembler.assemble()
    print(f"captures per shot on probe channel 1: {assembler.probe_count(1)}")
    print(f"envelope memory {envelopes[1].shape} {envelopes[1].dtype}, "
          f"drive command memory {drives[1].shape} {drives[1].dtype}, "
          f"probe command memory {probes[1].shape} {probes[1].dtype}")

    channel = InsChannel(freqs=[4.8e9], envelopes=[np.hanning(64)])
    try:
        with channel.ins_loop(3) as repeat:
            repeat.capture(1e-6)
    except RuntimeError as error:
        print(f"refused, as it should be: {error}")
    else:
        raise SystemExit("a capture inside a loop block was accepted")


if __name__ == "__main__":
    main()
