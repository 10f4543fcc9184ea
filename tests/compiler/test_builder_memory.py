"""What a dropped program leaves behind: its objects are freed by reference
counting, with the cyclic collector switched off, except for the loop the
object model itself makes (a channel's frame and envelope tables hold its
frames and envelopes, and each refers back to the channel)."""
import gc
import weakref

import pytest
np = pytest.importorskip("numpy")

from corvane.compiler import command_assembler as ca
from corvane.compiler import kelvo

DRIVE = 3


@pytest.fixture
def no_collector():
    enabled = gc.isenabled()
    gc.collect()
    gc.disable()
    yield
    if enabled:
        gc.enable()


def flat_program(channel):
    for i in range(40):
        channel.ins_variable(f"r{i % 3}", i)
        channel.play_zero(8e-9)
        channel.ins_add(f"r{i % 3}", 1)
        channel.capture(3.2e-8) if i % 10 == 5 else channel.wait()
        if i % 15 == 6:
            channel.wait_for_trigger()
    return channel


def chain(channel):
    """Compile, load and assemble: weak references to what the compile and
    the load made, to what the channel holds, and the images."""
    queue = channel.compile()
    assembler = ca.Assembler()
    assembler.set_chnl_cmdq(DRIVE, queue)
    images = assembler.assemble()
    held = [*channel.i_set, *(wave._ins for table in (channel.f_set, channel.e_set) for wave in table.values())]
    made = [assembler, *queue, *assembler.drive_cmdq[DRIVE], *assembler.probe_cmdq[1]]
    made = [obj for obj in made if not any(obj is kept for kept in held)]
    return [weakref.ref(obj) for obj in made], [weakref.ref(obj) for obj in held], images


def test_program_without_declarations_is_freed_when_dropped(no_collector):
    channel = flat_program(kelvo.InsChannel())
    made, held, images = chain(channel)
    refs = [*made, *held, weakref.ref(channel)]
    del channel
    assert [ref for ref in refs if ref() is not None] == []
    assert images[1][1].shape == (6, 81920)  # the images are the caller's and stay


def test_declared_program_keeps_only_the_back_reference_loop(no_collector):
    channel = kelvo.InsChannel(freqs=[1e8], envelopes=[np.hanning(32)])
    pulse = channel.f_set[0] * channel.e_set[0]
    for _ in range(20):
        channel.play_wave(pulse, amp=0.5)
    flat_program(channel)
    made, held, _ = chain(channel)
    program = weakref.ref(channel)
    del pulse
    # The queue, the assembler and their records are gone; the channel waits
    # on its frames and envelopes only, and goes once they are let go.
    assert [ref for ref in made if ref() is not None] == []
    channel.f_set.clear()
    channel.e_set.clear()
    del channel
    assert program() is None and [ref for ref in held if ref() is not None] == []
