"""The command module's surface, the record behaviour every record class
shares, the base record CRVCommand, its two layouts' list2bytes and the
phase-accumulator words."""
import copy
import inspect
import math
import re
import struct

import pytest
np = pytest.importorskip("numpy")

from corvane.compiler import command_assembler as ca
from corvane.kelvo import _ir
from records_fakes import config  # noqa: F401  (fixture)

TAG = re.compile(r"^[0-9a-f]{10}$")
ZERO32 = bytes(32)


# ---- module surface ---------------------------------------------------------

def test_export_list_in_order_and_star_import():
    assert ca.__all__ == [
        "AssemblyError", "GenTagMixin", "Assembler", "CRVCommand", "kelvo_config", "QInsWait", "QInsWaitTrig", "QInsEnd",
        "QInsFrame", "QInsEnvelop", "QInsJumpWithJudge", "QInsJump", "QInsJumpWithReg", "QInsCapture",
        "QInsMov", "QInsIncPhase", "QInsPlayZero", "QInsPlayWave", "QInsResetF",
    ]
    names = {}
    exec("from corvane.compiler.command_assembler import *", names)
    assert {"global_config", "QNumber", "_ProbeCommand", "HAS_WAVEFORM"}.isdisjoint(names)
    assert all(names[name] is getattr(ca, name) for name in ca.__all__)


def test_own_error_and_tag_classes_distinct_from_the_kernel_package():
    assert ca.AssemblyError is not _ir.AssemblyError and ca.GenTagMixin is not _ir.GenTagMixin
    assert issubclass(ca.AssemblyError, RuntimeError)
    assert not issubclass(ca.AssemblyError, _ir.AssemblyError)
    assert str(ca.AssemblyError("whole text")) == "whole text"
    assert ca.GenTagMixin.__bases__ == (object,) and "generate_tag" in vars(ca.GenTagMixin)


def test_tags_are_new_at_every_read_and_unique_in_the_process():
    class Source(ca.GenTagMixin):
        pass

    source = Source()
    tags = [source.generate_tag for _ in range(20000)] + [_ir.GenTagMixin().generate_tag for _ in range(2000)]
    assert all(TAG.match(tag) for tag in tags)
    assert len(set(tags)) == len(tags)
    assert vars(source) == {}
    with pytest.raises(AttributeError):
        source.generate_tag = "x"


def test_waveform_package_absent():
    assert ca.HAS_WAVEFORM is False and not hasattr(ca, "wf")


# ---- the record behaviour ---------------------------------------------------

def test_fields_by_position_or_keyword_in_inherited_order():
    by_position = ca.QInsMov("t", 3, 5)
    by_keyword = ca.QInsMov(value=5, tag="t", reg=3)
    assert by_position == by_keyword
    assert list(vars(by_position)) == ["tag", "reg", "value", "type", "type2head"]
    assert ca.QInsMov.__match_args__ == ("tag", "reg", "value", "type")
    assert str(inspect.signature(ca.QInsResetF)) == "(tag, type, frame='')"
    assert str(inspect.signature(ca.QInsCapture)) == "(tag, width, probe_delay=0)"


@pytest.mark.parametrize("make, message", [
    (lambda: ca.QInsFrame("t"), r"QInsFrame.__init__\(\) missing 1 required positional argument: 'freq'"),
    (lambda: ca.QInsWait(), r"missing 1 required positional argument: 'tag'"),
    (lambda: ca.QInsWait("t", 1), r"takes 2 positional arguments but 3 were given"),
    (lambda: ca.QInsJump("t", target="a", idx=1), r"unexpected keyword argument 'idx'"),
    (lambda: ca.QInsJump("t", "a", tag="b"), r"multiple values for argument 'tag'"),
])
def test_constructor_refusals(make, message):
    with pytest.raises(TypeError, match=message):
        make()


def test_text_form_lists_fields_with_their_representation():
    envelope = ca.QInsEnvelop(tag="e", envelop=np.array([0.5, 1.0]))
    assert repr(envelope) == "QInsEnvelop(tag='e', envelop=array([0.5, 1. ]))"
    assert repr(ca.QInsResetF("r", "all")) == "QInsResetF(tag='r', type='all', frame='')"
    assert str(ca.QInsCapture("c", 1.6e-07)) == "QInsCapture(tag='c', width=1.6e-07, probe_delay=0)"
    loop = ca.QInsJump("j", None)
    loop.target = loop
    assert repr(loop) == "QInsJump(tag='j', target=...)"


