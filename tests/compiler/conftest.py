"""Fixtures of the assembler tests."""
import pytest

from asm_programs import program_bytes, with_target
from corvane.compiler.assembler import Abi


@pytest.fixture
def assemble():
    """Bytes of one program line, checked to agree between Abi.compile and an
    object made by Abi.parse (both resolve jumps against .target = 64)."""

    def run(line):
        words = Abi.abi_map[line.split()[0].lower()].abi_count
        native = program_bytes(with_target(line))[: 8 * words]
        assert bytes(Abi.parse(line, 3)) == native
        return native

    return run
