"""The sequence checks: consecutive captures, capture widths, DDR trigger blocks, frame resets."""
import pytest
np = pytest.importorskip("numpy")

from corvane.kelvo import _ir
from corvane.kelvo._checkers import (CapiChecker, DrstChecker, EmptyWtgChecker, TwoCapiChecker, drst_before_check,
                                     two_capi_check)
from corvane.kelvo._errors import CaptureError, TimingError

from checkers_stand_ins import KERNEL, branch, capture, delay, nops, wait, wait_trig


def positions(ir_list, error):
    """Where each record's item stands: a top-level index, or (head index, member index)."""
    found = []
    for record in error:
        for index, ir in enumerate(ir_list):
            if ir is record[2]:
                found.append(index)
                break
            members = ir.ir_sub if isinstance(ir, _ir.UnfixIR) else []
            hits = [(index, position) for position, member in enumerate(members) if member is record[2]]
            if hits:
                found.append(hits[0])
                break
    return found


def nop():
    return _ir.IRNop()


@pytest.mark.parametrize("make,expected", [
    (lambda: [], []),
    (lambda: [capture(), capture()], [1]),
    (lambda: [capture(), capture(), capture()], [1, 2]),
    (lambda: [capture(), wait(10), capture()], []),
    (lambda: [capture(), _ir.IRPlaceholder(), capture()], []),
    (lambda: [capture(), "not an IR object", capture()], [2]),
    (lambda: [branch([capture(), nop(), nop(), delay(6), nop(), capture()])], [(0, 5)]),
    (lambda: [branch([capture(), *nops(3)]), branch([capture()])], []),
    # The last member of a block meets the next top-level item.
    (lambda: [branch([capture(), *nops(2)]), capture()], [1]),
    (lambda: [capture(), branch([capture()])], []),
    (lambda: [branch([branch([capture(), capture()])])], []),
])
def test_two_captures_in_a_row(make, expected):
    ir_list = make()
    checked, error = TwoCapiChecker().check_ir(ir_list)
    assert checked is ir_list and positions(ir_list, error) == expected
    assert all(record[0] == "Two consecutive capture is forbidden" and record[4] is TimingError and
               record[5] == "0x1001" for record in error)


def test_two_capture_step_returns_the_previous_real_instruction():
    first, second, fill = capture(), capture(), nop()
    ir_list = [first, fill, second]
    error, before = two_capi_check(ir_list, 1, [], first, "m")
    assert error == [] and before is first
    error, before = two_capi_check(ir_list, 2, error, before, "m")
    assert before is second and error[0][2] is second and error[0][5] is None
    with pytest.raises(TypeError, match="'msg' must be str"):
        two_capi_check(ir_list, 0, [], None, 5)


@pytest.mark.parametrize("width,off_grid", [
    (2.048e-06, False), (2e-06, False), (0, False), (1.0e-08, True),
    (3.25e-08, False),  # 32.5 ns counts as 32
    (8.5e-09, True),    # 8.5 ns counts as 8
    (-8e-09, True), (-1.6e-08, False),
    (float("nan"), True), (float("inf"), True),
])
def test_capture_widths_on_the_16_ns_grid(width, off_grid):
    def sized():
        ir = capture()
        ir.acq_width = width  # widths the constructor refuses can still be set
        return ir

    ir_list = [nop(), sized(), branch([nop(), sized()]), branch([branch([sized()])])]
    checked, error = CapiChecker().check_ir(ir_list)
    assert checked is ir_list
    assert positions(ir_list, error) == ([1, (2, 1)] if off_grid else [])
    assert all(record[0] == "capi acq_time is not divisible" and record[4] is CaptureError and
               record[5] == "0x1000" for record in error)


def ddr_play():
    wave = _ir.IRArbWaveform("wave", np.zeros(4000))
    return _ir.IRPlayDDRImm(wave, kernel=KERNEL)


def pre_load():
    return _ir.IRLoadDDRImm(_ir.IRArbWaveform("wave", np.zeros(4000)))


