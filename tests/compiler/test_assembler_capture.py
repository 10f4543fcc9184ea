"""Capture and readout instructions."""
import pytest

from asm_programs import hexes, words
from corvane.compiler.assembler import Abi, AsmSyntaxError


@pytest.mark.parametrize("line,data", [
    ("cap 3 5", "00 00 00 00 00 00 03 95"),
    ("capj 3 5", "00 00 00 00 00 00 03 95"),
    ("cap 3 21", "00 00 00 00 00 00 03 95"),
    ("cap 1 -1", "00 00 00 00 00 00 01 9F"),
    ("capi 0b00000011 100 200 300 0b0101", "2C 01 C8 00 64 00 03 B5"),
    ("capij 0b00000011 100 200 300 0b0101", "2C 01 C8 00 64 00 03 B5"),
    ("capi16 0x0101 5 7 9 2", "09 1C 50 00 00 01 01 B2"),
    ("capi16 1 1023 1023 1023 0", "FF FF FF 3F 00 01 00 B0"),
    ("capi16 65537 1024 1025 1026 17", "02 04 00 00 00 01 00 B1"),
    ("capi16 65536 0 0 0 0", "00 00 00 00 00 00 00 B0"),
    ("pth 1 100", "00 00 00 00 00 00 01 83 64 00 00 00 00 00 00 C0"),
    ("pth 1 4294967298", "01 00 00 00 00 00 01 83 02 00 00 00 00 00 00 C0"),
    ("pth 3 -1", "FF FF FF FF 00 00 03 83 FF FF FF FF 00 00 00 C0"),
    ("pth 3 0x1" + "0" * 16 + "5", "00 00 00 00 00 00 03 83 05 00 00 00 00 00 00 C0"),
    ("prot 0x3 32767 -32768", "FF 7F 00 00 00 00 03 84 00 80 FF FF 00 00 00 C0"),
    ("prot 1 -2147483648 0", "00 00 00 80 00 00 01 84 00 00 00 00 00 00 00 C0"),
    ("cap 3 5 # seq idx tag 9", "00 00 00 00 00 00 03 95"),
])
def test_words(line, data, assemble):
    assert hexes(assemble(line)) == data


WIDE = [0, 5, 21, -1, -16, 2**63 + 3, 2**64 + 7, 2**100 + 1023, -(2**64) - 1, -(2**100) + 5]


def capture_opcode(base, mode):
    return base + mode % 16


@pytest.mark.parametrize("mode", WIDE)
def test_mode_keeps_its_low_nibble_in_the_opcode(mode, assemble):
    assert assemble(f"cap 7 {mode}") == words((capture_opcode(0x90, mode) << 56) | (7 << 48))
    assert assemble(f"capi 7 0x1234 0x5678 0x9ABC {mode}") == words(
        (capture_opcode(0xB0, mode) << 56) | (7 << 48) | (0x1234 << 32) | (0x5678 << 16) | 0x9ABC)


@pytest.mark.parametrize("chnl,delay,cap_len,ply_len,mode", [
    (0x0101, 5, 7, 9, 2), (0xBEEF, 0x155, 0x2AA, 0x3C3, 9), (-1, -1, -1, -1, -1),
    (2**70 + 3, 2**64 + 1023, -(2**80), 2**100 + 1, -(2**66) + 4), (65536, 1024, 2048, 4096, 16),
])
def test_capi16_lengths_wrap_to_10_bits_and_channel_to_16(chnl, delay, cap_len, ply_len, mode, assemble):
    word = ((ply_len % 1024) | (cap_len % 1024) << 10 | (delay % 1024) << 20 | (chnl % 65536) << 40
            | capture_opcode(0xB0, mode) << 56)
    assert assemble(f"capi16 {chnl} {delay} {cap_len} {ply_len} {mode}") == words(word)


@pytest.mark.parametrize("threshold", WIDE + [2**64 - 1, 0x123456789ABCDEF0])
def test_threshold_taken_modulo_2_to_the_64(threshold, assemble):
    t64 = threshold % 2**64
    assert assemble(f"pth 9 {threshold}") == words((0x83 << 56) | (9 << 48) | (t64 >> 32), (0xC0 << 56) | (t64 & 0xFFFFFFFF))


@pytest.mark.parametrize("rot_i,rot_q", [(1, 2), (2**31 - 1, -(2**31)), (-1, 0x12345678)])
def test_rotation_components_signed_32_bits(rot_i, rot_q, assemble):
    assert assemble(f"prot 200 {rot_i} {rot_q}") == words(
        (0x84 << 56) | (200 << 48) | (rot_i % 2**32), (0xC0 << 56) | (rot_q % 2**32))


@pytest.mark.parametrize("line,field", [
    ("cap 256 0", "field 4 is 256"), ("capi 256 0 0 0 0", "field 4 is 256"), ("capi 1 65536 0 0 0", "field 3 is 65536"),
    ("capi 1 0 -1 0 0", "field 2 is -1"), ("pth 256 0", "field 3 is 256"), ("prot 1 2147483648 0", "field 1 is 2147483648"),
    ("prot 256 0 0", "field 3 is 256"),
])
def test_fields_out_of_range_fail_in_packing(line, field):
    with pytest.raises(AsmSyntaxError) as caught:
        Abi.compile(line)
    assert str(caught.value).endswith(f"({field})")


def test_operand_count_and_order():
    with pytest.raises(AsmSyntaxError) as caught:
        Abi.compile("capi 1 2 3 4")
    assert str(caught.value) == "in line 3: capi 1, 2, 3, 4 \ncapi [chnl], [delay], [cap_len], [ply_len], [mode]"
    with pytest.raises(AsmSyntaxError, match="\nreg a con`t be format$"):
        Abi.compile("capi16 a b 1 1 1")
    with pytest.raises(AsmSyntaxError, match="\nreg t con`t be format$"):
        Abi.compile("pth 1 t")


def test_stored_fields():
    obj = Abi.parse("capi16 1 2 3 4 5")
    assert [obj.chnl, obj.delay, obj.cap_len, obj.ply_len, obj.mode] == ["1", "2", "3", "4", "5"]
    assert Abi.parse("capi16 65537 1024 1025 1026 17").raw == [2, 4, 0, 0, 0, 1, 0xB1]
