"""Helpers of the end-to-end tests: a kernel from source text to machine
words, and the words read back line by line."""
import dataclasses
import re

from corvane.compiler.assembler import Abi
from corvane.kelvo.kernel import Kernel
from corvane.kelvo.pass_driver import pass_driver

HEADER_WORDS = len(Abi.header_instructions)
COMMENT = re.compile(r"^(.*?)\s*# seq idx tag (\d+)$")

# Opcode byte (bits 56-63) of each jump the kernel chain writes, and where
# its target address stands in the word: bits 32-47, or bits 0-31 for csei.
JUMP_FIELDS = {0x20: "high", 0x22: "high", 0x23: "high", 0x2B: "high", 0x27: "high", 0x33: "high", 0x28: "low"}


@dataclasses.dataclass
class Line:
    text: str      # the instruction text, without the address comment
    address: int   # the translator's word address, from the comment
    words: list    # the machine words the assembler made of the line

    @property
    def absolute(self):
        return self.address + HEADER_WORDS


@dataclasses.dataclass
class Chain:
    kernel: object
    result: object
    text: str
    code: bytes
    lines: list

    def line_at(self, absolute):
        """The line whose first word is word `absolute` of the machine code."""
        for line in self.lines:
            if line.words and line.absolute == absolute:
                return line
        raise AssertionError(f"word {absolute} is the first word of no instruction")

    def landing(self, absolute):
        """The first instruction that is not padding (nop) from word
        `absolute` on: the instruction a jump there reaches."""
        start = self.lines.index(self.line_at(absolute))
        for line in self.lines[start:]:
            if line.words and line.text != "nop":
                return line
        raise AssertionError(f"only padding after word {absolute}")

    def jumps(self):
        """(line, target word) of every jump of the program."""
        found = []
        for line in self.lines:
            if not line.words:
                continue
            word = line.words[0]
            field = JUMP_FIELDS.get(word >> 56)
            if field is not None:
                found.append((line, (word >> 32) & 0xFFFF if field == "high" else word & 0xFFFFFFFF))
        return found


def compile_kernel(source, args=(), compile_params=None):
    """Source text to machine words, as a host does it: the kernel, the pass
    driver and the assembler; compile_params are set after the parse."""
    kernel = Kernel.form_kernel(source, list(args))
    if compile_params:
        kernel.compile_params.update(compile_params)
    result = pass_driver(kernel)
    text = result[-1]
    code = Abi.compile(text)
    return Chain(kernel, result, text, code, read_back(text, code))


def read_back(text, code):
    """Every line of the program text with its words. Checks on the way that
    each line's address comment counts the words the assembler made of the
    lines before it, and that the words fill the machine code exactly."""
    words = [int.from_bytes(code[i:i + 8], "little") for i in range(0, len(code), 8)]
    lines = []
    at = HEADER_WORDS
    for raw in text.split("\n"):
        match = COMMENT.match(raw)
        assert match, f"line without its address comment: {raw!r}"
        instruction, address = match.group(1).strip(), int(match.group(2))
        count = len(Abi.parse(raw))
        assert address + HEADER_WORDS == at or count == 0, f"{raw!r}: address {address}, assembled at {at - HEADER_WORDS}"
        lines.append(Line(instruction, address, words[at:at + count]))
        at += count
    assert at == len(words), "the machine code holds words no line made"
    return lines
