"""Frames, rotation and threshold: fmsi, Fmai, drst, prot and pth lines."""
import pytest
np = pytest.importorskip("numpy")

from corvane.kelvo._ir import IRFrame, IRFrameAdd, IRFrameRst, IRProt, IRPth, OverlapIR, PreIR

BASE_FIELDS = ["tag", "real_wait_time", "line", "kernel", "index_map"]


def words(text):
    return text.split()


def test_frame_worked_example():
    assert str(IRFrame(1.25e8, np.pi, 3)) == "fmsi 0b" + "0" * 28 + "1000 67108864 67108864"


@pytest.mark.parametrize("idx,mask", [
    (0, "0" * 31 + "1"),
    (31, "1" + "0" * 31),
    (32, "1" + "0" * 32),  # frame numbers have no upper bound
    (70, "1" + "0" * 70),
])
def test_frame_mask(idx, mask):
    assert words(str(IRFrame(0, 0, idx)))[1] == "0b" + mask


@pytest.mark.parametrize("frames,mask", [
    ([], "0" * 32),
    ([0, 3, 5], "0" * 26 + "101001"),
    ([5, 0, 3, 3, 5], "0" * 26 + "101001"),  # a repeated frame sets its bit once
    ([40], "1" + "0" * 40),
])
def test_frame_add_mask(frames, mask):
    assert words(str(IRFrameAdd(frames, 0, 0)))[:2] == ["Fmai", "0b" + mask]


@pytest.mark.parametrize("frequency,word", [
    (1.25e8, 67108864), (2.5e8, 134217728), (1e8, 53687091), (0, 0), (-1e8, -53687091), (1e9, 536870912),
])
@pytest.mark.parametrize("make", [lambda f: IRFrame(f, 0, 0), lambda f: IRFrameAdd([0], f, 0)])
def test_frequency_word(make, frequency, word):
    assert words(str(make(frequency)))[2] == str(word)


@pytest.mark.parametrize("phase,word", [
    (0, 0), (np.pi, 67108864), (2 * np.pi, 134217728), (-np.pi / 2, -33554432), (4 * np.pi, 268435456),
])
@pytest.mark.parametrize("make", [lambda p: IRFrame(0, p, 0), lambda p: IRFrameAdd([0], 0, p)])
def test_phase_word_is_not_reduced(make, phase, word):
    assert words(str(make(phase)))[3] == str(word)


@pytest.mark.parametrize("slots,mask", [
    ([0, 3, 9], "0x9"), ([], "0x0"), ([-1, 8, 100], "0x0"), (range(8), "0xff"), ((7,), "0x80"),
])
def test_slot_mask_in_hexadecimal(slots, mask):
    assert words(str(IRProt(slots, 1)))[1] == mask
    assert words(str(IRPth(slots, 0)))[1] == mask


@pytest.mark.parametrize("rotation,parts", [
    (1, ("32768", "0")), (0.5 - 0.5j, ("16384", "-16384")), (-2j, ("0", "-65536")),
    (np.complex64(0.25j), ("0", "8192")),
])
def test_rotation_in_fixed_point(rotation, parts):
    ir = IRProt([0], rotation)
    assert (ir.rotation_real, ir.rotation_imag) == tuple(int(p) for p in parts)
    assert words(str(ir))[2:] == list(parts)


@pytest.mark.parametrize("threshold,fixed", [
    (0.25, 8192), (1.5 / 32768, 2), (2.5 / 32768, 2), (0.5 / 32768, 0), (-1.5 / 32768, -2), (3, 98304),
])
def test_threshold_rounds_half_to_even(threshold, fixed):
    ir = IRPth([1], threshold)
    assert ir.threshold == fixed and str(ir) == f"pth 0x2 {fixed}"


def test_reset():
    assert str(IRFrameRst()) == "drst"
    assert str(IRFrameRst(kernel=object(), anything=1)) == "drst"


