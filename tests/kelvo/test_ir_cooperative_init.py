"""Library constructors hand on to constructors written in Python that stand
later in the resolution order, as super().__init__ would."""
import pytest

from corvane.kelvo import _ir


def recording_mixin(base):
    class Recording(base):
        def __init__(self, **kwargs):
            self.seen = dict(kwargs)
            super().__init__(**kwargs)

    return Recording


def mixin_after_library_class():
    return type("Late", (_ir.IRNop, recording_mixin(_ir.IRBase)), {})


def mixin_in_a_diamond():
    left = type("Left", (_ir.IRNop,), {})
    return type("Diamond", (left, recording_mixin(_ir.PreIR)), {})


@pytest.mark.parametrize("make_class", [mixin_after_library_class, mixin_in_a_diamond])
def test_python_constructor_later_in_the_mro_runs(make_class):
    cls = make_class()
    for _ in range(2):  # the second construction takes the remembered chain
        obj = cls(kernel="k")
        assert obj.seen == {"kernel": "k"}
        assert obj.kernel == "k"


def test_constructor_assigned_after_first_use_takes_effect():
    mixin = recording_mixin(_ir.IRBase)
    cls = type("Late", (_ir.IRNop, mixin), {})
    cls(kernel=None)

    def replaced(self, **kwargs):
        self.seen = "replaced"
        _ir.IRBase.__init__(self, **kwargs)

    mixin.__init__ = replaced
    assert cls(kernel=None).seen == "replaced"
