"""Operand binding and the four resolvers of every instruction object."""
import pytest

from corvane.compiler.assembler import Abi, AsmSyntaxError, BaseAbi, MoviAbi


@pytest.fixture
def nop():
    return Abi.parse("nop", 7)


def error(call, *args):
    with pytest.raises(AsmSyntaxError) as caught:
        call(*args)
    return str(caught.value)


def test_asm_syntax_error_is_a_syntax_error():
    assert issubclass(AsmSyntaxError, SyntaxError)
    assert AsmSyntaxError.__module__ == "corvane.compiler.assembler"


def test_fields_set_by_the_constructor_in_order():
    obj = MoviAbi("%a0", "5", "extra", line_num=4)
    assert list(vars(obj)) == ["reg_symbol", "event_symbol", "abi_param", "line_num", "target", "src"]
    assert (obj.abi_param, obj.line_num, obj.target, obj.src) == (["%a0", "5", "extra"], 4, "%A0", "5")
    assert MoviAbi("%A0", "5").line_num == -1


def test_register_and_event_tables():
    obj = Abi.parse("nop")
    assert len(obj.reg_symbol) == 24 and len(obj.event_symbol) == 19
    assert obj.reg_symbol["%A0"] == 0 and obj.reg_symbol["%WA"] == 15 and obj.reg_symbol["%A15"] == 23
    assert obj.event_symbol["!EVTG"] == 4 and obj.event_symbol["!E15"] == 32768
    assert obj.reg_symbol is Abi.parse("stop").reg_symbol  # one constant copy serves every object


@pytest.mark.parametrize("name,number", [
    ("%A0", 0), ("%A7", 7), ("%S0", 8), ("%PCD", 9), ("%PDL", 10), ("%PAL", 11), ("%WS", 12), ("%WL", 13),
    ("%WP", 14), ("%WA", 15), ("%A8", 16), ("%A12", 20), ("%A15", 23),
])
def test_register_names(nop, name, number):
    assert nop.get_reg_id(name) == number


@pytest.mark.parametrize("text", ["%a0", "%A16", "A0", "", "%A0 ", "%A01", "%S1", "%W", "%WAX", "%"])
def test_unknown_registers(nop, text):
    assert error(nop.get_reg_id, text) == f"in line 7: nop  \nreg {text} con`t be found"


def reference_value(text):
    """The numeric forms as Python's int() reads them after the prefix test."""
    base = 2 if text.startswith("0b") else 16 if text.startswith("0x") else 8 if text.startswith("0o") else 10
    return int(text, base)


@pytest.mark.parametrize("text", [
    "-5", "+5", "007", "1_000", "0x1F", "0x1f", "0b101", "0o17", "0x_FF", " 12", "12\t", "0x10 ", "0",
    "4294967296", "-9223372036854775808", "18446744073709551615", "0x" + "F" * 40, "9" * 60, "-" + "7" * 45,
    "٣٤", "0b" + "1" * 200, "0_0", "00",
])
def test_value_forms_agree_with_int(nop, text):
    assert nop.get_real_value(text) == reference_value(text)


@pytest.mark.parametrize("text", [
    "0X1F", "-0x10", "0x", "0b102", "1.5", "5_", "&5", "%A0", "", "+", "0b", "1__0", "_1", "0x__1", " 0x1F",
    "0o8", "1e3", "0x-5", "5\x00", "\x1c5", "1" * 5000, "\t0x10",
])
def test_value_format_errors(nop, text):
    with pytest.raises(ValueError):
        reference_value(text)
    assert error(nop.get_real_value, text) == f"in line 7: nop  \nreg {text} con`t be format"


@pytest.mark.parametrize("text,value", [("!E0|!E3", 9), ("!E15", 32768), ("!DRED|!E0", 1), ("!E1|!PLED|!EVTG", 6)])
def test_event_expressions(nop, text, value):
    assert nop.get_real_value(text) == value
    assert nop.get_event_id(text) == value


