"""Assemble a short hand-written program and print its machine words.

Run with `make demo`. Abi.compile puts the three header instructions in
front of the program, so the first program word has index 3; "$N" targets
count program words from 0 and labels name the word that follows them.
"""
from corvane.compiler.assembler import Abi, AsmSyntaxError

PROGRAM = """\
# count down from 10 and flag each pass on event 3
        movi %A1 10
.loop
        subi %A1 %A1 1
        eclr !E3
        beqi %A1 0 .done
        jali .loop
.done
        wtg
        gtsi 3 1 100 0 2          # trigger channels 0 and 1 once
        capi 1 100 200 300 5
        plyi 1 0x1234 100 0x7FFF 0 1000 2000
        plyiddr 4096 100 3 25 3 1 1
        lopi 4 $0
        stop
"""

code = Abi.compile(PROGRAM)
for index in range(len(code) // 8):
    word = int.from_bytes(code[8 * index: 8 * index + 8], "little")
    print(f"{index:3}  0x{word:016X}")
print("labels:", {key: value for key, value in Abi.jump_symbol.items() if not key.startswith("$")})

try:
    Abi.compile("movi %A16 1")
except AsmSyntaxError as error:
    print("error:", str(error).replace("\n", " | "))
