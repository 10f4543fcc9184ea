"""Measuring the fill after an instruction and the wait-time check built on it."""
import pytest
np = pytest.importorskip("numpy")

from corvane.kelvo import _ir
from corvane.kelvo._checkers import check_wait_time, count_nops, ir_calculate_time
from corvane.kelvo._errors import TimingError

from checkers_stand_ins import Fixed, Other, capture, delay, nops, play, wait_trig

A, B = _ir.IRMov(1, 2), _ir.IRMov(3, 4)


@pytest.mark.parametrize("start,ir_list,expected", [
    (0, [A, *nops(2), B], 3),
    (0, [A, B], 1),
    (0, [A], 1),
    (0, [A, *nops(150)], 101),
    (0, [A, nops(1)[0], delay(4), nops(1)[0]], 2),
    (1, [A, B, *nops(4)], 5),
    (7, [A], 1),
])
def test_count_nops(start, ir_list, expected):
    assert count_nops(start, ir_list) == expected


@pytest.mark.parametrize("ir_list,expected", [
    ([Fixed(overhead=2), delay(20)], 25),
    ([Fixed(overhead=2), *nops(3), B], 4),
    ([_ir.IRPlayDDRImm(_ir.IRArbWaveform("w", np.zeros(8))), delay(20)], 25),
    ([A, *nops(2)], 3),
    ([wait_trig(), *nops(1)], 2),
    ([_ir.IRADD(1, 2, 3), *nops(4), B], 5),
    ([_ir.IRNop(), *nops(4)], 0),
    ([_ir.IRPlaceholder(), *nops(4)], 0),
    ([Other(), *nops(4)], 0),
])
def test_ir_calculate_time_by_category(ir_list, expected):
    assert ir_calculate_time(0, ir_list) == expected


@pytest.mark.parametrize("index,ir_list", [(1, [A, B]), (0, [A]), (0, []), (-1, [A, B])])
def test_the_last_item_cannot_be_measured(index, ir_list):
    with pytest.raises(IndexError, match="^Index out of bounds$"):
        ir_calculate_time(index, ir_list)


@pytest.mark.parametrize("ir_list,positions", [
    ([Fixed(overhead=2), B, *nops(3)], [0]),
    ([Fixed(overhead=2), *nops(1), B, *nops(3)], []),
    ([wait_trig(), B, *nops(3)], []),
    ([_ir.IRPlaceholder(), B, *nops(3)], [0]),
    ([play(256), delay(3), *nops(3)], []),
    # The last item has nothing after it to measure: it is not tested.
    ([play(256), *nops(1), capture()], []),
    ([capture()], []),
    ([], []),
])
def test_check_wait_time(ir_list, positions):
    error = [["earlier"]]
    assert check_wait_time(ir_list, error) is error
    records = error[1:]
    assert [ir_list.index(record[2]) for record in records] == positions
    assert all(record[0] == "instructions can not arrange" and record[4] is TimingError and record[5] == "0x1000"
               for record in records)


def test_a_delay_without_its_kernel_cannot_be_measured():
    with pytest.raises(AttributeError, match="has no kernel"):
        check_wait_time([play(256), delay(3, kernel=None), *nops(3)], [])
    with pytest.raises(TypeError, match="'error' must be list"):
        check_wait_time([], None)
