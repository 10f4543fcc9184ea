"""A channel program written on the builder objects, compiled into command
records, loaded into the command assembler and packed into memory images.

Run with `make demo`. The program: one frame and one envelope, a trigger
wait, a play and a capture, then an if block on a register (with its else)
and a loop around another play.
"""
import numpy as np

from corvane.compiler.kelvo import Assembler, InsChannel

DRIVE_CHANNEL = 3  # belongs to probe channel 1 in the default channel map


def channel_program():
    channel = InsChannel()
    frame = channel.ins_frame(1.25e8)
    envelope = channel.ins_envelope(np.hanning(16))
    pulse = frame * envelope

    channel.ins_variable("shots", 0)
    channel.wait_for_trigger()
    channel.play_wave(pulse, amp=0.5)
    channel.capture(1.6e-7)
    with channel.ins_if("shots == 0") as first_shot:
        first_shot.inc_phase(frame, np.pi / 2)
        first_shot.play_wave(pulse)
    with channel.ins_else() as later_shots:
        later_shots.play_zero(2e-8)
    with channel.ins_loop(4) as repeat:
        repeat.play_wave(pulse, amp=0.25)
        repeat.play_zero(1e-8)
    channel.ins_add("shots", 1)
    return channel


def main():
    channel = channel_program()
    print("records of the compiled queue:")
    channel.lookup()

    queue = channel.compile()
    assembler = Assembler()
    assembler.set_chnl_cmdq(DRIVE_CHANNEL, queue)
    envelopes, drives, probes = assembler.assemble()
    for probe_channel in assembler.ch_map:
        print(f"probe channel {probe_channel}: envelope memory {envelopes[probe_channel].shape}, "
              f"drive command memory {drives[probe_channel].shape}, "
              f"probe command memory {probes[probe_channel].shape}")
    drive_records = len(assembler.drive_cmdq[DRIVE_CHANNEL])
    probe_words = len(probes[1])
    print(f"channel {DRIVE_CHANNEL}: {len(queue)} compiled records, {drive_records} drive records "
          f"({drive_records * 32} bytes), probe program of {probe_words} words ({probe_words * 4} bytes)")


if __name__ == "__main__":
    main()
