"""Construction of library classes goes straight to their native constructor;
these check that it still follows every change a host makes to a class's
__init__ or a base's, and refuses what the generic path refuses."""
import pytest

from corvane.kelvo import _ir


def marking_init(original, mark):
    def __init__(self, *args, **kwargs):
        self.marked = mark
        original(self, *args, **kwargs)

    return __init__


@pytest.mark.parametrize("owner, cls, args", [
    (_ir.IRNop, _ir.IRNop, ()),  # the class's own __init__
    (_ir.PreIR, _ir.IRNop, ()),  # the base whose __init__ IRNop uses
    (_ir.IRWait, _ir.IRWait, (1e-7,)),
    (_ir.FixIR, _ir.IRWait, (1e-7,)),  # further along the chain
])
def test_assigned_constructor_runs_and_removing_it_restores_the_library_one(monkeypatch, owner, cls, args):
    before = list(vars(cls(*args)))
    monkeypatch.setattr(owner, "__init__", marking_init(owner.__init__, owner.__name__))
    patched = cls(*args)
    assert patched.marked == owner.__name__
    assert list(vars(patched)) == ["marked"] + before
    monkeypatch.undo()
    assert list(vars(cls(*args))) == before


def test_constructor_of_a_base_runs_once_the_class_own_is_deleted(monkeypatch):
    monkeypatch.setattr(_ir.PreIR, "__init__", marking_init(_ir.PreIR.__init__, "pre"))
    assert _ir.IRNop().marked == "pre"
    monkeypatch.delattr(_ir.PreIR, "__init__")
    nop = _ir.IRNop()  # IRBase's constructor, reached without PreIR's
    assert "marked" not in vars(nop)
    assert list(vars(nop)) == ["tag", "real_wait_time", "line", "kernel", "index_map"]


def test_assigned_constructor_must_return_none(monkeypatch):
    monkeypatch.setattr(_ir.IRNop, "__init__", lambda self, **kwargs: 5)
    with pytest.raises(TypeError, match=r"^__init__\(\) should return None, not 'int'$"):
        _ir.IRNop()


@pytest.mark.parametrize("call, message", [
    (lambda: _ir.IRNop(**{1: 2}), r"^keywords must be strings$"),
    (lambda: _ir.IRNop(1), r"^PreIR\.__init__\(\) takes 1 positional argument but 2 were given$"),
    (lambda: _ir.IRWait(1, width=2), r"^IRWait\.__init__\(\) got multiple values for argument 'width'$"),
    (lambda: _ir.IRWait(), r"^IRWait\.__init__\(\) missing 1 required positional argument: 'width'$"),
])
def test_refusals_are_the_generic_ones(call, message):
    with pytest.raises(TypeError, match=message):
        call()


def test_keywords_from_a_dict_bind_as_given_ones():
    kernel = object()
    by_keyword = _ir.IRMov(**{"kernel": kernel, "value": 100, "register_idx": 3})
    by_position = _ir.IRMov(3, 100, kernel=kernel)
    for made in (by_keyword, by_position):
        assert (made.idx, made.reg_value, made.kernel) == (3, 100, kernel)
    assert list(vars(by_keyword)) == list(vars(by_position))


def test_many_keywords_pass_along_the_chain():
    extra = {f"unused_{i}": i for i in range(20)}  # more than fit the small buffer
    made = _ir.IRWait(1e-7, kernel=None, **extra)
    assert made.width == 1e-7 and made.kernel is None


@pytest.mark.parametrize("owner, make, text", [
    (_ir.IRNop, _ir.IRNop, "nop"),
    (_ir.PreIR, _ir.IRNop, "nop"),
    (_ir.IRBase, lambda: _ir.IRDelay(4e-8, kernel=type("K", (), {"compile_params": {}})()), "witi 10"),
])
def test_assigned_str_takes_effect_and_removing_it_restores_the_text(monkeypatch, owner, make, text):
    assert str(make()) == text
    monkeypatch.setattr(owner, "__str__", lambda self: "replaced")
    assert str(make()) == "replaced"
    monkeypatch.undo()
    assert str(make()) == text


def test_str_is_looked_up_on_the_class_not_the_instance():
    nop = _ir.IRNop()
    nop.__str__ = lambda: "instance"
    assert str(nop) == "nop"


def test_replaced_str_must_return_a_str(monkeypatch):
    monkeypatch.setattr(_ir.IRNop, "__str__", lambda self: 3)
    with pytest.raises(TypeError, match=r"^__str__ returned non-string \(type int\)$"):
        str(_ir.IRNop())