@pytest.mark.parametrize("text,piece", [
    ("!E16", "!E16"), ("!e0", "!e0"), ("!", "!"), ("!E0|E1", "E1"), ("!E0|", ""), ("!E0||!E1", ""),
])
def test_event_errors_name_the_first_bad_piece(nop, text, piece):
    assert error(nop.get_event_id, text) == f"in line 7: nop  \nevent {piece} con`t be found"
    assert error(nop.get_real_value, text) == f"in line 7: nop  \nevent {piece} con`t be found"


def test_event_pieces_need_their_mark(nop):
    assert error(nop.get_event_id, "E0|!E1") == "in line 7: nop  \nevent E0 con`t be found"


def test_event_expressions_ignore_blanks(nop):
    assert nop.get_event_id(" !E0 | !E2 ") == 5


@pytest.mark.parametrize("text,value", [("&16", 16), ("&0x10", 16), ("&-3", -3), ("&0b11", 3)])
def test_cache_addresses(nop, text, value):
    assert nop.get_cache_addr(text) == value


@pytest.mark.parametrize("text,quoted", [("12", "12"), ("&abc", "abc"), ("&", ""), ("&!E0", "!E0")])
def test_cache_address_errors(nop, text, quoted):
    assert error(nop.get_cache_addr, text) == f"in line 7: nop  \ncache addr {quoted} con`t be format"


def test_operand_count_error_names_the_expected_operands():
    with pytest.raises(AsmSyntaxError) as caught:
        Abi.compile("nop\nnop\nnop\nnop\nmovi %A0")
    assert str(caught.value) == "in line 7: movi %A0 \nmovi [target], [src]"
    with pytest.raises(AsmSyntaxError) as caught:
        Abi.compile("nop\nnop\nnop\nnop\nMOVI %A0")
    assert str(caught.value) == "in line 7: movi %A0 \nmovi [target], [src]"
    with pytest.raises(AsmSyntaxError) as caught:
        Abi.parse("movi", 3)
    assert str(caught.value) == "in line 3: movi  \nmovi [target], [src]"


def test_operand_count_is_reported_in_the_first_pass():
    with pytest.raises(AsmSyntaxError, match="movi \\[target\\], \\[src\\]"):
        Abi.compile("movi %X 1\nmovi %A0")


def test_operands_bind_by_keyword_too():
    assert MoviAbi("%A1", src="0x10").src == "0x10"
    with pytest.raises(AsmSyntaxError, match=r"^in line -1: movi %A1, 2 \nmovi \[target\], \[src\]$"):
        MoviAbi("%A1", "2", src="3")


def test_register_error_lists_every_operand():
    program = "\n".join(["nop"] * 9) + "\nadd %A1, %A2, %Q3"
    with pytest.raises(AsmSyntaxError) as caught:
        Abi.compile(program)
    assert str(caught.value) == "in line 12: add %A1, %A2, %Q3 \nreg %Q3 con`t be found"


def test_object_without_line_number_reports_minus_one():
    with pytest.raises(AsmSyntaxError, match=r"^in line -1: movi %X, 1 \nreg %X con`t be found$"):
        bytes(MoviAbi("%X", "1"))


def test_python_hook_binding_failure_names_its_operands():
    class Pair(BaseAbi):
        mnemonic = "pairop"

        def _init(self, first, second, *args, **kwargs):
            self.first, self.second = first, second

    with pytest.raises(AsmSyntaxError) as caught:
        Abi.compile("pairop 1")
    assert str(caught.value) == "in line 3: pairop 1 \npairop [first], [second]"

    class Failing(BaseAbi):
        mnemonic = "failop"

        def _init(self, *args, **kwargs):
            raise TypeError("inside the hook")

    with pytest.raises(TypeError, match="inside the hook"):
        Abi.compile("failop")


def test_resolver_overrides_reach_the_library_field_lists():
    class Renamed(MoviAbi):
        mnemonic = "movr"

        def get_reg_id(self, reg_tag):
            return {"%X": 5}.get(reg_tag) if reg_tag == "%X" else super().get_reg_id(reg_tag)

    assert bytes(Abi.parse("movr %x 1")) == bytes.fromhex("0100000005000001")
