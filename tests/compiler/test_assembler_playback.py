"""Frame, immediate playback and DDR playback instructions."""
import pytest

from asm_programs import failure, hexes, program_bytes, words
from corvane.compiler.assembler import Abi, AsmSyntaxError


@pytest.mark.parametrize("line,data", [
    ("fmsi 0b100 1000 2000", "E8 03 00 00 00 00 00 40 D0 07 00 00 04 00 00 C0"),
    ("fmsi 0x10000 1000 2000", "E8 03 00 00 01 00 00 40 D0 07 00 00 00 00 00 C0"),
    ("fmai 0x80000001 0xFFFFFFFF 0", "FF FF FF FF 00 80 00 42 00 00 00 00 01 00 00 C0"),
    ("Fmai 0x80000001 0xFFFFFFFF 0", "FF FF FF FF 00 80 00 42 00 00 00 00 01 00 00 C0"),
    ("fmsi -1 0 0", "00 00 00 00 FF FF 00 40 00 00 00 00 FF FF 00 C0"),
    ("fmsi 0x1FFFFFFFF 0 0", "00 00 00 00 FF FF 00 40 00 00 00 00 FF FF 00 C0"),
    ("fmsi 0b" + "0" * 31 + "1 5 6", "05 00 00 00 00 00 00 40 06 00 00 00 01 00 00 C0"),
    ("plyi 1 0x1234 100 0x7FFF 0 1000 2000", "E8 03 00 00 34 12 01 45 D0 07 64 00 00 FF 7F C0"),
    ("plyic 1 0x1234 100 0x7FFF 0 1000 2000", "E8 03 00 00 34 12 01 46 D0 07 64 00 00 FF 7F C0"),
    ("plyi 3 0 0 65535 255 0xFFFFFFFF 65535", "FF FF FF FF 00 00 03 45 FF FF 00 00 FF FF FF C0"),
    ("plyi 0 0 1 0 0 0 0", "00 00 00 00 00 00 00 45 00 00 01 00 00 00 00 C0"),
    ("plyi 1 2 3 4 5 6 7 # seq idx tag 12", "06 00 00 00 02 00 01 45 07 00 03 00 05 04 00 C0"),
    ("frst", "00 00 00 00 00 00 00 48"),
    ("frst 1 2", "00 00 00 00 00 00 00 48"),
    ("drst", "FF FF FF FF 00 00 00 49"),
    ("drst x", "FF FF FF FF 00 00 00 49"),
    ("plyiddr 4096 100 3 25 3 1 1", "00 10 00 00 0D 80 00 4A 19 00 00 00 64 00 03 F0"),
    ("plyiddr 4096 100 1 0 0 2 0", "00 10 00 00 02 00 00 4A 00 00 00 00 64 00 01 F0"),
    ("lodiddr 4096 100 1 2", "00 10 00 00 02 40 00 4A 00 00 00 00 64 00 01 F0"),
    ("lodiddr 4096 100 1 2 9 9 9", "00 10 00 00 02 40 00 4A 00 00 00 00 64 00 01 F0"),
    ("plyiddr 0 0 0x1234 0 0 0 0", "00 00 00 00 00 00 12 4A 00 00 00 00 00 00 34 F0"),
    ("plyiddr 0 0 65537 0 0 0 0", "00 00 00 00 00 00 00 4A 00 00 00 00 00 00 01 F0"),
    ("plyiddr 0 0 1 0 4 0 2", "00 00 00 00 00 00 00 4A 00 00 00 00 00 00 01 F0"),
    ("plyiddr 0 0 1 0 7 7 1", "00 00 00 00 0F 80 00 4A 00 00 00 00 00 00 01 F0"),
    ("plyiddr 0 0 -1 0 0 0 0", "00 00 00 00 00 00 FF 4A 00 00 00 00 00 00 FF F0"),
    ("lodiddr 0 0 1 0", "00 00 00 00 00 40 00 4A 00 00 00 00 00 00 01 F0"),
])
def test_words(line, data, assemble):
    assert hexes(assemble(line)) == data


