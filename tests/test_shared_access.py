"""Attribute access, str making and keyword binding of the shared support
code, seen through the objects that use them: the command module's QNumber
box (its repr reads `value` and builds a text) and the IR and record
constructors (their keyword binding)."""
import sys

import pytest

from corvane.compiler import command_assembler as ca
from corvane.kelvo import _ir


def runtime(text):
    """An equal str that is not the interned one, as a ** dict built at run
    time passes it."""
    made = "".join(list(text))
    assert made == text
    return made


class Hooked(ca.QNumber):
    """A box whose missing `value` is answered by __getattr__."""

    answer = None

    def __getattr__(self, name):
        if self.answer is None:
            raise AttributeError("nothing here")
        return self.answer


def test_a_failed_lookup_names_the_attribute_and_the_object():
    box = Hooked()
    del box.value
    with pytest.raises(AttributeError, match="^nothing here$") as caught:
        repr(box)
    assert caught.value.name == "value" and caught.value.obj is box


def test_a_getattr_hook_and_a_property_answer_the_lookup():
    box = Hooked()
    del box.value
    box.answer = 7
    assert repr(box) == "Hooked(7)"

    class Shown(ca.QNumber):
        value = property(lambda self: "shown", lambda self, v: None)

    assert repr(Shown()) == "Shown(shown)"


def test_a_setattr_override_sees_every_field_set():
    seen = []

    class Watched(ca.QNumber):
        def __setattr__(self, name, value):
            seen.append((name, value))
            super().__setattr__(name, value)

    box = Watched()
    assert seen == [("value", 0)] and box.value == 0


@pytest.mark.parametrize("value", [
    "", "q", "ab", "x" * 127, "x" * 128, "x" * 300, "é", "ab€", "x" * 200 + "😀", "a\ud800b",
], ids=lambda v: f"{len(v)}-{'ascii' if v.isascii() else 'wide'}")
def test_texts_are_equal_and_of_the_kind_python_makes(value):
    box = ca.QNumber()
    box.value = value
    text = repr(box)
    expected = f"QNumber({value})"
    assert text == expected
    assert text.isascii() == expected.isascii()
    assert sys.getsizeof(text) == sys.getsizeof(expected)


@pytest.mark.parametrize("make, expected", [
    (lambda: ca.QInsJump("t", **{runtime("target"): "a"}), lambda: ca.QInsJump("t", target="a")),
    (lambda: ca.QInsJump(**{runtime("target"): "a", runtime("tag"): "t"}), lambda: ca.QInsJump("t", "a")),
    (lambda: _ir.IRMov(value=2, register_idx=1, line=3), lambda: _ir.IRMov(1, 2, line=3)),
    (lambda: _ir.IRMov(**{runtime("value"): 2, runtime("register_idx"): 1}), lambda: _ir.IRMov(1, 2)),
])
def test_keywords_bind_in_any_order_and_by_equal_names(make, expected):
    made, wanted = vars(make()), vars(expected())
    made.pop("tag"), wanted.pop("tag")  # new on every object
    assert made == wanted


@pytest.mark.parametrize("make, message", [
    (lambda: ca.QInsJump("t", **{runtime("target"): "a", runtime("idx"): 1}), r"unexpected keyword argument 'idx'"),
    (lambda: ca.QInsJump("t", "a", **{runtime("tag"): "b"}), r"multiple values for argument 'tag'"),
    (lambda: _ir.IRMov(1, **{runtime("register_idx"): 2}), r"multiple values for argument 'register_idx'"),
    (lambda: _ir.IRMov(**{runtime("value"): 2}), r"missing 1 required positional argument: 'register_idx'"),
])
def test_keyword_refusals_keep_their_texts(make, message):
    with pytest.raises(TypeError, match=message):
        make()