class Sub(ca.QInsWait):
    """A record class derived in Python, without fields of its own."""


def test_equality_only_for_the_exact_class_and_the_fields():
    assert ca.QInsWait("a") == ca.QInsWait("a") and ca.QInsWait("a") != ca.QInsWait("b")
    assert Sub("a") != ca.QInsWait("a") and ca.QInsWait("a") != Sub("a")
    assert Sub("a") == Sub("a") and repr(Sub("a")) == "Sub(tag='a')"
    assert ca.QInsWait("a") != ca.QInsEnd("a") and ca.QInsWait("a") != "a"
    linked = ca.QInsFrame("f", 1e9)
    linked.frame_idx = 4
    assert linked == ca.QInsFrame("f", 1e9)  # derived attributes are no fields


@pytest.mark.parametrize("record", [ca.CRVCommand("t"), ca.QInsWait("t"), ca.QInsCapture("t", 1e-7),
                                    ca._QInsPJump("t", "x"), ca.QInsFrame("t", 1.0)])
def test_records_have_no_hash(record):
    with pytest.raises(TypeError, match="unhashable"):
        hash(record)
    with pytest.raises(TypeError):
        {record}


def test_any_attribute_is_kept_and_fields_stay_writable():
    record = ca.QInsMov("t", 3, 5)
    record.seen_by_linker = [1]
    record.value = 6
    assert record.seen_by_linker == [1] and bytes(record)[2] == 6
    assert repr(record) == "QInsMov(tag='t', reg=3, value=6, type='=')"


def test_python_subclass_keeps_the_behaviour_and_its_overrides_are_used():
    class Marked(ca.QInsWait):
        def __post_init__(self):
            self.marked = True

        def _pack_cmd(self):
            return [0xF4, 0, 0, 0, 0, 0, 0, 0, 0]

    class Wide(ca.QInsFrame):
        @staticmethod
        def frequency_normalization32(freq):
            return 7

        @staticmethod
        def list2bytes(cmd):
            return bytes(cmd)

    record = Marked(tag="m")
    assert record.marked and bytes(record) == b"\xf4" + bytes(31)
    assert bytes(Wide("w", 1e9)) == bytes([0x11, 0, 7, 0, 0, 0, 0, 0, 0])


def test_a_constructor_assigned_to_a_library_class_takes_effect(monkeypatch):
    made = ca.QInsEnd("before")

    def init(self, tag, note="n"):
        self.tag, self.note = tag.upper(), note

    monkeypatch.setattr(ca.QInsEnd, "__init__", init)
    assert vars(ca.QInsEnd("t", note="x")) == {"tag": "T", "note": "x"}
    monkeypatch.undo()
    assert vars(ca.QInsEnd(tag="t")) == {"tag": "t"} and made.tag == "before"


def test_shallow_copy_shares_the_field_objects():
    samples = np.zeros(4)
    record = ca.QInsEnvelop("e", samples)
    record.envelop_slice = slice(0, 64, 8)
    twin = copy.copy(record)
    assert twin is not record and type(twin) is ca.QInsEnvelop
    assert twin.envelop is samples and twin.envelop_slice == slice(0, 64, 8)
    twin.tag = "other"
    assert record.tag == "e"


# ---- CRVCommand -------------------------------------------------------------

def test_bare_command_is_a_wait():
    record = ca.CRVCommand(tag="x")
    assert bytes(record) == ZERO32 == bytes(ca.QInsWait("x"))
    assert record._pack_cmd() == [0] * 9 and record.overhead == 0.0 and record._check_attr() is None
    assert ca.CRVCommand.__bases__ == (object,)


def test_list2bytes_packs_the_layout():
    cmd = [0x04, 0xFF, 0x01020304, 0xFFFFFFFF, 0x8000, 0, 0, 5, np.uint32(6)]
    assert ca.CRVCommand.list2bytes([0] * 9) == ZERO32
    assert ca.CRVCommand.list2bytes(cmd) == struct.pack("=BBIIHHHIIBBBBBBBB", *[int(v) for v in cmd], *[0] * 8)
    assert ca._ProbeCommand.list2bytes([3, 0, 0, 5, 0, 6, 0, 7]) == struct.pack("<8H", 7, 0, 6, 0, 5, 0, 0, 3)


class ListKind(list):
    pass


