"""The command module's configuration table, the envelope alignment and the
deferred delay value QNumber."""
import operator

import pytest
np = pytest.importorskip("numpy")

from corvane.compiler import command_assembler as ca
from corvane.kelvo import _ir
from records_fakes import config  # noqa: F401  (fixture)


def test_nine_keys_in_order_with_their_defaults():
    table = ca.global_config
    assert list(table) == ["play_zero_step", "OUTSrate", "capture_step", "max_capture_width", "envelope_dtype",
                           "envelope_step", "envelope_quant", "envelope_cache", "envelope_head"]
    assert [table[key] for key in list(table)[:4]] == [32, 8e9, 1.6e-08, 2.048e-06]
    assert table["envelope_dtype"] is np.int16
    assert (table["envelope_step"], table["envelope_quant"], table["envelope_cache"]) == (64, 16383, 204800)
    head = table["envelope_head"]
    assert head.dtype == np.int16 and head.nbytes == 32
    assert head.tolist() == [2, 0, 0, 4096] + [0] * 12
    assert table is not _ir.global_config


def test_kelvo_config_stores_anything_in_this_module_only(config):
    assert config("OUTSrate", 4e9) is None
    config("new_key", [1])
    config(name="capture_step", value="text")
    assert ca.global_config["OUTSrate"] == 4e9 and ca.global_config["new_key"] == [1]
    assert ca.global_config["capture_step"] == "text"
    assert _ir.global_config["OUTSrate"] == 8e9 and "new_key" not in _ir.global_config


@pytest.mark.parametrize("nbytes, aligned", [
    (0, 0), (1, 64), (64, 64), (65, 128), (100, 128), (-1, 0), (-65, -64), (100.5, 128),
])
def test_align_to_the_envelope_step(nbytes, aligned):
    result = ca._align_envelope_step(nbytes)
    assert result == aligned and type(result) is int


@pytest.mark.parametrize("step, nbytes, aligned", [(128, 65, 128), (128, 129, 256), (1, 7, 7)])
def test_align_follows_the_configured_step(config, step, nbytes, aligned):
    config("envelope_step", step)
    assert ca._align_envelope_step(nbytes) == aligned


def test_align_failures(config):
    with pytest.raises(TypeError):
        ca._align_envelope_step("64")
    config("envelope_step", 0)
    with pytest.raises(ZeroDivisionError):
        ca._align_envelope_step(64)
    del ca.global_config["envelope_step"]
    with pytest.raises(KeyError, match="envelope_step"):
        ca._align_envelope_step(64)


# ---- QNumber ----------------------------------------------------------------

@pytest.mark.parametrize("value, as_int, as_float, text, truth", [
    (0, 0, 0.0, "0", False),
    (0.0, 0, 0.0, "0.0", False),
    (1.5e-07, 0, 1.5e-07, "1.5e-07", True),
    (2.7, 2, 2.7, "2.7", True),
    (-2.7, -2, -2.7, "-2.7", True),
    (7, 7, 7.0, "7", True),
])
def test_qnumber_reads_its_value_at_every_conversion(value, as_int, as_float, text, truth):
    box = ca.QNumber()
    assert box.value == 0 and repr(box) == "QNumber(0)"
    box.value = value
    assert int(box) == as_int and type(int(box)) is int
    assert float(box) == as_float and type(float(box)) is float
    assert str(box) == text and repr(box) == "QNumber(" + text + ")"
    assert bool(box) is truth


@pytest.mark.parametrize("use", [
    lambda box: box + 0, lambda box: 0 + box, lambda box: sum([1e-8, box]), lambda box: -box,
    lambda box: box * 2, lambda box: box / 2, lambda box: box < 1, lambda box: box > 1,
    lambda box: [0, 1][box], operator.index, round,
])
def test_qnumber_has_no_arithmetic_ordering_or_index(use):
    box = ca.QNumber()
    box.value = 1
    with pytest.raises(TypeError):
        use(box)


def test_qnumber_equality_and_hash_follow_identity():
    first, second = ca.QNumber(), ca.QNumber()
    assert first != second and first != 0 and first == first
    assert hash(first) != hash(second) and {first: 1}[first] == 1
    assert sum(float(d) for d in [1e-8, first]) == 1e-8
    assert ca.QInsPlayZero("z", first) != ca.QInsPlayZero("z", second)
    assert repr(ca.QInsPlayZero("z", first)) == repr(ca.QInsPlayZero("z", second)) == "QInsPlayZero(tag='z', width=QNumber(0))"


def test_qnumber_takes_no_argument_and_fails_on_a_non_number():
    with pytest.raises(TypeError):
        ca.QNumber(1)
    box = ca.QNumber()
    box.value = []
    with pytest.raises(TypeError):
        float(box)
    assert str(box) == "[]" and not box
