"""Instruction word packing: byte images, range tests, the header instruction."""
import pytest

from asm_programs import HEADER, hexes, program_bytes
from corvane.compiler.assembler import Abi, AsmSyntaxError, BaseAbi, NopAbi


class ProbeAbi(BaseAbi):
    """One word of any format, holding the values its line gives."""
    mnemonic = "probe"
    abi_count = 1

    def _init(self, fmt, *values, **kwargs):
        self.bytes_fmt = fmt
        self.values = [int(v) if v.lstrip("-").isdigit() else v for v in values]

    def _raw(self):
        return self.values


def probe(line):
    return bytes(Abi.parse("probe " + line, 3))


def probe_error(line):
    with pytest.raises(AsmSyntaxError) as caught:
        probe(line)
    return str(caught.value)


def test_every_machine_code_begins_with_the_header():
    assert hexes(HEADER) == ("00 00 00 00 01 00 09 80 00 00 00 00 02 00 0A 80 00 00 00 00 04 00 0B 80")
    assert Abi.header_instructions == ["caps 1 %PCD", "caps 2 %PDL", "caps 4 %PAL"]


@pytest.mark.parametrize("line,data", [
    ("nop", "00 00 00 00 00 00 00 00"),
    ("nop 1 2 %X", "00 00 00 00 00 00 00 00"),
    ("stop", "00 00 00 00 00 00 00 FF"),
    ("caps 3 %A1", "00 00 00 00 03 00 01 80"),
    ("caps 65535 %A15 # seq idx tag 4", "00 00 00 00 FF FF 17 80"),
])
def test_words(line, data):
    assert hexes(program_bytes(line)) == data
    assert hexes(bytes(Abi.parse(line, 3))) == data


def test_caps_failures():
    with pytest.raises(AsmSyntaxError) as caught:
        Abi.compile("caps 65536 %PCD")
    assert str(caught.value).startswith("in line 3: caps 65536, %PCD 'H' format requires 0 <= number <= 65535")
    with pytest.raises(AsmSyntaxError) as caught:
        Abi.compile("caps 1 %pcd")
    assert str(caught.value) == "in line 3: caps 1, %pcd \nreg %pcd con`t be found"
    with pytest.raises(AsmSyntaxError) as caught:
        Abi.compile("caps 1")
    assert str(caught.value) == "in line 3: caps 1 \ncaps [mode], [reg]"


@pytest.mark.parametrize("line,data", [
    ("B 255", "FF"), ("H 65535", "FF FF"), ("I 4294967295", "FF FF FF FF"), ("i -2147483648", "00 00 00 80"),
    ("i 2147483647", "FF FF FF 7F"), ("iHBB 1 2 3 4", "01 00 00 00 02 00 03 04"), ("2B 1 2", "01 02"),
])
def test_field_ranges_accept(line, data):
    assert hexes(probe(line)) == data


@pytest.mark.parametrize("line,letter,low,high,value", [
    ("B 256", "B", 0, 255, 256), ("B -1", "B", 0, 255, -1), ("H 65536", "H", 0, 65535, 65536),
    ("i 2147483648", "i", -2147483648, 2147483647, 2147483648), ("I -1", "I", 0, 4294967295, -1),
    ("I 4294967296", "I", 0, 4294967295, 4294967296),
])
def test_field_ranges_refuse(line, letter, low, high, value):
    assert probe_error(line) == (
        f"in line 3: probe {line.replace(' ', ', ')} '{letter}' format requires {low} <= number <= {high}"
        f" (field 1 is {value})")


def test_field_count_and_kind_failures():
    assert probe_error("BB 1").endswith(" pack expected 2 items for packing (got 1)")
    assert probe_error("B 1 2").endswith(" pack expected 1 items for packing (got 2)")
    assert probe_error("B x").endswith(" required argument is not an integer")
    assert probe_error("Z 1").endswith(" bad char in struct format")


def test_no_operands_give_two_blanks_before_the_description():
    class OverfullNop(NopAbi):
        mnemonic = "overfull"

        def _raw(self):
            return [0, 0, 0, 0, 256]

    with pytest.raises(AsmSyntaxError) as caught:
        Abi.compile("overfull")
    assert str(caught.value) == "in line 3: overfull  'B' format requires 0 <= number <= 255 (field 5 is 256)"


def test_values_are_never_cut_to_width():
    with pytest.raises(AsmSyntaxError, match="'i' format requires"):
        Abi.compile("movi %A0 " + "9" * 40)


