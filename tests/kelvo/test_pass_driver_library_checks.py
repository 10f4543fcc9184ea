"""The library's checkers as the pass driver runs them: natively, sharing one
scan of the list, with the records and lists that calling each check_ir in
turn gives, and with a user's checker, subclass or override taking effect."""
import pytest

np = pytest.importorskip("numpy")

from corvane.kelvo import _checkers, _ir
from corvane.kelvo.pass_driver import pass_driver

from checkers_stand_ins import CYCLE, KERNEL, Fixed, capture, delay, envelope, nops, play, wait_trig

DEFAULT = [getattr(_checkers, name) for name in (
    "OverlapChecker", "EnvelopeChecker", "FmsiChecker", "PlyChecker", "IRNumberChecker", "TwoCapiChecker",
    "EmptyWtgChecker", "WaveformChecker", "ProtChecker")]


class RecordingKernel:
    """A kernel that keeps the records of the pass instead of raising on them."""

    def __init__(self, instruction_list, checkers):
        self.instruction_list = instruction_list
        self.compile_params = {"base_clock": CYCLE, "da_srate": 8e9}
        self.instr_target_map = {}
        self.pass_params = {"rules": [], "checkers": checkers, "optimizers": [], "translate": Handback}
        self.records = None

    def with_error(self, errors):
        self.records = list(errors)


class Handback:
    def translate_ir(self, ir_list, **kwargs):
        return ir_list


def faulty_program():
    """One fault for most default checkers, at the top level and in a block; library classes only, so that a
    run of the library's checks shares one scan of it."""
    loud = envelope([0.0, 1.5, 0.0])
    ddr = _ir.IRPlayDDRImm(_ir.IRArbWaveform("wave", np.zeros(4000)), kernel=KERNEL)
    return [
        loud, _ir.IRFrame(2e10, 0, 0), _ir.IRMov(1, 2),
        play(amp=1.5), *nops(2), delay(20),  # a play too loud whose window the delay overruns
        wait_trig([capture(), capture(), *nops(3)]),  # two captures in a row; no DDR play in the block
        wait_trig([ddr, *nops(3)]),
        play(), *nops(8), capture(),
    ]


def reference(make_program, classes):
    """Each checker's check_ir called in turn from Python."""
    ir_list, records = make_program(), []
    for checker in [cls() for cls in classes]:
        ir_list, found = checker.check_ir(ir_list)
        records += found
    return ir_list, records


def through_driver(make_program, classes):
    kernel = RecordingKernel(make_program(), classes)
    return pass_driver(kernel), kernel.records


def texts(ir_list, records):
    """Lists and records by their texts and kinds, to compare two runs over two copies of a program."""
    def name(item):
        return None if item is None else type(item).__name__
    return ([name(item) for item in ir_list],
            [(msg, name(previous), name(item), name(after), error_class, code)
             for msg, previous, item, after, error_class, code in records])


def drop_block_faults():
    """A check of the user's that empties the blocks it meets: later checks must see the change."""
    class DropBlocks:
        def check_ir(self, ir_list):
            for item in ir_list:
                if isinstance(item, _ir.IRWaitTrig):
                    item.ir_sub = []
            ir_list.append(capture())
            return ir_list, []
    return DropBlocks


class LoudOverlap(_checkers.OverlapChecker):
    def check_ir(self, ir_list):
        ir_list, found = super().check_ir(ir_list)
        return ir_list, found + [["overlap, subclassed", None, ir_list[0], None, None, "0x9"]]


class ShadowedPly(_checkers.PlyChecker):
    def __init__(self):
        super().__init__()
        self.check_ir = lambda ir_list: (ir_list, [["shadowed", None, None, None, None, "0x8"]])


CASES = {
    "default list": DEFAULT,
    "default list twice": DEFAULT + DEFAULT,
    "a user's check in between changes the list and its blocks": DEFAULT[:3] + [drop_block_faults()] + DEFAULT[3:],
    "a subclass overrides check_ir": [LoudOverlap] + DEFAULT[1:],
    "an object shadows check_ir": DEFAULT[:3] + [ShadowedPly] + DEFAULT[4:],
    "checkers of the library outside the default list": [_checkers.SequenceChecker, _checkers.DrstChecker,
                                                         _checkers.CapiChecker] + DEFAULT,
}


@pytest.mark.parametrize("classes", list(CASES.values()), ids=list(CASES))
def test_the_driver_gives_the_records_and_list_of_each_check_in_turn(classes):
    expected = texts(*reference(faulty_program, classes))
    assert texts(*through_driver(faulty_program, classes)) == expected
    assert expected[1]  # the program has faults to find


def test_the_records_name_the_items_of_the_checked_program():
    program = faulty_program()
    kernel = RecordingKernel(program, DEFAULT)
    pass_driver(kernel)
    codes = {(record[0], record[5]) for record in kernel.records}
    assert ("Two consecutive capture is forbidden", "0x1001") in codes
    assert ("There must be a 'play' between two 'wait_for_trig' statements.", "0x2000") in codes
    assert ("Instructions can not arrange", "0x1000") in codes
    flagged = [record[2] for record in kernel.records]
    assert program[0] in flagged and program[1] in flagged and program[3] in flagged


class SlowFixed(Fixed):
    """A user's instruction whose timing property the overlap check must consult."""
    reads = 0

    @property
    def wait_time(self):
        SlowFixed.reads += 1
        return 100


def test_an_item_of_a_users_class_is_read_through_its_own_properties():
    def program():
        return [SlowFixed(wait_time=100, overhead=2), delay(20), *nops(3)]
    SlowFixed.reads = 0
    _, records = through_driver(program, DEFAULT)
    assert SlowFixed.reads > 0 and records == []
    # the same program with the library's own fixed instruction overruns its window
    _, records = through_driver(lambda: [play(), delay(20), *nops(3)], DEFAULT)
    assert [record[0] for record in records] == ["Instructions can not arrange"]


def test_a_block_that_is_no_list_is_refused_as_each_check_refuses_it():
    def program():
        head = _ir.IRWaitTrig()
        head.ir_sub = (capture(),)
        return [head]
    with pytest.raises(TypeError) as direct:
        reference(program, DEFAULT)
    with pytest.raises(TypeError) as driven:
        through_driver(program, DEFAULT)
    assert str(driven.value) == str(direct.value)


def test_a_check_of_the_library_refuses_a_list_it_is_handed_that_is_no_list():
    class Tuple:
        def check_ir(self, ir_list):
            return tuple(ir_list), []
    with pytest.raises(TypeError, match=r"^EnvelopeChecker.check_ir\(\) argument 'ir_list' must be list, not tuple$"):
        through_driver(faulty_program, [Tuple] + DEFAULT[1:])
