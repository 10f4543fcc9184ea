"""Helpers shared by the assembler tests."""
import pytest

from corvane.compiler.assembler import Abi, AsmSyntaxError
HEADER = bytes.fromhex("0000000001000980" "000000000200 0a80" "0000000004000b80".replace(" ", ""))


def program_bytes(text):
    """The machine code of `text` without the three header words."""
    code = Abi.compile(text)
    assert code[:24] == HEADER
    return code[24:]


def hexes(data):
    return data.hex(" ").upper()


def with_target(line, target=64):
    """`line` first, then the label .target standing at absolute word `target`."""
    words = Abi.abi_map[line.split()[0].lower()].abi_count
    filler = target - 3 - words
    return line + "\n" + "nop\n" * filler + ".target"


def words(*values):
    """Instruction words given as 64-bit values, each least significant byte first."""
    return b"".join(value.to_bytes(8, "little") for value in values)


def failure(text):
    """The message of the AsmSyntaxError that assembling `text` raises."""
    with pytest.raises(AsmSyntaxError) as caught:
        Abi.compile(text)
    return str(caught.value)
