"""The builder module's namespace, the end marker and the waveform objects:
products, their errors and the text form."""
import re

import pytest
np = pytest.importorskip("numpy")

from corvane.compiler import command_assembler as ca
from corvane.compiler import kelvo

TAG = re.compile(r"^[0-9a-f]{10}$")
BUILDER_CLASSES = ["QInsPlaceholder", "Wave", "Frame", "Envelope", "Signal", "InstructionQ", "InsChannel",
                   "InsIF", "InsElse", "InsLoop"]


def test_namespace_offers_the_command_interface_and_nothing_else_of_it():
    for name in ca.__all__:
        assert getattr(kelvo, name) is getattr(ca, name)
    for hidden in ("QNumber", "global_config", "_align_envelope_step", "_ProbeCommand", "__all__"):
        assert not hasattr(kelvo, hidden)
    assert kelvo.np is np
    assert kelvo.HAS_WAVEFORM is False and not hasattr(kelvo, "wf")
    public = {name for name in vars(kelvo) if not name.startswith("_")}
    assert public == set(ca.__all__) | set(BUILDER_CLASSES) | {"np", "HAS_WAVEFORM", "copy"}


@pytest.mark.parametrize("name", BUILDER_CLASSES)
def test_builder_classes_belong_to_the_module_and_can_be_derived(name):
    cls = getattr(kelvo, name)
    assert cls.__module__ == "corvane.compiler.kelvo"
    assert repr(cls) == f"<class 'corvane.compiler.kelvo.{name}'>"
    derived = type("Mine", (cls,), {})
    assert issubclass(derived, cls)


def test_class_tree():
    k = kelvo
    assert k.QInsPlaceholder.__bases__ == (ca.CRVCommand,)
    assert k.Wave.__bases__ == (ca.GenTagMixin,)
    assert [c.__bases__ for c in (k.Frame, k.Envelope, k.Signal)] == [(k.Wave,)] * 3
    assert k.InstructionQ.__bases__ == (ca.GenTagMixin,)
    assert k.InsChannel.__bases__ == (k.InstructionQ,)
    assert [c.__bases__ for c in (k.InsIF, k.InsElse, k.InsLoop)] == [(k.InsChannel,)] * 3


def test_end_marker_is_a_plain_record():
    marker = kelvo.QInsPlaceholder(tag="0123456789")
    assert repr(marker) == "QInsPlaceholder(tag='0123456789')"
    assert marker == kelvo.QInsPlaceholder(tag="0123456789")
    assert marker != ca.CRVCommand(tag="0123456789")
    assert bytes(marker) == bytes(32)


def test_tag_enumeration():
    assert [(m.name, int(m)) for m in kelvo.Wave.Tag] == [("none", 0), ("frame", 1), ("envelope", 2), ("signal", 3)]
    assert kelvo.Wave.Tag.envelope == 2
    assert kelvo.Wave.Tag.__qualname__ == "Wave.Tag"


@pytest.fixture
def channel():
    return kelvo.InsChannel(freqs=[4e8], envelopes=[np.ones(8)])


def test_frame_and_envelope_hold_their_definition_records(channel):
    frame, envelope = channel.f_set[0], channel.e_set[0]
    assert TAG.match(frame.tag) and TAG.match(envelope.tag) and frame.tag != envelope.tag
    assert frame.instruction is channel and envelope.instruction is channel
    assert frame.format() == ca.QInsFrame(tag=frame.tag, freq=4e8)
    assert list(vars(frame)) == ["instruction", "tag", "_freq", "_ins"]
    assert list(vars(envelope)) == ["instruction", "tag", "_content", "_ins"]

    first = frame.format()
    frame.freq = 5
    assert frame.freq == 5 and type(frame.freq) is int and frame.format() is not first
    assert frame.format() == ca.QInsFrame(tag=frame.tag, freq=5)
    content = np.zeros(4)
    envelope.content = content
    assert envelope.format().envelop is content and envelope.format().tag == envelope.tag

    made = kelvo.Frame(channel, 3, 5)
    assert type(made.freq) is float and made.freq == 5.0


