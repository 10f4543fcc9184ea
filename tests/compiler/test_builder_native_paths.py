"""The library's own records and queues are served natively: every way of
calling them gives what the general path gives, and the operations a
subclass defines for itself still take part."""
import pytest

from corvane.compiler import command_assembler as ca
from corvane.compiler import kelvo

DRIVE = 3


@pytest.mark.parametrize("make", [
    lambda: ca.QInsMov("t", 3, 5, "+"),
    lambda: ca.QInsMov(tag="t", reg=3, value=5, type="+"),
    lambda: ca.QInsMov(type="+", value=5, reg=3, tag="t"),
    lambda: ca.QInsMov("t", 3, type="+", value=5),
    lambda: ca.QInsMov(**{"".join(["ta", "g"]): "t", "".join(["re", "g"]): 3, "value": 5, "type": "+"}),
])
def test_every_way_of_giving_fields_makes_the_same_record(make):
    record = make()
    assert list(vars(record)) == ["tag", "reg", "value", "type", "type2head"]
    assert record == ca.QInsMov("t", 3, 5, "+") and bytes(record)[:2] == b"\x48\x03"


@pytest.mark.parametrize("call, message", [
    (lambda: ca.QInsMov(tag="t", reg=3), "missing"),
    (lambda: ca.QInsMov("t", 3, 5, tag="u"), "multiple values for argument 'tag'"),
    (lambda: ca.QInsMov(tag="t", reg=3, value=5, kind="+"), "unexpected keyword argument 'kind'"),
])
def test_fields_given_wrongly_are_refused(call, message):
    with pytest.raises(TypeError, match=message):
        call()


@pytest.mark.needs_numpy
def test_attributes_of_a_record_class_still_take_part_in_linking():
    # A class attribute `frame` with frame_idx makes every wait a frame
    # reference: linking must see class attributes, not only instance ones.
    class FramedWait(ca.QInsWait):
        frame = "missing"
        frame_idx = 0

    channel = kelvo.InsChannel()
    channel.wait()
    queue = channel.compile()
    queue.insert(0, FramedWait(tag="w"))
    with pytest.raises(ca.AssemblyError, match="frame tag required"):
        ca.Assembler().set_chnl_cmdq(DRIVE, queue)


class Logged(kelvo.InsChannel):
    """A channel whose own _append_ins and _map_var take part."""

    def __init__(self):
        self.log = []
        super().__init__()

    def _append_ins(self, cmd):
        self.log.append(type(cmd).__name__)
        super()._append_ins(cmd)

    def _map_var(self, var):
        self.log.append(var)
        return 7


def test_a_channel_s_own_append_and_register_map_take_part():
    channel = Logged()
    channel.ins_variable("x", 1)
    channel.wait_for_trigger()
    channel.wait_for_trigger()
    assert channel.log == ["x", "QInsMov", "QInsWaitTrig", "QInsWait", "QInsWaitTrig"]
    assert channel.i_set[0].reg == 7 and channel.symbol_set == {}


@pytest.mark.needs_numpy
@pytest.mark.parametrize("override", ["_pack_cmd", "list2bytes", "__bytes__"])
def test_a_record_s_own_packing_takes_part_in_the_images(override):
    members = {
        "_pack_cmd": lambda self: [0x38, 9, 1, 0, 0, 0, 0, 0, 0],
        "list2bytes": staticmethod(lambda cmd: bytes([0x38, 9, 1]) + bytes(29)),
        "__bytes__": lambda self: bytes([0x38, 9, 1]) + bytes(29),
    }
    Own = type("Own", (ca.QInsWait,), {override: members[override]})
    asm = ca.Assembler()
    asm.set_chnl_cmdq(DRIVE, [Own(tag="o"), ca.QInsWait(tag="w"), ca.QInsEnd(tag="e")])
    row = asm.assemble()[1][1][0]
    assert row[:8].tolist() == [0x00010938, 0, 0, 0, 0, 0, 0, 0] and row[8] == 0 and row[16] == 0xF8
