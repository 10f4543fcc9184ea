"""Counts printed in instruction texts are Python's round() of the double,
halves to even, at every size: small counts, counts past 2**53 and past
2**63, and no count at all for NaN or an infinity."""
import math

import pytest

from corvane.kelvo._ir import IRCapture, IRDelay

from ir_stand_ins import StandInKernel

CLOCK = 4e-9


@pytest.mark.parametrize("width", [
    1e-8,                  # 2.5 cycles: 2
    1.4e-8,                # 3.4999999999999996 cycles: 3
    -1e-8,                 # -2.5 cycles: -2
    -1e-9,                 # -0.25 cycles: 0, not -0
    2 ** 60 * CLOCK,       # a count above 2**53, exact in the double
    2 ** 63 * CLOCK,       # the first count past 64 bits
    -(2 ** 63) * CLOCK,    # 64 bits' most negative count
    1e290,                 # a count of hundreds of digits
])
def test_a_delay_prints_the_rounded_count(width):
    delay = IRDelay(width, kernel=StandInKernel(base_clock=CLOCK))
    assert str(delay) == "witi %d" % round(width / CLOCK)
    assert delay.wait_time == round(width / CLOCK)


@pytest.mark.parametrize("width, error", [(math.nan, ValueError), (math.inf, OverflowError)])
def test_a_delay_without_a_count_raises_as_round_does(width, error):
    delay = IRDelay(width, kernel=StandInKernel(base_clock=CLOCK))
    with pytest.raises(error):
        str(delay)


def test_capture_widths_print_rounded_counts():
    capture = IRCapture([0], 1e-8, 1.4e-8, 2e-9, kernel=StandInKernel(base_clock=CLOCK))
    assert str(capture).split()[2:5] == ["2", "3", "0"]
