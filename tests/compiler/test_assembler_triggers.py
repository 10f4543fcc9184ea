"""Trigger generation: words listed most significant field first."""
import pytest

from asm_programs import hexes, program_bytes, words
from corvane.compiler.assembler import Abi, AsmSyntaxError


@pytest.mark.parametrize("line,data", [
    ("gtsi 3 1 100 0 2", "01 00 03 00 00 00 00 3C 02 00 00 00 64 00 00 C0"),
    ("gtsi 0x1FFFFFFFF 65535 65535 65535 65535", "FF FF FF FF FF FF 01 3C FF FF FF FF FF FF 00 C0"),
    ("gtsi !E0|!E1 1 100 0 2 extra # seq", "01 00 03 00 00 00 00 3C 02 00 00 00 64 00 00 C0"),
    ("gtsi 0b11 0x1 0o144 0 2", "01 00 03 00 00 00 00 3C 02 00 00 00 64 00 00 C0"),
    ("gtsi -1 0 0 0 0", "00 00 FF FF FF FF 01 3C 00 00 00 00 00 00 00 C0"),
    ("gtg 1", "01 00 00 00 00 00 00 3D"),
    ("gtg 0x100000000", "00 00 00 00 01 00 00 3D"),
    ("gtg 0x1FFFFFFFF", "FF FF FF FF 01 00 00 3D"),
    ("gtg 0x3FFFFFFFF", "FF FF FF FF 01 00 00 3D"),
    ("gtg -1", "FF FF FF FF 01 00 00 3D"),
    ("gtg 0x" + "F" * 40, "FF FF FF FF 01 00 00 3D"),
    ("gtg 3 4 5", "03 00 00 00 00 00 00 3D"),
])
def test_words(line, data, assemble):
    assert hexes(assemble(line)) == data


# Masks far beyond 64 bits, and negative ones, go through the wide-integer path.
@pytest.mark.parametrize("mask", [
    0, 5, 2**32, 2**33 - 1, 2**33 + 6, 2**63, 2**64 + 2**32 + 1, 2**100 + 5,
    -1, -2**32 - 1, -2**63, -2**64 - 1, -(2**100) + 9,
])
def test_mask_taken_modulo_2_to_the_33(mask, assemble):
    m33 = mask % 2**33
    assert assemble(f"gtsi {mask} 7 100 2 65535") == words(
        (0x3C << 56) | (m33 << 16) | 7, (0xC0 << 56) | (100 << 32) | (2 << 16) | 65535)
    assert assemble(f"gtg {mask}") == words((0x3D << 56) | m33)


@pytest.mark.parametrize("shots,period,delay,width", [(1, 2, 3, 4), (0x1234, 0x5678, 0x9ABC, 0xDEF0), (65535, 0, 65535, 0)])
def test_counts_in_their_16_bits(shots, period, delay, width, assemble):
    assert assemble(f"gtsi 0x1ABCDEF01 {shots} {period} {delay} {width}") == words(
        (0x3C << 56) | (0x1ABCDEF01 << 16) | shots, (0xC0 << 56) | (period << 32) | (delay << 16) | width)


def test_field_lists_in_format_order():
    assert Abi.parse("gtsi 0x100000003 1 100 0 2").raw == [0x3C, 1, 3, 1, 0xC0, 0, 100, 0, 2]
    assert Abi.parse("gtg 0x100000003").raw == [0x3D, 0, 1, 3]


def test_word_counts():
    assert program_bytes("gtsi 3 1 100 0 2\ngtg 1\njali $3")[-8:] == bytes.fromhex("0000000006000020")


@pytest.mark.parametrize("line,field", [
    ("gtsi 3 65536 100 0 2", "field 4 is 65536"), ("gtsi 3 1 -1 0 2", "field 7 is -1"),
    ("gtsi 3 1 1 65536 2", "field 8 is 65536"), ("gtsi 3 1 1 1 70000", "field 9 is 70000"),
])
def test_counts_outside_16_bits_fail(line, field):
    with pytest.raises(AsmSyntaxError) as caught:
        Abi.compile(line)
    text = str(caught.value)
    assert text.startswith(f"in line 3: gtsi {', '.join(line.split()[1:])} 'H' format requires 0 <= number <= 65535")
    assert text.endswith(f"({field})")


def test_operand_errors():
    with pytest.raises(AsmSyntaxError) as caught:
        Abi.compile("gtsi 3 1 100 0")
    assert str(caught.value) == "in line 3: gtsi 3, 1, 100, 0 \ngtsi [ch_choose], [shot_num], [period], [delay], [trig_width]"
    with pytest.raises(AsmSyntaxError) as caught:
        Abi.compile("gtsi 3 x y 0 2")
    assert str(caught.value) == "in line 3: gtsi 3, x, y, 0, 2 \nreg x con`t be format"
    with pytest.raises(AsmSyntaxError, match=r"\nevent !E16 con`t be found$"):
        Abi.compile("gtg !E16")


def test_fields_stored_by_the_hook():
    obj = Abi.parse("gtsi 1 2 3 4 5")
    assert (obj.ch_choose, obj.num, obj.period, obj.delay, obj.trig_width) == ("1", "2", "3", "4", "5")
