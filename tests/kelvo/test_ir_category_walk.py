"""The constructor chain through the timing categories, against the same chain with one category's constructor replaced.

Where every constructor after a class along its resolution order is a timing
category's or IRBase's as the library made it, their fields are set in one
walk. The walk must leave every object as the chain leaves it (the same
fields, in the same order, with the same values, a tag of its own), and a
category given another constructor, at any time and for as long as it keeps
it, must have that constructor run where the chain reaches it.
"""
import re
from types import SimpleNamespace

import pytest

from corvane.kelvo import _ir

from rules_stand_ins import StandInKernel

TAG = re.compile(r"[0-9a-f]{10}")


def fields(obj):
    """vars(obj) in order, with the tag checked and left out (each object draws its own)."""
    state = dict(vars(obj))
    assert TAG.fullmatch(state.pop("tag"))
    return list(state.items())


def categories_of(cls):
    return [base for base in cls.__mro__ if base.__name__ in CATEGORY_NAMES]


CATEGORY_NAMES = {"PreIR", "UnfixIR", "FixIR", "LoadDDRIR", "OverlapIR", "HalfPreIR", "FakeIR", "SimulationIR",
                  "ReconstitutionIR", "JumpImmIR"}

TARGET = _ir.IRPlaceholder()
# Construction reads only the samples' dtype.
WAVE = _ir.IRArbWaveform("w", SimpleNamespace(dtype="int16"))

# Classes whose chains combine categories with fields of their own (UnfixIR,
# LoadDDRIR, SimulationIR, JumpImmIR) in different orders, one whose chain
# passes through another library class first, and a register move.
MADE = {
    "IRPlayDDRImm": lambda k: _ir.IRPlayDDRImm(WAVE, kernel=k),
    "IRJumpImmNormal": lambda k: _ir.IRJumpImmNormal(TARGET, kernel=k),
    "IRCaseEndJump": lambda k: _ir.IRCaseEndJump(TARGET, kernel=k),
    "IRJumpImmTiming": lambda k: _ir.IRJumpImmTiming(TARGET, kernel=k),
    "IRNativeLoop": lambda k: _ir.IRNativeLoop(3, TARGET, kernel=k),
    "IRWaitTrig": lambda k: _ir.IRWaitTrig(kernel=k),
    "IRSHLI": lambda k: _ir.IRSHLI(1, 2, 3, kernel=k),
    "IRJumpConditionalNeq": lambda k: _ir.IRJumpConditionalNeq(1, 2, 0, kernel=k),
    "IRMovReassign": lambda k: _ir.IRMovReassign(3, 7, kernel=k),
}

CASES = [(name, category) for name in MADE for category in categories_of(getattr(_ir, name))]


def replace_constructor(monkeypatch, category, ran):
    """category.__init__ replaced by Python that runs the library's and notes the object."""
    library_init = category.__init__

    def __init__(self, **kwargs):
        ran.append(self)
        library_init(self, **kwargs)

    monkeypatch.setattr(category, "__init__", __init__)


@pytest.mark.parametrize("name, category", CASES, ids=[f"{name}-{cat.__name__}" for name, cat in CASES])
def test_walk_sets_what_the_chain_sets(name, category, monkeypatch):
    kernel = StandInKernel()
    walked = MADE[name](kernel)
    ran = []
    replace_constructor(monkeypatch, category, ran)
    chained = MADE[name](kernel)
    assert ran == [chained]
    assert fields(walked) == fields(chained) and walked.tag != chained.tag
    assert walked.kernel is kernel and walked.index_map == {} and walked.index_map is not chained.index_map


def test_category_constructor_takes_effect_after_the_walk_was_used_and_ends_when_removed(monkeypatch):
    before = _ir.IRWait(1e-7)
    seen = []
    library_init = _ir.FixIR.__init__

    def __init__(self, **kwargs):
        library_init(self, **kwargs)
        seen.append(self)
        self.marked = len(seen)

    monkeypatch.setattr(_ir.FixIR, "__init__", __init__)
    wait = _ir.IRWait(1e-7)
    # FixIR's constructor runs after SimulationIR's has set its field, before IRWait sets its own.
    assert seen == [wait] and list(vars(wait))[-3:] == ["sim_ir_type", "marked", "width"]
    monkeypatch.undo()
    after = _ir.IRWait(1e-7)
    assert seen == [wait] and fields(after) == fields(before)


def test_kernel_is_the_one_named_parameter_the_bases_keep():
    kernel = StandInKernel()
    wait = _ir.IRWait(1e-7, kernel=kernel, shots=3, line=9)
    assert wait.kernel is kernel and wait.line == 0 and "shots" not in vars(wait)
    assert _ir.IRWait(1e-7).kernel is None


def test_user_subclass_with_its_own_constructor_runs_it_over_the_walk():
    class Mine(_ir.IRPlayDDRImm):
        def __init__(self, wave, **kwargs):
            super().__init__(wave, **kwargs)
            self.mine = True

    kernel = StandInKernel()
    mine = Mine(WAVE, kernel=kernel)
    assert fields(mine) == fields(_ir.IRPlayDDRImm(WAVE, kernel=kernel)) + [("mine", True)]


def test_tags_of_walked_objects_are_all_new():
    made = [make(None) for make in MADE.values() for _ in range(20)]
    assert len({obj.tag for obj in made}) == len(made)


def test_every_digit_of_a_tag_takes_every_hex_value():
    tags = [_ir.IRNop().tag for _ in range(3000)]
    assert all(TAG.fullmatch(tag) for tag in tags)
    assert all({tag[i] for tag in tags} == set("0123456789abcdef") for i in range(10))
