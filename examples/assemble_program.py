"""Assemble a short hand-written program and print its machine words.

Run with `make demo`. Abi.compile puts the three header instructions in
front of the program, so the first program word has index 3; "$N" targets
count program words from 0 and labels name the word that follows them.
The program uses every instruction family of the assembler.
"""
from corvane.compiler.assembler import Abi, AsmSyntaxError

PROGRAM = """\
# registers, arithmetic and memory
        movi %A1 10
        swi 7 &3
        lw %A2 &3
.loop
        subi %A1 %A1 1
        add %A3 %A3 %A2
# events, waits and counters
        eclr !E3
        cten 0x0f
        ctrd %A4 3
        witi 100
# jumps, branches and loops
        beqi %A1 0 .done
        jali .loop
.done
        wtg
# trigger generation
        gtsi 3 1 100 0 2          # trigger channels 0 and 1 once
        gtg 0x1FFFFFFFF
# capture and readout
        capi 1 100 200 300 5
        pth 1 4294967298
# frames and immediate playback
        fmsi 0b00000000000000000000000000000101 1000 2000
        plyi 1 0x1234 100 0x7FFF 0 1000 2000
# DDR playback
        lodiddr 4096 100 1 2
        wnt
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
    print("refused, as it should be:", str(error).replace("\n", " | "))
