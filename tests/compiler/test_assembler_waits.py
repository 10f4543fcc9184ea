"""Wait, event, counter and pulse instructions."""
import pytest

from asm_programs import failure, hexes, words
from corvane.compiler.assembler import Abi, AsmSyntaxError


@pytest.mark.parametrize("line,data", [
    ("wtg", "00 00 00 00 00 00 00 30"),
    ("wtg 1 2", "00 00 00 00 00 00 00 30"),
    ("wit", "01 00 00 00 00 00 00 31"),
    ("witi 1", "01 00 00 00 00 00 00 31"),
    ("witi 100", "64 00 00 00 00 00 00 31"),
    ("witi 10 20", "0A 00 00 00 00 00 00 31"),
    ("witi -1", "FF FF FF FF 00 00 00 31"),
    ("witi 2147483647", "FF FF FF 7F 00 00 00 31"),
    ("witi -2147483648", "00 00 00 80 00 00 00 31"),
    ("wnt", "00 00 00 00 00 00 00 32"),
    ("wnt x", "00 00 00 00 00 00 00 32"),
    ("nlw %A5", "00 00 00 00 05 00 00 36"),
    ("nlw %A15", "00 00 00 00 17 00 00 36"),
    ("nsw %A2", "00 00 00 00 00 00 20 37"),
    ("nsw %S0", "00 00 00 00 00 00 80 37"),
    ("nsw %WA", "00 00 00 00 00 00 F0 37"),
    ("wjr", "00 00 00 00 00 00 00 39"),
    ("eclr !E3", "08 00 00 00 00 00 00 3A"),
    ("eclr !E15", "00 80 00 00 00 00 00 3A"),
    ("eclr !E0|!E3", "09 00 00 00 00 00 00 3A"),
    ("elw %A3", "00 00 00 00 03 00 00 3B"),
    ("elw %A15", "00 00 00 00 17 00 00 3B"),
    ("cten 0x0f", "0F 00 00 00 00 00 00 3E"),
    ("cten 4294967295", "FF FF FF FF 00 00 00 3E"),
    ("ctdis 0x0f", "0F 00 00 00 00 00 00 3F"),
    ("clrpulse", "00 00 00 00 00 00 00 AF"),
    ("clrpulse 5", "00 00 00 00 00 00 00 AF"),
    ("ctrd %A1 3", "00 00 00 00 01 00 30 B0"),
    ("ctrd %A9 17", "00 00 00 00 11 00 10 B0"),
    ("ctrd %A0 -1", "00 00 00 00 00 00 F0 B0"),
    ("ctrd %A0 16", "00 00 00 00 00 00 00 B0"),
    ("ctrd %A0 0", "00 00 00 00 00 00 00 B0"),
    ("rdriedge", "00 00 00 00 00 00 00 B0"),
    ("ctmov %A1 2", "00 00 00 00 01 00 20 B1"),
    ("ctmov %A0 0", "00 00 00 00 00 00 00 B1"),
    ("ctsto 5", "00 00 00 00 00 00 50 B1"),
    ("ctsto 0", "00 00 00 00 00 00 00 B1"),
    ("rdpulsecnt", "00 00 00 00 00 00 00 B1"),
    ("slcpulsecntchnl 7", "07 00 00 00 00 00 00 B2"),
    ("slcpulsecntchnl 1_0", "0A 00 00 00 00 00 00 B2"),
    ("slctrigsrc 5 1", "05 01 00 00 00 00 00 B3"),
    ("slctrigsrc 255 255", "FF FF 00 00 00 00 00 B3"),
    ("slctrigsrc +07 -0", "07 00 00 00 00 00 00 B3"),
])
def test_words(line, data, assemble):
    assert hexes(assemble(line)) == data


# The mode keeps the low nibble of its two's complement, however wide the value.
@pytest.mark.parametrize("mode", [0, 3, 15, 16, 0x7F, -1, -16, -17, 2**63 + 9, 2**64 + 5, 2**100 + 12, -(2**64) - 1, -(2**100) + 2])
def test_counter_mode_keeps_its_low_nibble(mode, assemble):
    nibble = mode % 16
    assert assemble(f"ctrd %A9 {mode}") == words((0xB0 << 56) | (nibble << 52) | (17 << 32))
    assert assemble(f"ctmov %WA {mode}") == words((0xB1 << 56) | (nibble << 52) | (15 << 32))
    assert assemble(f"ctsto {mode}") == words((0xB1 << 56) | (nibble << 52))


@pytest.mark.parametrize("count", [0, 1, 0x12345678, 2**31 - 1, -1, -0x12345678, -(2**31)])
def test_delay_count_as_signed_32_bits(count, assemble):
    assert assemble(f"witi {count}") == words((0x31 << 56) | (count % 2**32))


@pytest.mark.parametrize("mask", [0, 0x0F, 0x89ABCDEF, 2**32 - 1])
def test_counter_masks_unsigned_32_bits(mask, assemble):
    assert assemble(f"cten {mask:#x}") == words((0x3E << 56) | mask)
    assert assemble(f"ctdis {mask}") == words((0x3F << 56) | mask)


@pytest.mark.parametrize("line,field", [
    ("witi 2147483648", "field 1 is 2147483648"), ("cten -1", "field 1 is -1"),
    ("ctdis 4294967296", "field 1 is 4294967296"), ("nsw %A8", "field 4 is 256"),
    ("slcpulsecntchnl 256", "field 1 is 256"), ("slctrigsrc 256 0", "field 1 is 256"),
    ("slctrigsrc 0 -1", "field 2 is -1"),
])
def test_fields_out_of_range_fail_in_packing(line, field):
    assert failure(line).endswith(f"({field})")


@pytest.mark.parametrize("line", ["slctrigsrc 0x5 1", "slctrigsrc 5 !E0", "slcpulsecntchnl %A1", "slctrigsrc 1.5 0"])
def test_decimal_operands_are_converted_while_parsing(line):
    with pytest.raises(ValueError, match="invalid literal for int") as caught:
        Abi.compile("movi %X 1\n" + line)  # the bad register of line 3 is never reached
    assert not isinstance(caught.value, AsmSyntaxError)


def test_stored_fields():
    assert vars(Abi.parse("slctrigsrc 5 1"))["trigin_mask"] == 5 and Abi.parse("slctrigsrc 5 1").mode == 1
    assert Abi.parse("slcpulsecntchnl 07").chnl == 7
    assert Abi.parse("ctrd %A1 3").value == "3" and Abi.parse("eclr !E1").mask == "!E1"


def test_resolution_order_and_errors():
    assert failure("ctrd %Q x") == "in line 3: ctrd %Q, x \nreg x con`t be format"
    assert failure("eclr !E1|x") == "in line 3: eclr !E1|x \nevent x con`t be found"
    assert failure("eclr 5") == "in line 3: eclr 5 \nevent 5 con`t be found"
    assert failure("elw %a3") == "in line 3: elw %a3 \nreg %a3 con`t be found"


@pytest.mark.parametrize("line,names", [
    ("witi", "[num]"), ("elw", "[target]"), ("eclr", "[mask]"), ("nsw", "[src]"), ("cten", "[chnl]"),
    ("ctrd %A1", "[reg], [value]"), ("ctsto", "[value]"), ("slctrigsrc 1", "[src], [mode]"),
    ("slcpulsecntchnl", "[chnl]"),
])
def test_operand_count(line, names):
    mnemonic, *operands = line.split()
    assert failure(line) == f"in line 3: {mnemonic} {', '.join(operands)} \n{mnemonic} {names}"
