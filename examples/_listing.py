"""What the kernel examples share: a program's text printed beside its words."""
from corvane.compiler.assembler import Abi


def show(text, code):
    """Each program line with the machine words the assembler made of it."""
    at = len(Abi.header_instructions)  # the header words come first
    for line in text.split("\n"):
        count = len(Abi.parse(line))
        words = [int.from_bytes(code[8 * k:8 * k + 8], "little") for k in range(at, at + count)]
        print(f"{line}   {' '.join(f'{word:016x}' for word in words)}")
        at += count
    print(f"{len(code) // 8} machine words")
