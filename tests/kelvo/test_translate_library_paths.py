"""The translator's native paths for library objects against the general path
that objects of a user's classes take: the same tables and program text,
and a user's override still taking effect where it is met."""
import pytest
np = pytest.importorskip("numpy")

from corvane.kelvo._ir import (IRDemodule, IREnvelope, IRFreqlist, IRMovReassign, IRNop, IRPlaceholder, IRWaitTrig,
                               IRWaveform)
from corvane.kelvo._translate import MULTI_WORD, NormalTranslator
from corvane.kelvo._ir import IRFrame
from passes_stand_ins import PassKernel, block, delay

COMMENT = "# seq idx tag "


def derived(cls):
    """A subclass that changes nothing: its objects go the general way."""
    return type("User" + cls.__name__, (cls,), {})


def program_items(kinds):
    """A program of every table kind and a few instructions; the classes in
    `kinds` are replaced by subclasses of the user's."""
    make = {cls: derived(cls) if cls in kinds else cls
            for cls in (IREnvelope, IRWaveform, IRFreqlist, IRDemodule, IRNop, IRMovReassign, IRPlaceholder)}
    kernel = PassKernel(base_clock=4e-9)
    first_wave, last_wave = np.zeros(3), np.ones(2)
    ir_list = [make[IREnvelope](np.array([0.5, 0.25])), make[IRMovReassign](0, 3), make[IRWaveform](first_wave),
               make[IRNop](), make[IRPlaceholder](), delay(kernel, 12), make[IRFreqlist]([1e8]),
               make[IREnvelope](np.array([1.0, -1.0, 0.0])), make[IRWaveform](last_wave),
               block(IRWaitTrig(), make[IRNop](), make[IRMovReassign](1, 2)), make[IRDemodule](np.arange(2.0)),
               make[IRNop]()]
    return ir_list, kernel


def translated(kinds, translator=NormalTranslator):
    ir_list, kernel = program_items(kinds)
    envelopes, waveforms, freq_lists, demodulations, text = translator().translate_ir(ir_list, kernel=kernel)
    slices = [ir.envelope_slice for ir in ir_list if isinstance(ir, IREnvelope)]
    plain = [table.tolist() if isinstance(table, np.ndarray) else table
             for table in (envelopes, waveforms, freq_lists, demodulations)]
    return (*plain, slices, text, list(kernel.instr_target_map.values()))


@pytest.mark.parametrize("kinds", [
    {IREnvelope}, {IRWaveform}, {IRFreqlist}, {IRDemodule}, {IRNop}, {IRMovReassign}, {IRPlaceholder},
    {IREnvelope, IRWaveform, IRFreqlist, IRDemodule, IRNop, IRMovReassign, IRPlaceholder},
])
def test_objects_of_a_user_s_classes_give_what_library_objects_give(kinds):
    assert translated(kinds) == translated(set())


def test_the_library_program_byte_for_byte():
    *tables, slices, text, addresses = translated(set())
    assert tables == [[0.5, 0.25, 1.0, -1.0, 0.0], [1.0, 1.0], [1e8], [0.0, 1.0]]
    assert slices == [slice(0, 2, 1), slice(2, 5, 1)]
    # the nop after the block head is its padding and comes before its members
    lines = ["movi %A0 3", "nop", "witi 12", "wtg", "nop", "nop", "movi %A1 2"]
    assert text == "\n".join(f"{line:<18}{COMMENT}{address}" for address, line in enumerate(lines))
    assert addresses == [0, 1, 2, 2, 3, 4, 5, 6]  # the marker names the address of the delay after it


@pytest.mark.parametrize("extractor, position", [
    ("get_envelope", 0), ("get_waveform", 1), ("get_freqlist", 2), ("get_demodulation", 3)])
def test_an_extractor_set_on_the_object_is_called(extractor, position):
    translator = NormalTranslator()
    library = getattr(translator, extractor)
    seen = []

    def mine(ir_list):
        seen.append(len(ir_list))
        _, rest = library(ir_list)
        return "mine", rest

    setattr(translator, extractor, mine)
    result = translated(set(), translator=lambda: translator)
    assert len(seen) == 1
    assert result[position] == "mine"


def test_a_class_changed_while_texts_are_made_is_read_afresh(monkeypatch):
    """A user's text that replaces a library class's text: the objects of that
    class met later are printed, and counted in words, by the new text."""
    frame_words = MULTI_WORD[IRFrame]

    class Patching(IRNop):
        def __str__(self):
            monkeypatch.setattr(IRMovReassign, "_pack_cmd", lambda self: "fmsi 0, 0, 0")
            return "nop"

    kernel = PassKernel(base_clock=4e-9)
    text = NormalTranslator().gen_program([IRMovReassign(0, 1), Patching(), IRMovReassign(0, 2), IRNop()], kernel)
    assert [line.split(COMMENT) for line in text.split("\n")] == [
        ["fmsi 0, 0, 0" + " " * 8, "0"], ["nop" + " " * 17, "1"], ["fmsi 0, 0, 0" + " " * 8, "2"],
        ["nop" + " " * 17, str(2 + frame_words)]]


@pytest.mark.parametrize("text", ["nop  # café", "nop  # \U0001d11e", "nop \udc80"])
def test_lines_beyond_ascii_are_laid_out_by_characters(text):
    class Noted(IRNop):
        def __str__(self):
            return text

    lines = ["nop", text, "movi %A0 1"]
    program = NormalTranslator().gen_program([IRNop(), Noted(), IRMovReassign(0, 1)], PassKernel())
    width = max(map(len, lines)) + 8
    assert program == "\n".join(f"{line:<{width}}{COMMENT}{address}" for address, line in enumerate(lines))


def test_a_class_s_own_length_sets_the_width():
    class Long(IRNop):
        def __len__(self):
            return 30

    program = NormalTranslator().gen_program([IRNop(), Long(), IRNop()], PassKernel())
    assert program.split("\n")[0] == "nop" + " " * 35 + COMMENT + "0"
