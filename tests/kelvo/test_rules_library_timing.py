"""The timing rule over library objects, whose timing it reads natively and
once per pass, against the same program where classes have their timing
replaced by Python properties that give the same values, which the rule
reads by attribute lookup at every use."""
import pytest

from corvane.kelvo import _rules
from corvane.kelvo._ir import IRADDIM, IRCapture, IRFrameAdd, IRMovReassign, IRTrigger, IRWait, IRWaitTrig

from rules_stand_ins import KERNEL

LIBRARY = (IRWait, IRMovReassign, IRFrameAdd, IRADDIM, IRTrigger, IRCapture, IRWaitTrig)


def scheduled():
    """A program of waits, captures and runs of overlapping statements, at the
    top level and in a block, through TimingRule: per item its class name,
    wait_time and real_wait_time, in the order of the result and the block's
    members after it."""
    def run():
        return [IRMovReassign(0, 1, kernel=KERNEL), IRFrameAdd([0], 1e6, 0.0, kernel=KERNEL),
                IRADDIM(1, 1, 2, kernel=KERNEL), IRTrigger("S2", kernel=KERNEL)]

    head = IRWaitTrig(kernel=KERNEL)
    head.ir_sub = run() + [IRWait(2e-7, kernel=KERNEL)] + run()[:2] + [IRCapture([0, 1], 1e-6, 0, 1e-6, kernel=KERNEL)]
    top = ([IRWait(4e-7, kernel=KERNEL)] + run() + [IRWait(1e-7, kernel=KERNEL)] + run()[1:] +
           [IRCapture([0], 5e-7, 0, 5e-7, kernel=KERNEL), head] + run()[:1])
    ruled = _rules.TimingRule().order_ins(top)
    blocks = [member for ir in ruled if ir is head for member in ir.ir_sub]
    return [(type(ir).__name__, ir.wait_time, ir.real_wait_time) for ir in ruled + blocks]


@pytest.mark.parametrize("replaced", [
    {IRWait}, {IRMovReassign, IRADDIM}, {IRFrameAdd, IRTrigger}, {IRCapture}, {IRWaitTrig}, set(LIBRARY)])
def test_library_timing_read_once_gives_what_lookup_at_every_use_gives(replaced, monkeypatch):
    native = scheduled()
    reads = []
    for cls in replaced:
        for name in ("wait_time", "overhead"):
            library = next(base.__dict__[name] for base in cls.__mro__ if name in base.__dict__)

            def read(self, library=library, name=name):
                reads.append(name)
                return library.__get__(self, type(self))

            def write(self, value, library=library):
                library.__set__(self, value)

            monkeypatch.setattr(cls, name, property(read, write))
    assert scheduled() == native
    assert reads  # the replaced timing was read through the properties


def test_a_run_after_a_wait_takes_its_lead_from_that_wait():
    """The library program itself: each run is placed in the time of the wait
    before it, so that wait keeps less than its whole wait."""
    ruled = scheduled()
    waits = [(wait, kept) for name, wait, kept in ruled if name == "IRWait"]
    assert waits and all(kept < wait for wait, kept in waits)