@pytest.mark.parametrize("left, right, frame_of, envelope_of", [
    ("frame", "envelope", "frame", "envelope"),
    ("envelope", "frame", "frame", "envelope"),
    ("frame", "signal", "frame", "envelope"),
    ("envelope", "signal", "other_frame", "envelope"),
    ("frame", "empty", "frame", None),
])
def test_products(channel, left, right, frame_of, envelope_of):
    objects = {"frame": channel.f_set[0], "envelope": channel.e_set[0]}
    objects["other_frame"] = channel.ins_frame(6e8)
    objects["signal"] = objects["other_frame"] * kelvo.Envelope(channel, 9, np.ones(2))
    objects["signal"].envelope = objects["envelope"]
    objects["empty"] = kelvo.Signal(channel, {})
    before = (objects["signal"].frame, objects["signal"].envelope)
    product = objects[left] * objects[right]
    assert type(product) is kelvo.Signal and product.instruction is channel
    assert product.frame is objects[frame_of]
    assert product.envelope is (objects[envelope_of] if envelope_of else None)
    assert (objects["signal"].frame, objects["signal"].envelope) == before


@pytest.mark.parametrize("left, right, message", [
    ("frame", "frame", "<class 'corvane.compiler.kelvo.Frame'>不能与<class 'corvane.compiler.kelvo.Frame'>做乘法运算"),
    ("envelope", "envelope",
     "<class 'corvane.compiler.kelvo.Envelope'>不能与<class 'corvane.compiler.kelvo.Envelope'>做乘法运算"),
    ("frame", 3, "<class 'corvane.compiler.kelvo.Frame'>不能与<class 'int'>做乘法运算"),
    ("frame", "foreign_envelope", "隶属于的instruction不同，不能直接相乘"),
    ("envelope", "foreign_frame", "They belong to different instructions and cannot be directly multiplied"),
])
def test_product_errors(channel, left, right, message):
    foreign = kelvo.InsChannel(freqs=[1e8], envelopes=[np.ones(2)])
    objects = {"frame": channel.f_set[0], "envelope": channel.e_set[0],
               "foreign_frame": foreign.f_set[0], "foreign_envelope": foreign.e_set[0]}
    with pytest.raises(ValueError) as raised:
        objects[left] * objects.get(right, right)
    assert str(raised.value) == message


def test_reflected_and_signal_products_are_unsupported(channel):
    frame = channel.f_set[0]
    signal = frame * channel.e_set[0]
    for left, right in [(3, frame), (signal, frame), (2.0, channel.e_set[0]), (signal, signal)]:
        with pytest.raises(TypeError, match="unsupported operand"):
            left * right


def test_text_form(channel):
    frame = channel.f_set[0]
    signal = frame * channel.e_set[0]
    queue_text = object.__repr__(channel)
    assert repr(frame) == f"<<class 'corvane.compiler.kelvo.Frame'>::{queue_text}>"
    assert repr(signal) == f"<<class 'corvane.compiler.kelvo.Signal'>::{queue_text}>"
    mine = type("MyEnvelope", (kelvo.Envelope,), {"__module__": "lab"})(channel, 0, np.ones(1))
    assert repr(mine) == f"<<class 'lab.MyEnvelope'>::{queue_text}>"


@pytest.mark.parametrize("make", [
    lambda q: kelvo.Wave(q, None),
    lambda q: kelvo.Signal(q, None),
    lambda q: kelvo.Signal(q, type("D", (dict,), {})()),
    lambda q: kelvo.Frame(q, "1", 5e8),
    lambda q: kelvo.Frame(q, 1, "fast"),
    lambda q: kelvo.Envelope(q, None, [1]),
])
def test_construction_refusals(channel, make):
    with pytest.raises(TypeError):
        make(channel)
