"""The builder answers its usual questions natively (is this entry a block,
can this envelope be stored, which post-initialisation runs): every answer
is the one the general path gives, and a user's classes and replaced
operations still take part."""
import pytest
np = pytest.importorskip("numpy")

from corvane.compiler import command_assembler as ca
from corvane.compiler import kelvo


def stored(content):
    """Whether the envelope definition's own byte form stores `content`."""
    try:
        bytes(ca.QInsEnvelop(tag="t", envelop=content))
    except (ValueError, TypeError):
        return False
    return True


def declared(content):
    try:
        kelvo.InsChannel().ins_envelope(content)
    except (ValueError, TypeError) as refused:
        assert "cannot be stored" in str(refused)
        return False
    return True


HANNING = np.hanning(32)

@pytest.mark.parametrize("config", [
    {},
    {"envelope_quant": 40000},
    {"envelope_quant": 0.5},
    {"envelope_quant": 2**60},
    {"envelope_quant": np.float64(16383.0)},
    {"envelope_dtype": "int8"},
    {"envelope_dtype": np.uint8},
    {"envelope_dtype": np.int32},
    {"envelope_dtype": "float32"},
])
@pytest.mark.parametrize("content", [
    HANNING,
    -HANNING,
    HANNING * 2.1,
    np.array([0.5, np.inf]),
    np.array([0.5, np.nan]),
    np.array([]),
    np.hanning(9)[::2] * 3,
    np.arange(4, dtype=np.int16),
    np.array([0.25, 0.5], dtype=np.float32),
    np.array([0.25, 0.5], dtype=">f8"),
])
def test_a_declaration_accepts_exactly_what_the_definition_stores(monkeypatch, config, content):
    for key, value in config.items():
        monkeypatch.setitem(ca.global_config, key, value)
    assert declared(content) == stored(content)


def test_a_changed_stored_type_takes_effect_at_the_next_declaration(monkeypatch):
    content = HANNING * 0.5
    assert declared(content)
    monkeypatch.setitem(ca.global_config, "envelope_dtype", "int8")
    assert not declared(content)
    monkeypatch.setitem(ca.global_config, "envelope_dtype", np.int16)
    assert declared(content)


def refuse(*args, **kwargs):
    raise ValueError("refused by the user's own operation")


@pytest.mark.parametrize("operation", ["__bytes__", "__post_init__", "__init__"])
def test_a_replaced_operation_of_the_definition_decides(monkeypatch, operation):
    monkeypatch.setattr(ca.QInsEnvelop, operation, refuse)
    with pytest.raises(ValueError, match="refused by the user's own operation"):
        kelvo.InsChannel().ins_envelope(HANNING)


class ClaimsToBe:
    """An entry whose __class__ names another class, as isinstance reads it."""

    def __init__(self, claimed):
        self.claimed = claimed
        self.tag = "claimed"

    @property
    def __class__(self):
        return self.claimed

    def _compile(self):
        return [ca.QInsWait(tag="from-block")]


def test_an_entry_claiming_to_be_a_queue_is_compiled_as_a_block():
    channel = kelvo.InsChannel()
    channel.i_set.append(ClaimsToBe(kelvo.InstructionQ))
    assert [record.tag for record in channel.compile()][0] == "from-block"


def test_an_entry_claiming_to_be_an_end_marker_is_resolved_as_one():
    channel = kelvo.InsChannel()
    channel.i_set.append(ClaimsToBe(kelvo.QInsPlaceholder))
    queue = channel.compile()
    assert all(record.tag != "claimed" for record in queue) and type(queue[0]) is ca.QInsWait


def test_a_class_that_changes_after_a_compile_is_looked_at_again():
    class Entry(ca.QInsWait):
        def _compile(self):
            return [ca.QInsWait(tag="from-block")]

    channel = kelvo.InsChannel()
    channel.i_set.append(Entry(tag="entry"))
    assert channel.compile()[0].tag == "entry"

    def claims_a_queue(self, name):
        return kelvo.InstructionQ if name == "__class__" else object.__getattribute__(self, name)

    Entry.__getattribute__ = claims_a_queue
    assert channel.compile()[0].tag == "from-block"


def test_a_replaced_post_initialisation_takes_effect_and_is_undone(monkeypatch):
    channel = kelvo.InsChannel()
    assert "type2head" in vars(channel.ins_variable("x", 1))

    def marked(self):
        self.marked = True

    monkeypatch.setattr(ca.QInsMov, "__post_init__", marked)
    assert list(vars(channel.ins_add("x", 1))) == ["tag", "reg", "value", "type", "marked"]
    monkeypatch.undo()
    assert list(vars(channel.ins_add("x", 1)))[-1] == "type2head"


def test_a_field_descriptor_of_a_record_subclass_stores_the_field():
    class Shouting(ca.QInsWait):
        @property
        def tag(self):
            return self._tag

        @tag.setter
        def tag(self, value):
            self._tag = value.upper()

    assert Shouting(tag="w").tag == "W" and vars(Shouting("w")) == {"_tag": "W"}


def test_a_register_map_of_its_own_answers_for_names_it_lacks():
    class Defaulting(dict):
        def __missing__(self, key):
            return 9

    channel = kelvo.InsChannel()
    channel.symbol_set = Defaulting(a=2)
    assert [channel.ins_variable(name, 1).reg for name in ("a", "b")] == [2, 9]
