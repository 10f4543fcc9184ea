"""The translators' results: the data tables of NormalTranslator and the DDR
layout of PlayDDRTranslator."""
import pytest
np = pytest.importorskip("numpy")

from corvane.kelvo._ir import (IRArbWaveform, IRDemodule, IREnvelope, IRFreqlist, IRJumpConditional, IRMovReassign, IRNop,
                               IRWaveform)
from corvane.kelvo._translate import NormalTranslator, PlayDDRTranslator
from passes_stand_ins import PassKernel, block, envelope


def translate(ir_list, translator=NormalTranslator, **keywords):
    kernel = keywords.pop("kernel", PassKernel())
    return translator().translate_ir(ir_list, kernel=kernel, **keywords)


def lines(text):
    return [line.split("#")[0].strip() for line in text.split("\n")]


def test_a_list_without_data_objects():
    ir_list = [IRMovReassign(0, 1), IRNop()]
    envelopes, waveforms, freq_lists, demodulations, text = translate(ir_list, base_clock=4e-9)
    assert envelopes.dtype == np.float64 and envelopes.shape == (0,)
    assert (waveforms, freq_lists, demodulations) == ([], [], [])
    assert lines(text) == ["movi %A0 1", "nop"]


def test_envelopes_back_to_back_with_their_slices():
    first, second = envelope([1.0, 2.0, 3.0]), envelope([4.0, 5.0, 6.0, 7.0, 8.0])
    nested = envelope([9.0])
    head = block(IRJumpConditional(0, 1, 0), nested)
    table, *_, text = translate([first, IRNop(), second, head])
    assert table.tolist() == [1.0, 2.0, 3.0, 4.0, 5.0, 6.0, 7.0, 8.0]
    assert (first.envelope_slice, second.envelope_slice) == (slice(0, 3, 1), slice(3, 8, 1))
    assert nested.envelope_slice == slice(0, 2, 1)  # inside a block: not placed, still in its block
    assert head.ir_sub == [nested]
    with pytest.raises(ValueError):
        table[0] = 0.0
    first.envelope[0] = 100.0
    assert table[0] == 1.0


def test_an_i_and_q_envelope_counts_both_halves():
    iq = IREnvelope(np.array([1.0, 2.0]), np.array([3.0, 4.0]))
    table, *_ = translate([iq, IRNop()])
    assert iq.envelope_slice == slice(0, 4, 1) and table.tolist() == [1.0, 2.0, 3.0, 4.0]


@pytest.mark.parametrize("samples", [
    np.array([1, -2, 3], dtype=np.int16),
    np.array([0.5, 1.5, -2.0], dtype=np.float32),
    np.array([1.0, 2.0, 3.0], dtype=">f8"),
    np.array([[1.0, 2.0], [3.0, 4.0]]).T,  # not contiguous: row-major order
])
def test_envelope_samples_of_other_types_are_converted_by_value(samples):
    table, *_ = translate([envelope([7.0]), envelope(samples), IRNop()])
    assert table.tolist() == [7.0] + np.asarray(samples, dtype=np.float64).ravel().tolist()


def test_complex_envelope_samples_are_refused_not_truncated():
    with pytest.raises(TypeError):
        translate([envelope(np.array([0.5 + 0.5j])), IRNop()])


def test_the_last_table_object_of_each_kind_wins():
    first, last = np.zeros(3), np.ones(2)
    freqs = [1e8, 2e8]
    demod = np.arange(4.0)
    ir_list = [IRWaveform(first), IRNop(), IRWaveform(last), IRFreqlist(freqs), IRDemodule(demod)]
    _, waveforms, freq_lists, demodulations, text = translate(ir_list)
    assert waveforms is last and freq_lists is freqs and demodulations is demod
    assert lines(text) == ["nop"]


def test_declarations_stay_for_the_program_text():
    declaration = IRArbWaveform("w", np.zeros(8))
    *_, text = translate([IRNop(), declaration, IRNop()])
    assert lines(text) == ["nop", "", "nop"]


def test_derived_extractors_are_used():
    class Translator(NormalTranslator):
        def get_freqlist(self, ir_list):
            return "mine", [ir for ir in ir_list if not isinstance(ir, IRMovReassign)]

    result = translate([IRMovReassign(0, 1), IRNop()], translator=Translator)
    assert result[2] == "mine" and lines(result[4]) == ["nop"]


@pytest.mark.parametrize("translator", [NormalTranslator, PlayDDRTranslator])
def test_kernel_is_none_before_anything_is_written(translator):
    env = envelope([1.0, 2.0, 3.0])
    declaration = IRArbWaveform("w", np.zeros(8))
    declaration.offset = 5
    for keywords in ({}, {"kernel": None}):
        with pytest.raises(RuntimeError, match="^kernel is None$"):
            translator().translate_ir([env, declaration, IRNop()], ddr_play_bwidth=4, **keywords)
    assert env.envelope_slice == slice(0, 2, 1) and declaration.offset == 5


@pytest.mark.parametrize("translator", [NormalTranslator, PlayDDRTranslator])
def test_the_list_argument_is_checked_first(translator):
    with pytest.raises(TypeError, match="ir_list"):
        translator().translate_ir((IRNop(),))


# ---- PlayDDRTranslator ---------------------------------------------------------

@pytest.mark.parametrize("keywords,offsets", [
    ({}, [0, 2000, 3000]),
    ({"ddr_play_bwidth": 4}, [0, 4000, 6000]),
])
def test_ddr_offsets_follow_the_order_of_the_declarations(keywords, offsets):
    b = IRArbWaveform("b", np.zeros(1000))
    a = IRArbWaveform("a", np.zeros(500))
    b2 = IRArbWaveform("b", np.zeros((2, 256)))
    names, text = translate([b, IRNop(), a, b2], translator=PlayDDRTranslator, **keywords)
    assert names == ["b", "a", "b"]
    assert [b.offset, a.offset, b2.offset] == offsets
    assert lines(text) == ["nop"]


def test_ddr_translator_prints_no_line_for_data_objects():
    ir_list = [IRWaveform(np.zeros(4)), envelope(np.zeros(40)), IRNop(), IRFreqlist([1.0]), IRDemodule(np.zeros(2)),
               IRMovReassign(0, 1)]
    names, text = translate(ir_list, translator=PlayDDRTranslator)
    assert names == []
    assert text.split("\n")[0] == "nop" + " " * 15 + "# seq idx tag 0"
    assert lines(text) == ["nop", "movi %A0 1"]