WIDE = [0, 1, 2, 3, 4, 7, -1, -2, 0x10005, 2**63 + 1, 2**64 + 6, 2**100 + 3, -(2**64) - 1, -(2**100) + 1]


@pytest.mark.parametrize("mask", WIDE + [0xFFFFFFFF, 0x89ABCDEF])
def test_frame_mask_taken_modulo_2_to_the_32(mask, assemble):
    m32 = mask % 2**32
    for mnemonic, opcode in (("fmsi", 0x40), ("fmai", 0x42)):
        assert assemble(f"{mnemonic} {mask} 0x12345678 4294967295") == words(
            (opcode << 56) | ((m32 >> 16) << 32) | 0x12345678, (0xC0 << 56) | ((m32 & 0xFFFF) << 32) | 0xFFFFFFFF)


@pytest.mark.parametrize("frame,addr,length,amp,bias,freq,phase", [
    (1, 2, 3, 4, 5, 6, 7), (0xAB, 0x1234, 0x5678, 0x9ABC, 0xDE, 0xF0123456, 0x789A),
    (255, 65535, 65535, 65535, 255, 2**32 - 1, 65535), (0, 0, 0, 0, 0, 0, 0),
])
def test_immediate_play_layout(frame, addr, length, amp, bias, freq, phase, assemble):
    for mnemonic, opcode in (("plyi", 0x45), ("plyic", 0x46)):
        assert assemble(f"{mnemonic} {frame} {addr} {length} {amp} {bias} {freq} {phase}") == words(
            (opcode << 56) | (frame << 48) | (addr << 32) | freq,
            (0xC0 << 56) | (amp << 40) | (bias << 32) | (length << 16) | phase)


def ddr_words(addr, last_page, times, delay, mode, fifo, has_load, is_load):
    t16 = times % 2**16
    return words(
        (0x4A << 56) | ((t16 >> 8) << 48) | ((has_load % 2) << 47) | (is_load << 46) | ((mode % 4) << 34)
        | ((fifo % 4) << 32) | addr,
        (0xF0 << 56) | ((t16 & 0xFF) << 48) | (last_page << 32) | delay)


@pytest.mark.parametrize("times,flag", zip(WIDE, reversed(WIDE)))
def test_ddr_repeats_and_flags_masked(times, flag, assemble):
    line = f"plyiddr 0x89ABCDEF 0x1234 {times} 0xFEDCBA98 {flag} {flag} {flag}"
    assert assemble(line) == ddr_words(0x89ABCDEF, 0x1234, times, 0xFEDCBA98, flag, flag, flag, 0)
    assert assemble(f"lodiddr 4294967295 65535 {times} {flag}") == ddr_words(2**32 - 1, 65535, times, 0, 0, flag, 0, 1)


@pytest.mark.parametrize("word", WIDE + [2**32 - 1, 2**32, -(2**31), -(2**32), 2**32 + 5, 0x89ABCDEF12345678])
def test_frequency_and_phase_words_taken_modulo_their_field(word, assemble):
    # an oscillator word wraps as the oscillator does: a negative one in
    # two's complement, a wider one aliased
    w32, w16 = word % 2**32, word % 2**16
    for mnemonic, opcode in (("fmsi", 0x40), ("fmai", 0x42)):
        assert assemble(f"{mnemonic} 0x00010002 {word} {-word}") == words(
            (opcode << 56) | (1 << 32) | w32, (0xC0 << 56) | (2 << 32) | (-word % 2**32))
    for mnemonic, opcode in (("plyi", 0x45), ("plyic", 0x46)):
        assert assemble(f"{mnemonic} 1 2 3 4 5 {word} {word}") == words(
            (opcode << 56) | (1 << 48) | (2 << 32) | w32, (0xC0 << 56) | (4 << 40) | (5 << 32) | (3 << 16) | w16)


