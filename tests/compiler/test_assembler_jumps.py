"""Jump, branch, case and loop instructions (.target stands at word 64)."""
import pytest

from asm_programs import failure, hexes, program_bytes, with_target
from corvane.compiler.assembler import Abi, AsmSyntaxError


@pytest.mark.parametrize("line,data,words", [
    ("jal %A3", "00 00 00 00 03 00 00 21", 1),
    ("jal %A15", "00 00 00 00 17 00 00 21", 1),
    ("jali .target", "00 00 00 00 40 00 00 20", 1),
    ("JALI .target", "00 00 00 00 40 00 00 20", 1),
    ("jali .target extra 1 2", "00 00 00 00 40 00 00 20", 1),
    ("jr %A3", "00 00 00 00 03 00 00 21", 3),
    ("j .target", "00 00 00 00 40 00 00 20", 3),
    ("jji .target", "00 00 00 00 40 00 00 20", 3),
    ("blt %A1 %A2 %A3", "00 00 00 00 03 00 12 24", 1),
    ("beq %A1 %A2 %A3", "00 00 00 00 03 00 12 25", 1),
    ("blt %WA %WA %A7", "00 00 00 00 07 00 FF 24", 1),
    ("blt %A1 %A0 %A1", "00 00 00 00 01 00 10 24", 1),
    ("blti %A2 100 .target", "64 00 00 00 40 00 20 22", 1),
    ("beqi %A1 0x0001 .target", "01 00 00 00 40 00 10 2B", 1),
    ("beqi %A1 !E0|!E3 .target", "09 00 00 00 40 00 10 2B", 1),
    ("bneqi %A1 0x0200ff .target", "FF 00 02 00 40 00 10 23", 1),
    ("bnqi %A1 0x0200ff .target", "FF 00 02 00 40 00 10 23", 1),
    ("jeq %A1 %A2", "00 00 00 00 02 00 10 26", 1),
    ("jj %A1 %A2", "00 00 00 00 02 00 10 26", 3),
    ("jeqi 0x0000ABCD .target", "CD AB 00 00 40 00 00 27", 1),
    ("jeqi 0xFFFFFFFF .target", "FF FF FF FF 40 00 00 27", 1),
    ("csei 4 .target", "40 00 00 00 04 00 00 28", 1),
    ("csei 65535 .target", "40 00 00 00 FF FF 00 28", 1),
    ("jsw %A2", "00 00 00 00 20 00 20 2A", 1),
    ("jsw %WA", "00 00 00 00 F0 00 F0 2A", 1),
    ("lop %A1 %A2", "00 00 00 00 02 00 01 34", 1),
    ("lop %A15 %A15", "00 00 00 00 17 00 17 34", 1),
    ("lopd %A1 %A2", "00 00 00 00 02 00 01 34", 1),
    ("lopt %A1 %A2", "00 00 00 00 02 00 01 34", 1),
    ("lopq %A1 %A2", "00 00 00 00 02 00 01 34", 1),
    ("lopi 10 .target", "0A 00 00 00 40 00 00 33", 1),
    ("lopi 0 .target", "00 00 00 00 40 00 00 33", 1),
    ("lopid 10 .target", "0A 00 00 00 40 00 10 33", 1),
    ("lopit 10 .target", "0A 00 00 00 40 00 20 33", 1),
    ("lopiq 10 .target", "0A 00 00 00 40 00 30 33", 1),
    ("jmov %A5", "00 00 00 00 05 00 00 35", 1),
    ("jmov %A15", "00 00 00 00 17 00 00 35", 1),
])
def test_words(line, data, words, assemble):
    image = assemble(line)
    assert len(image) == 8 * words
    assert hexes(image[:8]) == data
    assert image[8:] == bytes(8 * (words - 1))


def test_three_word_forms_advance_addresses_by_three():
    for line in ("jr %A3", "j $0", "jj %A1 %A2", "jji $0"):
        assert program_bytes(f"{line}\njali $3")[-8:] == bytes.fromhex("0000000006000020")


def failure_at_target(line):
    return failure(with_target(line))


def prefix(line):
    return f"in line 3: {line.split()[0].lower()} {', '.join(line.split()[1:])}"


@pytest.mark.parametrize("line,field", [
    ("blt %A8 %A0 %A1", "field 4 is 256"), ("jsw %A8", "field 2 is 256"), ("jeq %A8 %A1", "field 4 is 256"),
    ("jj %A8 %A1", "field 4 is 256"), ("blti %A8 1 .target", "field 3 is 256"),
    ("jeqi -1 .target", "field 1 is -1"), ("blti %A1 -5 .target", "field 1 is -5"),
    ("lopi 4294967296 .target", "field 1 is 4294967296"), ("csei 65536 .target", "field 2 is 65536"),
    ("csei -1 .target", "field 2 is -1"),
])
def test_fields_out_of_range_fail_in_packing(line, field):
    text = failure_at_target(line)
    assert text.startswith(prefix(line) + " '") and text.endswith(f"({field})")


def test_second_register_of_blt_and_beq_may_not_alias():
    assert failure_at_target("blt %A0 %A8 %A1") == (
        prefix("blt %A0 %A8 %A1") + " 'reg_b' requires a register numbered 0 <= number <= 15 (got 16)")
    assert failure_at_target("beq %WA %A15 %A1").startswith(prefix("beq %WA %A15 %A1") + " 'reg_b'")


def test_jump_targets_beyond_16_bits():
    far = "\n".join(["csei 1 .far", "jali .far"][:1] + ["nop"] * 65600 + [".far"])
    Abi.compile(far)  # csei keeps its address in 32 bits
    with pytest.raises(AsmSyntaxError, match="field 2 is 65604"):
        Abi.compile(far.replace("csei 1 .far", "jali .far"))


def test_trailing_comment_only_after_all_named_operands():
    assert failure_at_target("jali # seq") == prefix("jali # seq") + " \nabi addr # con`t be format"


@pytest.mark.parametrize("line,reported", [
    ("blti %A1 x .nowhere", "\nreg x con`t be format"),
    ("lopi x .nowhere", "\nabi addr .nowhere con`t be format"),
    ("csei x .nowhere", "\nreg x con`t be format"),
    ("blt %A1 %Q %Z", "\nreg %Q con`t be found"),
])
def test_resolution_order(line, reported):
    assert failure_at_target(line) == prefix(line) + " " + reported


@pytest.mark.parametrize("line,names", [
    ("blti %A1", "[reg_a], [imm], [addr]"), ("jr", "[reg]"), ("blt %A1", "[reg_a], [reg_b], [reg_c]"),
    ("jeq %A1", "[reg], [addr_reg]"), ("lop", "[threshold], [addr]"), ("jmov", "[target]"),
    ("cse", "[reg]"), ("jeqi 1", "[value], [addr]"), ("j", "[addr]"),
])
def test_operand_count(line, names):
    assert failure_at_target(line) == prefix(line) + f" \n{line.split()[0]} {names}"


def test_cse_is_refused_before_any_word_is_packed():
    with pytest.raises(NotImplementedError, match="'cse'") as caught:
        Abi.compile("movi %X 1\ncse %A1")
    assert not isinstance(caught.value, AsmSyntaxError)
    with pytest.raises(NotImplementedError):
        Abi.parse("CSE %A1 x y")
