"""Error records, the checker base, the module's layout and the error classes."""
import inspect

import pytest

from corvane.kelvo import _checkers, _errors, _ir
from corvane.kelvo._checkers import (BaseChecker, OverlapChecker, SequenceChecker, append_error)
from corvane.kelvo._errors import CaptureError, PlayError, TimingError

from checkers_stand_ins import CheckKernel, block, nops, play

A, B, C = _ir.IRNop(), _ir.IRNop(), _ir.IRNop()


@pytest.mark.parametrize("ir_list,index,expected", [
    ([A, B, C], 0, (None, A, B)),
    ([A, B, C], 1, (A, B, C)),
    ([A, B, C], 2, (B, C, None)),
    ([A, B, C], 3, None),
    ([A], 0, (None, A, None)),
    ([A], 1, None),
    ([], 0, None),
])
def test_append_error_names_the_item_and_its_neighbours(ir_list, index, expected):
    error = []
    result = append_error(index, ir_list, error, "m", PlayError)
    assert result is error
    if expected is None:
        assert error == []
    else:
        assert error == [["m", *expected, PlayError, "0x1000"]]


def test_append_error_stores_a_given_code_unchanged_and_appends_to_what_is_there():
    error = [["earlier"]]
    code = "0x2000"
    append_error(index=0, ir_list=[A], error=error, msg="m", error_type=TimingError, error_code=code)
    assert error[0] == ["earlier"]
    assert error[1][5] is code and error[1][4] is TimingError


@pytest.mark.parametrize("function,default", [(append_error, "0x1000"), (_checkers.two_capi_check, None)])
def test_the_optional_code_shows_the_default_it_takes(function, default):
    assert inspect.signature(function).parameters["error_code"].default == default


@pytest.mark.parametrize("arguments,fault", [
    ((0, (A,), [], "m", PlayError), (TypeError, "'ir_list' must be list")),
    ((0, [A], (), "m", PlayError), (TypeError, "'error' must be list")),
    (("0", [A], [], "m", PlayError), (TypeError, "'index' must be int")),
    ((-1, [A], [], "m", PlayError), (IndexError, "'index' must not be negative")),
    ((0, [A], []), (TypeError, "missing")),
])
def test_append_error_refuses_malformed_arguments(arguments, fault):
    with pytest.raises(fault[0], match=fault[1]):
        append_error(*arguments)


def test_module_defines_its_names_in_order_and_exports_the_classes():
    defined = ["count_nops", "ir_calculate_time", "append_error", "check_wait_time", "check_overlap_time",
               "check_limit", "drst_before_check", "two_capi_check", "BaseChecker", "OverlapChecker",
               "SequenceChecker", "EnvelopeChecker", "PlyChecker", "check_envelope", "check_ply", "DrstChecker",
               "CapiChecker", "FmsiChecker", "IRNumberChecker", "TwoCapiChecker", "WaveformChecker", "ProtChecker",
               "EmptyWtgChecker"]
    names = list(vars(_checkers))
    assert [name for name in names if name in defined] == defined
    assert _checkers.__all__ == ["BaseChecker", "OverlapChecker", "EnvelopeChecker", "TwoCapiChecker",
                                 "SequenceChecker", "PlyChecker", "DrstChecker", "CapiChecker", "FmsiChecker",
                                 "IRNumberChecker", "WaveformChecker", "ProtChecker", "EmptyWtgChecker"]
    # The IR names and the error classes are there before the definitions.
    for name in _ir.__all__ + ["TimingError", "PlayError", "CaptureError"]:
        assert names.index(name) < names.index("count_nops")
        assert getattr(_checkers, name) is getattr(_ir if name in _ir.__all__ else _errors, name)


def test_every_checker_has_the_one_base_and_shares_its_class_lists():
    lists = (BaseChecker.warnings_instruction, BaseChecker.error_instruction, BaseChecker.IR_list)
    assert BaseChecker.__bases__ == (object,) and lists == ([], [], []) and len({id(x) for x in lists}) == 3
    for name in _checkers.__all__[1:]:
        cls = getattr(_checkers, name)
        assert cls.__bases__ == (BaseChecker,) and cls.__module__ == "corvane.kelvo._checkers"
        checker = cls()
        assert checker.IR_list is BaseChecker.IR_list
        assert "check_ir" in vars(cls)
    with pytest.raises(TypeError):
        OverlapChecker(1)


@pytest.mark.parametrize("cls", [BaseChecker, SequenceChecker])
def test_a_checker_without_checks_passes_a_copy_on(cls):
    ir_list = [A, block(_ir.IRWaitTrig(), [B]), C]
    checked, error = cls().check_ir(ir_list)
    assert checked == ir_list and checked is not ir_list and all(x is y for x, y in zip(checked, ir_list))
    assert error == [] and ir_list[1].ir_sub == [B]
    with pytest.raises(TypeError, match="must be list"):
        cls().check_ir((A,))


def test_subclass_constructor_runs_the_next_constructor_along_the_resolution_order():
    class Mixin:
        def __init__(self):
            self.mixed = True
            super().__init__()

    class Mine(OverlapChecker, Mixin):
        pass

    assert Mine().mixed


@pytest.mark.parametrize("cls", [TimingError, PlayError, CaptureError])
def test_error_classes_are_exceptions_with_their_own_names(cls):
    assert cls.__name__ in ("TimingError", "PlayError", "CaptureError")
    with pytest.raises(_errors.KernelCheckError, match="^text$"):
        raise cls("text")


SOURCE = '''
def pulse():
    x = 1
    kv.play(
        frame, envelope)
'''


@pytest.mark.parametrize("line,statement", [
    (4, 'line 4, "kv.play(\n        frame, envelope)"'),
    (0, 'line 2, "def pulse():\n    x = 1\n    kv.play(\n        frame, envelope)"'),
])
def test_kernel_raises_the_first_overlap_record_with_its_class_code_and_message(line, statement):
    kernel = CheckKernel(SOURCE)
    start, late = play(256, kernel=kernel), play(256, kernel=kernel)
    late.line = line
    # The second play issues one cycle after the first one's window.
    checked, error = OverlapChecker().check_ir([start, *nops(7), late, *nops(8)])
    assert len(error) == 1 and error[0][2] is late
    with pytest.raises(TimingError) as raised:
        kernel.with_error(error + [["later", None, start, None, PlayError, "0x1000"]])
    assert str(raised.value) == (f"in kernel pulse, {statement}:\n"
                                 "[error 0x1000]-TimingError Instructions can not arrange")
    assert kernel.with_error([]) is None
