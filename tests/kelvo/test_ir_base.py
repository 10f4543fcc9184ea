"""The IR base class: construction, fields, the text protocol, abstractness."""
import re
import subprocess
import sys

import pytest

from corvane.kelvo import _ir
from corvane.kelvo._ir import AssemblyError, GenTagMixin, IRBase

TAG = re.compile(r"^[0-9a-f]{10}$")


class Text(IRBase):
    """A concrete IR written in Python: its text is whatever it holds."""

    def __init__(self, text="nop", **kwargs):
        super().__init__(**kwargs)
        self.text = text
        self.resolved = 0

    def _pack_cmd(self):
        return self.text

    def _check_attr(self):
        self.resolved += 1

    overhead = 1
    wait_time = 1


def test_fields_in_order_with_defaults():
    ir = Text()
    assert list(vars(ir)) == ["tag", "real_wait_time", "line", "kernel", "index_map", "text", "resolved"]
    assert TAG.match(ir.tag)
    assert (ir.real_wait_time, ir.line, ir.kernel, ir.index_map) == (0, 0, None, {})


def test_keeps_kernel_ignores_other_named_parameters():
    kernel = object()
    ir = Text(kernel=kernel, line=7, unknown="x")
    assert ir.kernel is kernel
    assert ir.line == 0
    assert not hasattr(ir, "unknown")


def test_positional_parameter_is_refused():
    class Bare(Text):
        def __init__(self, *args):
            IRBase.__init__(self, *args)

    with pytest.raises(TypeError, match="positional"):
        Bare(1)


def test_each_object_has_its_own_index_map():
    first, second = Text(), Text()
    first.index_map["abc"] = 1
    assert second.index_map == {}


def test_tags_are_distinct_hex():
    tags = [Text().tag for _ in range(20000)] + [GenTagMixin().generate_tag for _ in range(20000)]
    assert len(set(tags)) == len(tags)
    assert all(TAG.match(tag) for tag in tags)


def test_generate_tag_is_read_only_and_new_on_every_read():
    mixin = GenTagMixin()
    assert mixin.generate_tag != mixin.generate_tag
    with pytest.raises(AttributeError):
        mixin.generate_tag = "0123456789"


def test_text_runs_late_resolution_every_time():
    ir = Text("movi %A0 1")
    assert str(ir) == "movi %A0 1"
    assert str(ir) == "movi %A0 1"
    assert ir.resolved == 2
    ir.text = "nop"
    assert str(ir) == "nop"  # nothing is cached


def test_repr_len_and_format_go_through_the_text():
    ir = Text("nop")
    assert repr(ir) == f"<Text: {ir.tag}>: nop"
    assert len(ir) == 3
    assert f"{ir:>6}" == "   nop"
    assert f"{ir:*<5.2}" == "no***"
    assert ir.resolved == 4


def test_empty_text():
    ir = Text("")
    assert len(ir) == 0 and not ir
    assert repr(ir).endswith(">: ")
    assert format(ir, "3") == "   "


def test_marker_text_has_length_one():
    assert len(Text(" ")) == 1


def test_subclass_override_of_str_is_used_by_repr():
    class Shouting(Text):
        def __str__(self):
            return "NOP"

    ir = Shouting()
    assert repr(ir).endswith(">: NOP") and len(ir) == 3


def test_base_is_abstract():
    with pytest.raises(TypeError, match="abstract"):
        IRBase()
    assert IRBase.__abstractmethods__ == {"_pack_cmd", "_check_attr", "overhead", "wait_time"}


@pytest.mark.parametrize("missing", ["_pack_cmd", "_check_attr", "overhead", "wait_time"])
def test_python_subclass_missing_an_operation_cannot_be_instantiated(missing):
    body = {"_pack_cmd": lambda self: "", "_check_attr": lambda self: None, "overhead": 0, "wait_time": 0}
    del body[missing]
    cls = type("Partial", (IRBase,), body)
    with pytest.raises(TypeError, match=missing):
        cls()


def test_structure():
    assert IRBase.__bases__ == (GenTagMixin, _ir.abc.ABC)
    assert type(IRBase) is _ir.abc.ABCMeta
    assert GenTagMixin.__bases__ == (object,)
    assert AssemblyError.__bases__ == (RuntimeError,)
    assert IRBase.__module__ == "corvane.kelvo._ir"


def test_assembly_error_carries_its_message():
    with pytest.raises(RuntimeError, match="^bad envelope$"):
        raise AssemblyError("bad envelope")


@pytest.mark.parametrize("call", [
    lambda: IRBase.__str__(5),
    lambda: IRBase.__format__(Text()),
    lambda: IRBase.__format__(Text(), 5),
    lambda: IRBase.__len__(Text(), 1),
    lambda: IRBase.__init__(Text(), 1, 2),
])
def test_wrong_calls_raise_type_error(call):
    with pytest.raises(TypeError):
        call()