@pytest.mark.parametrize("make,costs,real_wait_time", [
    (lambda: IRFrame(0, 0, 0), (2, 6), 6),
    (lambda: IRFrameAdd([0], 0, 0), (2, 7), 0),
    (lambda: IRFrameRst(), (1, 8), 0),
    (lambda: IRProt([0], 1), (1, 6), 6),
    (lambda: IRPth([0], 1), (1, 6), 6),
], ids=["IRFrame", "IRFrameAdd", "IRFrameRst", "IRProt", "IRPth"])
def test_costs_need_no_kernel(make, costs, real_wait_time):
    ir = make()
    assert ir.kernel is None and str(ir)
    assert (ir.overhead, ir.wait_time) == costs
    assert ir.real_wait_time == real_wait_time
    with pytest.raises(AttributeError):
        ir.wait_time = 1


def test_fields_in_order():
    frames = [1, 2]
    assert list(vars(IRFrame(freq=1, phase=2, idx=3))) == BASE_FIELDS + ["freq", "phase", "idx"]
    add = IRFrameAdd(frames=frames, frequency=1, phase=2)
    assert list(vars(add)) == BASE_FIELDS + ["frames", "frequency", "phase"]
    assert add.frames is frames and (add.frequency, add.phase) == (1.0, 2.0)
    assert type(add.frequency) is float and type(add.phase) is float
    slots = (0, 1)
    prot = IRProt(freq_list=slots, rotation=1)
    assert list(vars(prot)) == BASE_FIELDS + ["fre", "rotation_real", "rotation_imag"] and prot.fre is slots
    assert list(vars(IRPth(freq_list=slots, threshold=1))) == BASE_FIELDS + ["fre", "threshold"]
    assert list(vars(IRFrameRst())) == BASE_FIELDS


def test_frame_fields_are_read_at_each_text():
    frame = IRFrame(0, 0, 0)
    frame.idx, frame.freq = 1, 2.5e8
    assert str(frame) == "fmsi 0b" + "0" * 30 + "10 134217728 0"


def test_kernel_keyword_is_kept():
    kernel = object()
    assert IRFrame(0, 0, 0, kernel=kernel).kernel is kernel
    assert IRProt([0], 1, kernel=kernel, line=3).line == 0


@pytest.mark.parametrize("arguments,name", [
    (([0], "1e8", 0), "frequency"),
    (([0], 0, None), "phase"),
    (((0,), 0, 0), "frames"),
    ((None, 0, 0), "frames"),
])
def test_frame_add_construction_checks(arguments, name):
    with pytest.raises(TypeError, match=name):
        IRFrameAdd(*arguments)


def test_rotation_without_parts_is_refused():
    with pytest.raises(AttributeError):
        IRProt([0], "1")


@pytest.mark.parametrize("make,error", [
    (lambda: IRFrame(0, 0, -1), ValueError),
    (lambda: IRFrame(0, 0, 1.0), TypeError),
    (lambda: IRFrameAdd([0, -2], 0, 0), ValueError),
    (lambda: IRProt([2.0], 1), TypeError),
    (lambda: IRPth(["a"], 1), TypeError),
])
def test_texts_of_ill_formed_numbers_fail(make, error):
    ir = make()
    with pytest.raises(error):
        str(ir)


def test_out_of_range_slot_floats_are_skipped():
    assert str(IRPth([8.5, -0.5, 1], 0)) == "pth 0x2 0"


def test_missing_parameter_is_an_argument_error():
    with pytest.raises(TypeError, match="idx"):
        IRFrame(0, 0)


def test_structure():
    assert IRFrame.__bases__ == IRProt.__bases__ == IRPth.__bases__ == (PreIR,)
    assert IRFrameAdd.__bases__ == IRFrameRst.__bases__ == (OverlapIR,)
    assert "__str__" in vars(IRFrame) and "__init__" not in vars(IRFrameRst)


def test_words_agree_with_python_arithmetic_in_the_given_order():
    rng = np.random.default_rng(11)
    for frequency, phase in zip(rng.uniform(-1e9, 1e9, 300), rng.uniform(-20, 20, 300)):
        frequency, phase = float(frequency), float(phase)
        expected = [str(round(frequency / 2.5e8 * 4294967296 / 32)), str(round(phase / (2 * np.pi) * 4294967296 / 32))]
        assert words(str(IRFrame(frequency, phase, 0)))[2:] == expected
        assert words(str(IRFrameAdd([0], frequency, phase)))[2:] == expected