@pytest.mark.parametrize("pack, cmd, error, message", [
    (ca.CRVCommand.list2bytes, (0,) * 9, TypeError, "'cmd' must be list, not tuple"),
    (ca.CRVCommand.list2bytes, ListKind([0] * 9), TypeError, "'cmd' must be list, not ListKind"),
    (ca.CRVCommand.list2bytes, None, TypeError, "'cmd'"),
    (ca.CRVCommand.list2bytes, [0] * 8, struct.error, "9 command values, got 8"),
    (ca.CRVCommand.list2bytes, [0] * 10, struct.error, "got 10"),
    (ca.CRVCommand.list2bytes, [256] + [0] * 8, struct.error, "'opcode' requires 0 <= number <= 255, got 256"),
    (ca.CRVCommand.list2bytes, [0] * 4 + [-1] + [0] * 4, struct.error, "'amp' requires 0 <= number <= 65535"),
    (ca.CRVCommand.list2bytes, [0, 0, 2**32] + [0] * 6, struct.error, "'value' requires 0 <= number <= 4294967295"),
    (ca.CRVCommand.list2bytes, [0, 0.0] + [0] * 7, struct.error, "'reg_addr' requires an integer, got 0.0"),
    (ca._ProbeCommand.list2bytes, (0,) * 8, TypeError, "'cmd' must be list"),
    (ca._ProbeCommand.list2bytes, ListKind([0] * 8), TypeError, "'cmd' must be list"),
    (ca.QInsCapture.list2bytes, (0,) * 8, TypeError, "'cmd' must be list"),
    (ca._ProbeCommand.list2bytes, [0] * 9, struct.error, "8 command values, got 9"),
    (ca._ProbeCommand.list2bytes, [0] * 7 + [65536], struct.error, "'step_count' requires 0 <= number <= 65535"),
    (ca._ProbeCommand.list2bytes, [0] * 3 + [-1] + [0] * 4, struct.error, "'jump_index'"),
])
def test_list2bytes_refusals(pack, cmd, error, message):
    with pytest.raises(error, match=re.escape(message)):
        pack(cmd)


# ---- phase-accumulator words ------------------------------------------------

STEP = 8e9 / 2**32  # one frequency word at the default rate


@pytest.mark.parametrize("freq, word", [
    (0, 0), (1e9, 2**29), (4e9, 2**31), (0.5 * STEP, 0), (1.5 * STEP, 2), (2.5 * STEP, 2),
    (-1e9, 2**32 - 2**29),            # the lower sideband wraps modulo 2**32
    (-0.5 * STEP, 0), (-STEP, 2**32 - 1),
    (8e9 - 0.25 * STEP, 0), (8e9, 0), (9e9, 2**29),
])
def test_frequency_words(freq, word):
    result = ca.CRVCommand.frequency_normalization32(freq)
    assert type(result) is np.uint32 and result == word


@pytest.mark.parametrize("phase, word", [
    (0, 0), (math.pi, 2**31), (-math.pi / 2, 3 * 2**30), (math.pi / 2, 2**30), (5 * math.pi / 2, 2**30),
    (2 * math.pi, 0), (-2 * math.pi, 0), (-1e-12, 0),  # a word of 2**32 is phase 0
])
def test_phase_words(phase, word):
    result = ca.CRVCommand.phase_normalization32(phase)
    assert type(result) is np.uint32 and result == word


@pytest.mark.parametrize("convert", [ca.CRVCommand.frequency_normalization32, ca.CRVCommand.phase_normalization32])
@pytest.mark.parametrize("value", [math.nan, math.inf, -math.inf])
def test_words_refuse_nan_and_infinities(convert, value):
    with pytest.raises(ValueError, match="must be a finite number, not " + repr(value)):
        convert(value)


def test_frequency_words_read_the_output_rate_at_each_call(config):
    config("OUTSrate", 4e9)
    assert ca.CRVCommand.frequency_normalization32(100e6) == 107374182
    assert _ir.global_config["OUTSrate"] == 8e9
    config("OUTSrate", "fast")
    with pytest.raises(TypeError):
        ca.CRVCommand.frequency_normalization32(1e9)
    del ca.global_config["OUTSrate"]
    with pytest.raises(KeyError, match="OUTSrate"):
        ca.CRVCommand.frequency_normalization32(1e9)
    with pytest.raises(TypeError):
        ca.CRVCommand.phase_normalization32("1")