def test_protocol_of_an_instruction_object():
    obj = Abi.parse("add %A1 %A2 %A3")
    assert obj.raw == [0, 1, 170, 0x23, 9] and obj.raw is not obj.raw
    assert list(obj) == obj.raw and len(obj) == 1 and len(bytes(obj)) == 8
    jump = Abi.parse("jr %A3")
    assert len(jump) == 3 and len(bytes(jump)) == 24 and len(jump.raw) == 15
    for empty in (Abi.parse("# x"), Abi.parse(".x"), Abi.parse("none 1")):
        assert (len(empty), bytes(empty), empty.raw) == (0, b"", [])


def test_raw_is_read_only():
    with pytest.raises(AttributeError):
        Abi.parse("nop").raw = [1]


def test_field_lists_keep_wide_values_exact():
    huge = int("F" * 40, 16)
    assert Abi.parse(f"movi %A0 0x{'F' * 40}").raw == [huge, 0, 0, 0, 1]
    assert Abi.parse("plyi 0 -70000 0 0 0 0 0").raw[1:3] == [-70000 & 0xFF, -70000 >> 8]
    assert Abi.parse(f"gtg {-2 ** 90 - 1}").raw == [0x3D, 0, 1, 0xFFFFFFFF]
    assert Abi.parse(f"pth 1 {2 ** 64 + 2 ** 63 + 5}").raw == [0x80000000, 0, 1, 0x83, 5, 0, 0, 0xC0]
    with pytest.raises(AsmSyntaxError, match=rf"\(field 1 is {huge}\)$"):
        bytes(Abi.parse(f"movi %A0 0x{'F' * 40}"))


WIDE_VALUES_ON_THREADS = """
import sys, threading
from corvane.compiler.assembler import PthAbi
sys.setswitchinterval(1e-6)

class Wide(PthAbi):
    mnemonic = "widethreads"

    def get_real_value(self, value_tag):
        for _ in range(20):  # Python work, so that threads switch inside the field list
            pass
        return 2 ** 70 + int(value_tag)

obj = Wide("1", "2")
expected = obj.raw
seen = []

def work():
    for _ in range(2000):
        seen.append(obj.raw == expected)

threads = [threading.Thread(target=work) for _ in range(4)]
for thread in threads:
    thread.start()
for thread in threads:
    thread.join()
print(len(seen), all(seen))
"""


def test_wide_field_values_on_several_threads():
    # Each thread's field lists keep their own wide values while another
    # thread's field list runs Python code in between.
    import subprocess
    import sys
    run = subprocess.run([sys.executable, "-c", WIDE_VALUES_ON_THREADS], capture_output=True, text=True)
    assert (run.returncode, run.stdout) == (0, "8000 True\n"), run.stderr


class Emptying:
    """A field value or operand that empties the list holding it when read."""

    def __init__(self, holder):
        self.holder = holder

    def __index__(self):
        self.holder.clear()
        return 0

    def __str__(self):
        self.holder.clear()
        return "emptied"


def test_lists_that_change_while_they_are_read():
    class EmptiesRaw(NopAbi):
        mnemonic = "emptiesraw"

        def _raw(self):
            values = [0, 0, 0, 0, 1]
            values[0] = Emptying(values)
            return values

    class EmptiesParams(NopAbi):
        mnemonic = "emptiesparams"

        def _raw(self):
            self.abi_param[1:] = [Emptying(self.abi_param), "b"]
            return self.get_reg_id("%X")

    assert bytes(Abi.parse("emptiesraw")) == bytes.fromhex("0000000000000001")
    with pytest.raises(AsmSyntaxError, match="^in line 3: emptiesparams a, emptied, b \nreg %X"):
        bytes(Abi.parse("emptiesparams a", 3))


def test_word_counts_beyond_one_image_are_named():
    class Oversized(NopAbi):
        mnemonic = "oversized"
        abi_count = 2 ** 20 + 1

    with pytest.raises(AsmSyntaxError, match=r"^in line 3: oversized a abi_count 1048577 exceeds the 1048576 words"):
        bytes(Abi.parse("oversized a", 3))
    Oversized.abi_count = -1  # no letters at all, as "iBBBB" * -1 gives
    with pytest.raises(AsmSyntaxError, match=r" pack expected 0 items for packing \(got 5\)$"):
        bytes(Abi.parse("oversized a", 3))
