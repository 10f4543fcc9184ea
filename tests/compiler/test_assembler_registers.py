"""Register, arithmetic and memory instructions."""
import pytest

from asm_programs import failure, hexes
from corvane.compiler.assembler import Abi, AsmSyntaxError


@pytest.mark.parametrize("line,data", [
    ("movi %A3 -2", "FE FF FF FF 03 00 00 01"),
    ("movi %A0 0x7FFFFFFF", "FF FF FF 7F 00 00 00 01"),
    ("movi %A0 -2147483648", "00 00 00 80 00 00 00 01"),
    ("movi %a8 !E0|!E3", "09 00 00 00 10 00 00 01"),
    ("mov %A1 %A2", "00 00 00 00 01 00 20 02"),
    ("mov %a1 %pcd", "00 00 00 00 01 00 90 02"),
    ("mov %a1 %a2", "00 00 00 00 01 00 20 02"),
    ("dbg %A5", "00 00 00 00 00 00 50 03"),
    ("dbg %wa", "00 00 00 00 00 00 F0 03"),
    ("swi 7 &3", "07 00 00 00 03 00 00 04"),
    ("sw %A2 &9", "00 00 00 00 09 00 20 05"),
    ("lw %A2 &9", "09 00 00 00 02 00 00 06"),
    ("lw %A2 &70000", "70 11 01 00 02 00 00 06"),
    ("lw %A8 &256", "00 01 00 00 10 00 00 06"),
    ("add %A1 %A2 %A3", "00 00 00 00 01 AA 23 09"),
    ("sub %A1 %A2 %A3", "00 00 00 00 01 55 23 09"),
    ("mul %A1 %A2 %A3", "00 00 00 00 01 00 23 0B"),
    ("sll %A1 %A2 %A3", "00 00 00 00 01 AA 23 0D"),
    ("srl %A1 %A2 %A3", "00 00 00 00 01 55 23 0D"),
    ("and %A1 %A2 %A3", "00 00 00 00 01 AA 23 10"),
    ("or %A1 %A2 %A3", "00 00 00 00 01 55 23 10"),
    ("xor %A4 %A5 %A6", "00 00 00 00 04 A5 56 10"),
    ("eq %A1 %A2 %A3", "00 00 00 00 01 00 23 12"),
    ("sltu %A0 %PAL %WA", "00 00 00 00 00 00 BF 14"),
    ("add %A15 %A1 %A0 # seq idx tag 7", "00 00 00 00 17 AA 10 09"),
    ("addi %A1 %A2 100", "64 00 00 00 01 AA 20 08"),
    ("subi %A1 %A2 -1", "FF FF FF FF 01 55 20 08"),
    ("muli %A1 %A2 2", "02 00 00 00 01 00 20 0A"),
    ("slli %A8 %A1 3", "03 00 00 00 10 AA 10 0C"),
    ("srli %A1 %A2 3", "03 00 00 00 01 55 20 0C"),
    ("andi %A1 %A2 0xFF", "FF 00 00 00 01 AA 20 0F"),
    ("ori %A1 %A2 1", "01 00 00 00 01 55 20 0F"),
    ("xori %A1 %A2 1", "01 00 00 00 01 A5 20 0F"),
    ("eqi %A1 %A2 1", "01 00 00 00 01 00 20 11"),
    ("sltiu %A1 %A2 1", "01 00 00 00 01 00 20 13"),
    ("not %A1 %A2", "00 00 00 00 01 AA 02 0E"),
    ("not %A1 %A9", "00 00 00 00 01 AA 11 0E"),
])
def test_words(line, data, assemble):
    assert hexes(assemble(line)) == data


@pytest.mark.parametrize("line,operand", [
    ("mov %A1 %A8", "field 4 is 256"), ("dbg %A8", "field 4 is 256"), ("sw %A8 &1", "field 4 is 256"),
    ("addi %A1 %A8 1", "field 4 is 256"), ("add %A1 %A8 %A1", "field 4 is 257"),
    ("sw %A2 &256", "field 2 is 256"), ("swi 7 &256", "field 2 is 256"), ("swi 7 &-1", "field 2 is -1"),
    ("movi %A0 2147483648", "field 1 is 2147483648"), ("movi %A0 0xFFFFFFFF", "field 1 is 4294967295"),
    ("lw %A0 &4294967296", "field 1 is 4294967296"),
])
def test_fields_out_of_range_fail_in_packing(line, operand):
    text = failure(line)
    assert text.startswith(f"in line 3: {line.split()[0]} {', '.join(line.split()[1:])} '")
    assert text.endswith(f"({operand})")


def test_second_source_register_may_not_alias_the_first():
    assert failure("add %A1 %A0 %A8") == (
        "in line 3: add %A1, %A0, %A8 'src_b' requires a register numbered 0 <= number <= 15 (got 16)")
    assert failure("xor %A1 %A2 %A15").startswith("in line 3: xor %A1, %A2, %A15 'src_b'")
    with pytest.raises(AsmSyntaxError, match="'src_b'"):
        bytes(Abi.parse("sltu %A0 %A0 %A9"))


def test_letter_case_of_register_names():
    assert failure("sw %a2 &9") == "in line 3: sw %a2, &9 \nreg %a2 con`t be found"
    assert failure("add %A1 %A2 %a3") == "in line 3: add %A1, %A2, %a3 \nreg %a3 con`t be found"
    # the upper-cased text is the one the message quotes
    assert failure("movi %q1 1") == "in line 3: movi %q1, 1 \nreg %Q1 con`t be found"


def test_resolution_order():
    assert failure("add %X %Y %A1") == "in line 3: add %X, %Y, %A1 \nreg %Y con`t be found"
    assert failure("addi %X %Y 5") == "in line 3: addi %X, %Y, 5 \nreg %Y con`t be found"
    assert failure("movi %X 1") == "in line 3: movi %X, 1 \nreg %X con`t be found"
    assert failure("swi x &y") == "in line 3: swi x, &y \ncache addr y con`t be format"
    assert failure("sub %A1 %A2 %Q") == "in line 3: sub %A1, %A2, %Q \nreg %Q con`t be found"


def test_operand_count():
    assert failure("add %A1 %A2") == "in line 3: add %A1, %A2 \nadd [target], [src_a], [src_b]"
    assert failure("subi %A1") == "in line 3: subi %A1 \nsubi [target], [src], [value]"
    assert failure("lw") == "in line 3: lw  \nlw [target], [offset]"
