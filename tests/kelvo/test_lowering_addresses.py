"""A whole pass over a kernel with every jump structure: each "$N" of the
program text leads to the instruction the statement means."""
import re

import pytest

from corvane.compiler.assembler import Abi
from corvane.kelvo import kernel as K
from corvane.kelvo.pass_driver import pass_driver

SOURCE = """def f():
    r: kv.Reg = 0
    s: kv.Reg = 0
    if r == 1:
        s = 11
    else:
        s = 12
    while r == 2:
        s = 13
    while True:
        s = 14
        if r == 3:
            break
        s = 15
    match r:
        case 1:
            s = 16
        case 2:
            kv.frame(1e8, 0, 2)
            s = 17
    s = 18
"""

# Each jump of the program, in program order, and where it leads: the first
# instruction other than padding at its target ("$" stands for an address).
# The endless loop's body appears twice: its first copy runs once, the
# second repeats.
ROUTES = [
    ("beqi %A0 0x000001 $", "movi %A1 11"),         # if: the body
    ("jali $", "bneqi %A0 0x000002 $"),             # if: over the body, to the while
    ("bneqi %A0 0x000002 $", "movi %A1 14"),        # while: the exit
    ("jali $", "bneqi %A0 0x000002 $"),             # while: back to its test
    ("beqi %A0 0x000003 $", "jali $"),              # if r == 3 (first copy): its break
    ("jali $", "movi %A1 15"),                      # over the break
    ("jali $", "csei 1 $"),                         # the break: after the loop
    ("beqi %A0 0x000003 $", "jali $"),              # the same in the second copy
    ("jali $", "movi %A1 15"),
    ("jali $", "csei 1 $"),
    ("jali $", "movi %A1 14"),                      # back to the second copy
    ("csei 1 $", "movi %A1 16"),                    # case headers
    ("csei 2 $", "movi %A1 17"),                    # the frame set-up moved to the start
    ("csei 0 $", "movi %A1 18"),                    # defaults: after the match
    ("csei 3 $", "movi %A1 18"),
    ("jali $", "movi %A1 18"),                      # case ends
    ("jali $", "movi %A1 18"),
    ("jali $", "movi %A0 0"),                       # the program's closing jump
]


def instructions(text):
    """Address -> instruction text, from each line's trailing address."""
    table = {}
    for line in text.split("\n"):
        instruction, address = line.rsplit("# seq idx tag ", 1)
        table[int(address)] = instruction.strip()
    return table


@pytest.mark.needs_numpy
def test_every_jump_resolves_to_the_intended_instruction():
    text = pass_driver(K.form_kernel(SOURCE))[-1]
    table = instructions(text)
    routes = []
    for address in sorted(table):
        found = re.search(r"\$(-?\d+)", table[address])
        if not found:
            continue
        target = int(found.group(1))
        while table.get(target) == "nop":
            target += 1
        routes.append(tuple(re.sub(r"\$-?\d+", "$", table[a]) for a in (address, target)))
    assert routes == ROUTES
    # the case body's frame set-up now stands before the case table
    first = {mnemonic: min(a for a, text in table.items() if text.startswith(mnemonic)) for mnemonic in ("fmsi", "csei")}
    assert first["fmsi"] < first["csei"]
    assert len(Abi.compile(text)) > 0
