"""Built-in calls whose arguments are list and tuple displays of literals and
names: evaluated as Python evaluates the display, a new object per call."""
import pytest

from corvane.kelvo import _functions
from corvane.kelvo import kernel as K


@pytest.fixture
def seen(monkeypatch):
    """A built-in `display_probe` that keeps the arguments of every call."""
    calls = []

    def display_probe(*args):
        calls.append(args)

    K.function(display_probe)
    yield calls
    del _functions.KernelFunction._registry["display_probe"]
    monkeypatch.delattr(K, "display_probe")
    monkeypatch.delattr(_functions, "display_probe")
    _functions.__all__.remove("display_probe")


@pytest.mark.parametrize("argument, value", [
    ("[0, 1]", [0, 1]),
    ("[n, -1, +2.5, 'S2']", [4, -1, 2.5, "S2"]),
    ("(n, [n, 1], ())", (4, [4, 1], ())),
    ("[]", []),
    ("[n * 2]", [8]),            # an operation inside: printed and evaluated by Python
    ("[[[n]]]", [[[4]]]),        # deeper than the direct road goes
])
def test_display_arguments_have_their_python_values(seen, argument, value):
    K.Kernel.form_kernel(f"def f():\n    n: kv.Var = 4\n    kv.display_probe({argument})\n    kv.display_probe({argument})\n")
    first, second = seen
    assert first == second == (value,)
    assert type(first[0]) is type(value)
    if isinstance(value, list):
        assert first[0] is not second[0]  # a new list per call, as the display makes one


def test_an_unknown_name_in_a_display_is_a_compile_error(seen):
    with pytest.raises(K.KernelParseError) as info:
        K.Kernel.form_kernel("def f():\n    kv.display_probe([0, missing])\n")
    assert str(info.value).endswith("Function Parse Error, name 'missing' is not defined")