def test_python_error_in_an_override_propagates():
    class Broken(Text):
        def _check_attr(self):
            raise ValueError("late check failed")

    with pytest.raises(ValueError, match="late check failed"):
        str(Broken())


def test_module_does_not_bind_or_load_the_kernel():
    code = ("import sys; import corvane.kelvo._ir as ir; "
            "assert not hasattr(ir, 'Kernel'); assert 'corvane.kelvo.kernel' not in sys.modules")
    subprocess.run([sys.executable, "-c", code], check=True)


def test_library_names():
    import abc, math, typing, uuid, enum
    numpy = pytest.importorskip("numpy")
    assert _ir.math is math and _ir.ceil is math.ceil and _ir.uuid is uuid and _ir.abc is abc
    assert _ir.np is numpy and _ir.IntFlag is enum.IntFlag
    assert (_ir.Union, _ir.List, _ir.Tuple, _ir.Dict) == (typing.Union, typing.List, typing.Tuple, typing.Dict)
    assert _ir.TYPE_CHECKING is False


@pytest.mark.parametrize("owner,name,value,make,read,expected,native", [
    ("IRNop", "_pack_cmd", lambda self: "nop  # patched", lambda: _ir.IRNop(), str, "nop  # patched", "nop"),
    ("IRMov", "_check_attr", lambda self: setattr(self, "reg_value", 5), lambda: _ir.IRMov(1, 2), str,
     "movi %A1 5", "movi %A1 2"),
    # a base class replaced: every class built on it sees the change
    ("JumpImmIR", "mapping_target", lambda self: setattr(self, "cmd_idx", 42),
     lambda: _ir.IRLoop(3, _ir.IRNop()), str, "lopi 3 $42", "lopi 3 $0"),
    ("HalfPreIR", "wait_time", property(lambda self: 9), lambda: _ir.IRSHBase(), lambda ir: ir.duration, 9, 1),
], ids=["pack_cmd", "check_attr", "mapping_target", "wait_time"])
def test_an_operation_replaced_on_a_library_class_takes_effect(monkeypatch, owner, name, value, make, read,
                                                               expected, native):
    assert read(make()) == native  # the native operation has run before
    monkeypatch.setattr(getattr(_ir, owner), name, value)
    assert read(make()) == expected
    monkeypatch.undo()
    assert read(make()) == native


@pytest.mark.parametrize("owner,name,value", [
    ("IRNop", "__str__", lambda self: "nop  # mine"),
    ("PreIR", "__str__", lambda self: "nop  # mine"),  # IRNop takes its text operation from PreIR
    ("IRNop", "_pack_cmd", lambda self: "nop  # mine"),
])
def test_repr_len_and_format_see_a_replaced_text_operation(monkeypatch, owner, name, value):
    monkeypatch.setattr(getattr(_ir, owner), name, value)
    nop = _ir.IRNop()
    assert repr(nop).endswith(">: nop  # mine") and len(nop) == 11 and f"{nop:>12}" == " nop  # mine"


def test_a_replaced_pack_cmd_that_gives_no_text_is_refused_as_str_refuses_it(monkeypatch):
    monkeypatch.setattr(_ir.IRNop, "_pack_cmd", lambda self: 5)
    for text_of in (str, repr, len, format):
        with pytest.raises(TypeError, match=r"__str__ returned non-string \(type int\)"):
            text_of(_ir.IRNop())


class _Kernel:
    def __init__(self):
        self.instr_target_map, self.compile_params = {}, {}


def _marked(jump):
    jump.placeholder = _ir.IRPlaceholder()
    return jump


@pytest.mark.parametrize("make,text", [
    (lambda: _ir.IRJumpInside(_ir.IRPlaceholder()), "jali $0"),
    (lambda: _ir.IRCaseEndJump(_ir.IRPlaceholder()), "jali $None"),
    (lambda: _ir.IRJumpImmNormal(_ir.IRNop()), "jali $0"),
    (lambda: _ir.IRJumpImmNormal(_ir.IRNop(), kernel=_Kernel()), "jali $-1"),
    (lambda: _ir.IRLoop(3, _ir.IRNop(), kernel=_Kernel()), "lopi 3 $-1"),
    (lambda: _marked(_ir.IRJumpConditional(2, 5, 1)), "beqi %A2 0x010005 $None"),
    (lambda: _ir.IRJumpConditional(2, 5, 1, jumpaddr=7), "beqi %A2 0x010005 $0"),
    (lambda: _ir.IRMatchHeader(1, 9), "csei 1 $None"),
])
def test_diagnostic_form_of_a_jump_shows_its_stand_by_address(make, text):
    jump = make()
    assert repr(jump) == f"<{type(jump).__name__}: {jump.tag}>: {text}"