@pytest.mark.parametrize("make,expected", [
    (lambda: [wait_trig(), wait_trig(nops(2)), wait_trig()], []),
    (lambda: [ddr_play(), wait_trig(), wait_trig(nops(1))], [1, 2]),
    (lambda: [wait_trig(nops(1)), wait_trig([ddr_play()])], [0]),
    (lambda: [wait_trig([ddr_play()]), wait_trig()], [1]),
    (lambda: [branch([ddr_play()]), wait_trig()], []),
    (lambda: [wait_trig([ddr_play()]), wait_trig([branch([ddr_play()])])], [1]),
    (lambda: [wait_trig([ddr_play()]), wait_trig([pre_load()])], [1]),
    (lambda: [ddr_play(), branch([wait_trig()])], []),
])
def test_wait_for_trigger_blocks_without_a_ddr_play(make, expected):
    ir_list = make()
    checker = EmptyWtgChecker()
    assert checker.enable is False
    checked, error = checker.check_ir(ir_list)
    assert checked is ir_list and positions(ir_list, error) == expected
    assert all(record[0] == "There must be a 'play' between two 'wait_for_trig' statements." and
               record[4] is TimingError and record[5] == "0x2000" for record in error)


def test_the_ddr_check_stays_active_on_its_object():
    checker = EmptyWtgChecker()
    checker.check_ir([ddr_play()])
    assert checker.enable is True
    ir_list = [wait_trig()]
    assert positions(ir_list, checker.check_ir(ir_list)[1]) == [0]


def mov():
    return _ir.IRMov(1, 2)


def reset():
    return _ir.IRFrameRst()


@pytest.mark.parametrize("make,expected", [
    (lambda: [reset()], [0]),
    (lambda: [wait(10), delay(6), nop(), nop(), reset()], []),
    (lambda: [wait_trig([nop(), reset()])], []),
    (lambda: [wait_trig([reset(), nop(), reset()])], [(0, 2)]),
    (lambda: [mov(), reset()], [1]),
    (lambda: [wait_trig([nop(), nop(), reset()])], []),
    (lambda: [wait_trig([wait(10)]), branch([reset()])], [(1, 0)]),
    (lambda: [wait(10), branch([branch([reset()])])], []),
    (lambda: [mov(), "not an IR object", wait(10), reset()], []),
    (lambda: [mov(), nop()], []),
])
def test_frame_reset_after_a_wait_only(make, expected):
    ir_list = make()
    checked, error = DrstChecker().check_ir(ir_list)
    assert checked is ir_list and positions(ir_list, error) == expected
    assert all(record[0] == "drst position is wrong" and record[4] is TimingError and record[5] == "0x1000"
               for record in error)
    if expected == [(1, 0)]:
        assert error[0][1] is None  # the first member of its block has no previous neighbour in the record


def test_frame_reset_step_refuses_malformed_arguments_and_carries_the_previous_instruction():
    first = wait(10)
    ir_list = [first, nop(), reset()]
    error, before = drst_before_check(ir_list, 1, [], first, "m")
    assert before is first
    error, before = drst_before_check(ir_list=ir_list, index=2, error=error, ir_before=before, msg="m")
    assert error == [] and before is ir_list[2]
    for arguments in ((tuple(ir_list), 0, [], [], "m"), (ir_list, "0", [], [], "m"), (ir_list, 0, None, [], "m"),
                      (ir_list, 0, [], [], b"m")):
        with pytest.raises(TypeError):
            drst_before_check(*arguments)


def test_a_class_registered_between_passes_is_seen_by_the_next_pass():
    class Registered:
        pass

    ir_list = [capture(), Registered(), capture()]
    assert positions(ir_list, TwoCapiChecker().check_ir(ir_list)[1]) == [2]
    _ir.IRBase.register(Registered)  # now a real instruction between the captures
    assert TwoCapiChecker().check_ir(ir_list)[1] == []
