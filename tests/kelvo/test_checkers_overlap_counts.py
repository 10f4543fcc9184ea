"""The overlap check sums and compares the cycles of a window as Python does,
whatever kind of number the timing values are: small or huge ints, floats,
fractions, and a window whose counts change kind on the way."""
import fractions
import random

import pytest

from corvane.kelvo import _ir
from corvane.kelvo._checkers import OverlapChecker

from checkers_stand_ins import Fixed, Other, Overlapping
from test_checkers_overlap import model_records

HUGE = 2 ** 62  # past what a machine word holds once summed

COUNTS = {
    "ints": lambda n: n,
    "floats": lambda n: n + 0.5,
    "huge ints": lambda n: HUGE + n,
    "negative huge ints": lambda n: -HUGE + n,
    "fractions": lambda n: fractions.Fraction(2 * n + 1, 2),
}


def program(rng, count):
    """A window opener and what follows it, the starts' values of `count`, the rest of any kind now and then."""
    def value(n):
        return count(n) if rng.random() < 0.7 else rng.choice(list(COUNTS.values()))(n)
    makers = [
        lambda: Fixed(value(rng.randint(0, 12)), value(rng.randint(0, 4))),
        lambda: Overlapping(wait_time=value(rng.randint(0, 10))),
        lambda: Other(value(rng.randint(0, 4))),
        lambda: _ir.IRNop(),
    ]
    return [rng.choice(makers)() for _ in range(rng.randint(1, 10))]


@pytest.mark.parametrize("count", list(COUNTS.values()), ids=list(COUNTS))
def test_records_match_python_arithmetic(count):
    rng = random.Random(7)
    found_any = False
    for _ in range(300):
        ir_list = program(rng, count)
        _, error = OverlapChecker().check_ir(ir_list)
        expected = [items[position] for items, position in model_records(ir_list)]
        assert [record[2] for record in error] == expected
        found_any = found_any or bool(expected)
    assert found_any


@pytest.mark.parametrize("window, taken, cost, recorded", [
    (HUGE + 8, [HUGE, 4], 4, False),           # the sum passes a machine word, the comparison stays exact
    (HUGE + 8, [HUGE, 4], 5, True),
    (8, [2 ** 61, -(2 ** 61)], 8, False),      # a large count taken and given back
    (8, [2 ** 60 - 1] * 3 + [1 - 2 ** 60] * 3, 8, False),  # each count small, their sum not
    (8, [2 ** 60 - 1] * 3 + [1 - 2 ** 60] * 3, 9, True),
    (8, [3.5, 0.5], 4, False),
    (8, [3.5, 0.5], 4.25, True),
])
def test_window_sums(window, taken, cost, recorded):
    ir_list = [Fixed(window + 2, 2), *[Other(n) for n in taken], Fixed(overhead=cost)]
    _, error = OverlapChecker().check_ir(ir_list)
    assert bool(error) is recorded
