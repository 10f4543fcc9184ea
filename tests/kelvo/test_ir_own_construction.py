"""Objects of library classes made the library's own way, against the cooperative chain run through Python.

A library class whose constructors are all its own is made without the
generic walk along its resolution order (the timing rule's fill, the repeated
SimulationIR run). Every object must come out as the chain makes it: the same
fields in the same order with the same values, a tag of its own. The chain
run through Python is forced by giving IRBase an __init__ of Python that only
calls the library's: then nothing may be taken as the library's own, and
that __init__ must run for every object, as often as the chain reaches it.
"""
import re

import pytest

from corvane.kelvo import _ir, _rules

from rules_stand_ins import KERNEL, Fix, StandInKernel, kinds, nops

TAG = re.compile(r"[0-9a-f]{10}")


@pytest.fixture
def counted_base_init(monkeypatch):
    """IRBase.__init__ replaced by a Python wrapper of itself; yields the list of objects it ran for."""
    library_init = _ir.IRBase.__init__
    ran = []

    def __init__(self, **kwargs):
        ran.append(self)
        library_init(self, **kwargs)

    monkeypatch.setattr(_ir.IRBase, "__init__", __init__)
    return ran


def fields(obj):
    """vars(obj) in order, with the tag checked and left out (each object draws its own)."""
    state = dict(vars(obj))
    assert TAG.fullmatch(state.pop("tag"))
    return list(state.items())


# Simulated classes repeat SimulationIR's constructor after their chain; the
# others are the fill's classes and a plain one.
MADE = [
    ("IRNop", lambda k: _ir.IRNop(kernel=k)),
    ("IRDelay", lambda k: _ir.IRDelay(4e-8, kernel=k)),
    ("IRMovReassign", lambda k: _ir.IRMovReassign(3, 7, kernel=k)),
    ("IRWait", lambda k: _ir.IRWait(1e-7, kernel=k)),
    ("IRWaitTrig", lambda k: _ir.IRWaitTrig(kernel=k)),
    ("IRCapture", lambda k: _ir.IRCapture([0, 1], 1e-6, 0, 1e-6, kernel=k)),
    ("IRTrigger", lambda k: _ir.IRTrigger("S2", kernel=k)),
    ("IRSHRI", lambda k: _ir.IRSHRI(1, 2, 3, kernel=k)),
    ("IRPlaceholder", lambda k: _ir.IRPlaceholder(kernel=k)),
]


@pytest.mark.parametrize("name, make", MADE, ids=[name for name, _ in MADE])
def test_own_construction_sets_what_the_chain_sets(name, make, monkeypatch):
    kernel = StandInKernel()
    own = make(kernel)
    ran = []
    library_init = _ir.IRBase.__init__

    def __init__(self, **kwargs):
        ran.append(self)
        library_init(self, **kwargs)

    monkeypatch.setattr(_ir.IRBase, "__init__", __init__)
    chained = make(kernel)
    assert type(own).__name__ == name
    assert fields(own) == fields(chained) and own.tag != chained.tag
    assert own.index_map == {} and own.index_map is not chained.index_map
    simulated = isinstance(chained, _ir.SimulationIR)
    assert ran.count(chained) == (2 + (name == "IRSHRI") if simulated else 1)


def test_simulated_objects_draw_a_new_tag_each():
    waits = [_ir.IRWait(1e-7) for _ in range(50)]
    assert len({wait.tag for wait in waits}) == 50


def timing_fill(real_wait_time, line=0):
    """What the timing rule adds after an item that keeps `real_wait_time` cycles and takes 2 itself."""
    item = Fix(0, 2)
    item.real_wait_time, item.line = real_wait_time, line
    return _rules.TimingRule().append_fixir(item)[1:]


# Five cycles are five no-operations; from six on, a delay and three.
@pytest.mark.parametrize("cycles, fill", [(7, nops(5)), (14, ["IRDelay"] + nops(3))])
def test_fill_is_made_as_the_chain_makes_it(cycles, fill, counted_base_init):
    chained = timing_fill(cycles, line=17)
    assert kinds(chained) == fill
    assert counted_base_init[-len(fill):] == chained
    for item in chained:
        assert item.line == 17 and item.kernel is KERNEL


@pytest.mark.parametrize("cycles", [7, 14])
def test_fill_matches_the_chain_field_for_field(cycles, monkeypatch):
    own = timing_fill(cycles, line=17)
    library_init = _ir.IRBase.__init__
    monkeypatch.setattr(_ir.IRBase, "__init__", lambda self, **kwargs: library_init(self, **kwargs))
    chained = timing_fill(cycles, line=17)
    assert [fields(item) for item in own] == [fields(item) for item in chained]


def test_fill_of_a_patched_class_runs_its_constructor(monkeypatch):
    made = []
    library_init = _ir.PreIR.__init__

    def __init__(self, **kwargs):
        library_init(self, **kwargs)
        made.append(self)
        self.marked = True

    monkeypatch.setattr(_ir.IRNop, "__init__", __init__)
    fill = timing_fill(7, line=5)
    assert made == fill and all(nop.marked and nop.line == 5 for nop in fill)


def test_subclass_runs_the_whole_chain_again_for_simulation():
    """A user's class after SimulationIR in the resolution order sees the repeated run too."""
    ran = []

    class Between(_ir.IRBase):
        def __init__(self, **kwargs):
            ran.append(self)
            super().__init__(**kwargs)

    class Mine(_ir.IRWait, Between):
        pass

    wait = Mine(1e-7, kernel=KERNEL)
    assert ran == [wait, wait]
    assert [name for name, _ in fields(wait)] == [name for name, _ in fields(_ir.IRWait(1e-7))]
    assert wait.kernel is KERNEL and wait.sim_ir_type == _ir.SimulationIR.SimIRType.NORMAL
