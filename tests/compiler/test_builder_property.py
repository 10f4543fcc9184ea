"""The builder chain's randomized property: random channel programs with
if/else and loop blocks to depth 3, compiled several times and loaded into
several drive channels of one Assembler, run from their drive and probe
images. Every trigger wait, play and capture comes at the time the program as
written says; every capture's probe time is its drive time within half a
probe step; the programs the probe mirror cannot time are refused at load.
The generator and the interpreters are in builder_programs.py; `make fuzz`
runs many more programs."""
import collections

import pytest

from builder_programs import CONFIGURATIONS, Options, configured, run_case

BLOCK = 50  # programs per seed block
SOUND = Options()  # end() too: a capture after one is refused at load, as the rules say


def check(seeds, options):
    totals = collections.Counter()
    for seed in seeds:
        case = run_case(seed, options)
        if case.faults:
            program = "\n".join(case.lines)
            pytest.fail(f"seed {seed}: {case.faults}\n{program}", pytrace=False)
        totals.update(case.counts)
    return totals


@pytest.mark.parametrize("first_seed", range(0, 300, BLOCK))
def test_random_programs_run_as_written(first_seed):
    totals = check(range(first_seed, first_seed + BLOCK), SOUND)
    # the block reached the property itself, not only refusals
    assert totals["captures"] and totals["plays"] and totals["refused"] < totals["loads"]


@pytest.mark.parametrize("settings", CONFIGURATIONS[1:], ids=str)
def test_random_programs_under_another_configuration(settings):
    with configured(settings):
        totals = check(range(2000, 2040), SOUND)
    assert totals["captures"] and totals["plays"]


@pytest.mark.parametrize("options", [
    # every channel captures and has an if block holding a trigger wait: refused at load
    pytest.param(Options(grow=False, ends=False, force=True), id="trigger wait in an if/else block"),
    # every channel grows between its compiles, captures included
    pytest.param(Options(branch_triggers=False, ends=False, force=True), id="channel grown after a compile"),
    # every channel has an end() in an if block before a capture
    pytest.param(Options(branch_triggers=False, grow=False, force=True), id="end before a capture"),
])
def test_programs_of_one_kind(options):
    totals = check(range(1000, 1030), options)
    assert totals["loads"]
