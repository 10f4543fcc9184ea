"""Random valid kernels keep what their source says (the property run of
`make fuzz`, on a few hundred kernels of fixed seeds): they compile and
assemble, every jump lands on the first word of its target, and the
straight-line times between plays, captures and triggers are those of the
source. See kernel_property for the generator and the checks."""
import pytest

import kernel_property
from kernel_property import Case, Event, Wait, check_case, make_case

pytest.importorskip("numpy")  # the random kernels use numpy

KERNELS = 400

def test_random_valid_kernels_run_as_written():
    failures = []
    for index in range(KERNELS):
        case = make_case(f"7:property:{index}")
        failure = check_case(case)
        if failure:
            failures.append((index, failure, case.source()))
    assert not failures, (f"{len(failures)} of {KERNELS} kernels; the first, {failures[0][0]}: {failures[0][1]}\n"
                          f"{failures[0][2]}")


def straight_case():
    """play; wait 40 ns; play; capture; wait 120 ns; trigger, in one straight run."""
    return Case(["r0"], [Event("kv.play(lo, pulse0, 0.5)", 8), Wait(10), Event("kv.play(lo, pulse1, 0.25)", 20),
                         Event("kv.capture([0, 1], 6.4e-08, 0.0, 0.0)", 16), Wait(30),
                         Event("kv.trigger('S2')", 0, overlaps=True)])


def test_a_straight_run_keeps_its_times():
    assert check_case(straight_case()) == ""


def test_a_program_that_takes_longer_than_its_source_is_a_failure(monkeypatch):
    monkeypatch.setitem(kernel_property.COSTS, "nop", 2)  # as if every fill were twice as long
    assert "cycles between them in the program" in check_case(straight_case())