@pytest.mark.parametrize("line,field", [
    ("plyi 1 65536 0 0 0 0 0", "field 3 is 256"), ("plyi 1 -1 0 0 0 0 0", "field 3 is -1"),
    ("plyi 1 0 0 -1 0 0 0", "field 9 is -1"), ("plyi 1 0 0 65536 0 0 0", "field 9 is 256"),
    ("plyi 256 0 0 0 0 0 0", "field 4 is 256"), ("plyi 0 0 0 0 256 0 0", "field 7 is 256"),
    ("plyiddr -1 0 1 0 0 0 0", "field 1 is -1"), ("plyiddr 0 65536 1 0 0 0 0", "field 6 is 65536"),
    ("plyiddr 0 0 1 4294967296 0 0 0", "field 5 is 4294967296"),
])
def test_fields_out_of_range_fail_in_packing(line, field):
    assert failure(line).endswith(f"({field})")


@pytest.mark.parametrize("line,operand,value", [
    ("plyic 0 0 65536 0 0 0 0", "length", 65536), ("plyi 0 0 -1 0 0 0 0", "length", -1),
    ("plyi 0 0 0x" + "F" * 30 + " 0 0 0 0", "length", int("F" * 30, 16)),
])
def test_length_may_not_spill_into_the_words_after_it(line, operand, value):
    mnemonic, *operands = line.split()
    assert failure(line) == (f"in line 3: {mnemonic} {', '.join(operands)} "
                             f"'{operand}' requires 0 <= number <= 65535 (got {value})")


def test_two_words_even_for_length_0():
    assert program_bytes("plyi 1 0 0 0 0 0 0\njali $2")[-8:] == bytes.fromhex("0000000005000020")


@pytest.mark.parametrize("line", ["fms 0b1", "fma 0b1", "ply", "ply 1 2 3", "FMS 1"])
def test_refused_instructions(line):
    with pytest.raises(NotImplementedError) as caught:
        Abi.compile("movi %X 1\n" + line)
    assert not isinstance(caught.value, AsmSyntaxError)


@pytest.mark.parametrize("line,names", [
    ("fms", "[dds_id]"), ("fma", "[dds_id]"), ("fmsi 1 2", "[dds_id], [freq], [phase]"),
    ("plyi 1 2 3 4 5 6", "[frame], [addr], [length], [amp], [bias], [freq], [phase]"),
    ("plyiddr 0 0 1", "[addr], [last_page], [times], [delay], [mode], [fifo], [has_load]"),
    ("lodiddr 0 0 1", "[addr], [last_page], [times], [fifo]"),
])
def test_operand_count(line, names):
    mnemonic, *operands = line.split()
    assert failure(line) == f"in line 3: {mnemonic} {', '.join(operands)} \n{mnemonic} {names}"


def test_resolution_order():
    assert failure("fmsi x y z") == "in line 3: fmsi x, y, z \nreg y con`t be format"
    assert failure("plyi a b c d e f g") == "in line 3: plyi a, b, c, d, e, f, g \nreg a con`t be format"
    assert failure("plyiddr 0 0 0 0 m 0 h") == "in line 3: plyiddr 0, 0, 0, 0, m, 0, h \nreg h con`t be format"


def test_ddr_fields():
    ply = Abi.parse("plyiddr 1 2 3 4 5 6 7")
    assert [ply.addr, ply.last_page, ply.times, ply.delay, ply.mode, ply.fifo, ply.has_load, ply.is_load] == (
        ["1", "2", "3", "4", "5", "6", "7", "0"])
    load = Abi.parse("lodiddr 1 2 3 4")
    assert list(vars(load))[4:] == ["addr", "last_page", "times", "fifo", "delay", "mode", "is_load", "has_load"]
    assert (load.delay, load.mode, load.is_load, load.has_load) == ("0", "0b0", "0b1", "0")
