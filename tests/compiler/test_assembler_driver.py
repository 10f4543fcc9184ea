"""The driver: line syntax, header, word counting, the label table."""
import threading

import pytest

from asm_programs import HEADER, hexes, program_bytes
from corvane.compiler.assembler import Abi, AsmSyntaxError, BaseAbi, CommentFlag, NopAbi, SectionFlag

WORKED = ".start\nnop\nj .End\n# wait\nnop\n.END\njali $4"


def message(program):
    with pytest.raises(AsmSyntaxError) as caught:
        Abi.compile(program)
    return str(caught.value)


def test_worked_program_positions_labels_and_words():
    code = Abi.compile(WORKED)
    assert len(code) == 72
    assert dict(Abi.jump_symbol) == {"$0": 0, ".start": 3, "$1": 1, "$4": 4, "$5": 5, ".end": 8}
    assert list(Abi.jump_symbol) == ["$0", ".start", "$1", "$4", "$5", ".end"]
    words = [code[8 * k: 8 * k + 8] for k in range(9)]
    assert words[3] == bytes(8)                                  # nop
    assert words[4] == bytes.fromhex("0000000008000020")         # j .End -> 8
    assert words[5] == words[6] == bytes(8)
    assert words[7] == bytes(8)                                  # nop
    assert words[8] == bytes.fromhex("0000000007000020")         # jali $4 -> 7


def test_worked_program_start_target_and_inner_position():
    assert program_bytes(WORKED + "\njali .start")[-8:] == bytes.fromhex("0000000003000020")
    assert message(WORKED.replace("jali $4", "jali $2")) == "in line 9: jali $2 \nabi addr $2 con`t be format"


def test_add_header():
    assert Abi.add_header("nop") == "caps 1 %PCD\ncaps 2 %PDL\ncaps 4 %PAL\nnop"
    assert Abi.add_header("") == "caps 1 %PCD\ncaps 2 %PDL\ncaps 4 %PAL\n"
    assert BaseAbi.add_header("x") == Abi.add_header("x")


@pytest.mark.parametrize("program", ["", "\n\n", "   \n , ,\n# comment\n#\n ,# x"])
def test_programs_without_instructions_give_the_header(program):
    assert Abi.compile(program) == HEADER
    assert dict(Abi.jump_symbol) == {}


def test_carriage_returns_are_removed_everywhere():
    assert Abi.compile("nop\r\nstop\r\n") == Abi.compile("nop\nstop\n")
    assert message("nop\rnop") == "in line 3: nopnop \nnopnop con`t be found"


@pytest.mark.parametrize("line", ["mov %A1,%A2", "mov %A1 %A2", "  mov %A1 , %A2  ", ",mov,,%A1,,%A2,"])
def test_blanks_and_commas_separate_tokens(line):
    assert program_bytes(line) == program_bytes("mov %A1 %A2")


def test_a_tab_is_part_of_a_token():
    assert message("mov\t%A1 %A2").startswith("in line 3: mov\t%A1 %A2 \nmov\t%A1 con`t be found")


@pytest.mark.parametrize("mnemonic", ["NOP", "Nop", "nOp"])
def test_mnemonics_in_any_case(mnemonic):
    assert program_bytes(mnemonic) == bytes(8)


def test_unknown_mnemonic_message_keeps_the_raw_line():
    assert message("FOO 1,2") == "in line 3: FOO 1,2 \nFOO con`t be found"
    assert message("nop\n\nbogus") == "in line 5: bogus \nbogus con`t be found"


def test_parse_without_line_number_reports_line_0():
    with pytest.raises(AsmSyntaxError) as caught:
        Abi.parse("bogus")
    assert str(caught.value) == "in line 0: bogus \nbogus con`t be found"


def test_labels_in_any_case_and_later_definitions_win():
    code = program_bytes("jali .LOOP\n.Loop\nnop\n.loop\nstop")
    assert code[:8] == bytes.fromhex("0000000005000020")
    assert Abi.jump_symbol[".loop"] == 5


def test_labels_before_comments_and_after_the_end():
    code = program_bytes(".a\n.b\n# note\n\nnop\njali .a\njali .b\njali .c\n.c")
    assert code[8:] == bytes.fromhex("0000000003000020" "0000000003000020" "0000000007000020")


def test_label_line_ignores_further_tokens():
    assert program_bytes(".a nop\njali .a") == bytes.fromhex("0000000003000020")


def test_trailing_comment_is_surplus_operands_and_shows_in_messages():
    assert program_bytes("nop # x") == bytes(8)
    assert message("nop\nnop\nnop\nnop\njali $40 # seq idx tag 4") == (
        "in line 7: jali $40, #, seq, idx, tag, 4 \nabi addr $40 con`t be format")


@pytest.mark.parametrize("target", ["$-1", "$03", "$1", "$4", "5", "loop", ".nowhere", "$", "$+0"])
def test_unresolvable_jump_targets(target):
    assert message(f"j $0\njali {target}") == f"in line 4: jali {target} \nabi addr {target} con`t be format"


def test_position_zero_and_the_position_after_a_label():
    assert program_bytes("jali $0") == bytes.fromhex("0000000003000020")
    assert program_bytes(".x\njali $0") == bytes.fromhex("0000000003000020")


def test_registry_keys_of_the_marker_classes_act_as_mnemonics():
    assert program_bytes("NONE 1 2\nCommentFlag whatever\nsectionflag .X\njali $0\njali .x") == (
        bytes.fromhex("0000000003000020" "0000000003000020"))
    assert dict(Abi.jump_symbol) == {"$0": 0, ".x": 3, "$1": 1}


def test_parse_builds_line_objects():
    assert type(Abi.parse("")) is CommentFlag
    assert type(Abi.parse("# x")) is CommentFlag
    label = Abi.parse(".Here nop", 5)
    assert type(label) is SectionFlag and (label.flag, label.idx, label.line_num) == (".Here", -1, -1)
    add = Abi.parse("ADD %A1,%A2 %A3 # c", 7)
    assert vars(add) == {
        "reg_symbol": add.reg_symbol, "event_symbol": add.event_symbol,
        "abi_param": ["%A1", "%A2", "%A3", "#", "c"], "line_num": 7,
        "target": "%A1", "src_a": "%A2", "src_b": "%A3"}


def test_parse_keeps_carriage_returns_in_tokens():
    assert Abi.parse("movi %A0 5\r").src == "5\r"


# ---- the label table between compiles (ruling: emptied by every compile) ----

def test_each_compile_starts_with_an_empty_label_table():
    Abi.compile(".first\nnop")
    assert ".first" in Abi.jump_symbol
    Abi.compile("nop")
    assert dict(Abi.jump_symbol) == {"$0": 0}
    assert message("jali .first") == "in line 3: jali .first \nabi addr .first con`t be format"


def test_a_failed_parse_keeps_the_entries_written_before_it():
    message(".a\nnop\nbogus\n.b")
    assert dict(Abi.jump_symbol) == {"$0": 0, ".a": 3}


def test_a_failed_pack_keeps_every_entry_of_the_program():
    message(".a\nmovi %X 1\n.b")
    assert dict(Abi.jump_symbol) == {"$0": 0, ".a": 3, "$1": 1, ".b": 4}


def test_jump_symbol_is_a_read_only_view():
    Abi.compile(".a")
    with pytest.raises(TypeError):
        Abi.jump_symbol[".b"] = 1
    assert BaseAbi.jump_symbol == Abi.jump_symbol


# ---- label-name rulings -------------------------------------------------------

def test_sectionflag_without_operand_is_an_operand_count_error():
    assert message("nop\nsectionflag") == "in line 4: sectionflag  \nsectionflag [flag]"
    assert message("SectionFlag") == "in line 3: sectionflag  \nsectionflag [flag]"


def test_label_names_beginning_with_a_dollar_are_refused():
    assert message("nop\nsectionflag $0\njali $0") == "in line 4: sectionflag $0 \nsectionflag [flag]"


# ---- registration --------------------------------------------------------------

def test_a_class_defined_in_python_registers_under_its_own_mnemonic():
    class TwoWordNop(BaseAbi):
        mnemonic = "Twonop"
        abi_count = 2

        def _raw(self):
            return [0, 0, 0, 0, 1] * 2

    assert Abi.abi_map["twonop"] is TwoWordNop
    assert program_bytes("twonop\njali $2") == bytes.fromhex("0000000000000001" * 2 + "0000000005000020")


def test_duplicate_mnemonic_is_refused_and_the_first_class_keeps_it():
    from corvane.compiler.assembler import AddAbi
    with pytest.raises(RuntimeError, match="^重复定义的abi: add$"):
        class Again(BaseAbi):
            mnemonic = "ADD"
    assert Abi.abi_map["add"] is AddAbi


def test_a_subclass_without_mnemonic_registers_under_its_class_name():
    from corvane.compiler.assembler import AddAbi

    class MyAddition(AddAbi):
        op_id = 0x77

    assert Abi.abi_map["myaddition"] is MyAddition
    assert MyAddition.mnemonic == "add"
    assert program_bytes("myaddition %A1 %A2 %A3") == bytes.fromhex("0000000001AA2377")
    with pytest.raises(AsmSyntaxError, match=r"^in line 3: add %A1, %A2, %Q3 \nreg %Q3 con`t be found$"):
        Abi.compile("MyAddition %A1 %A2 %Q3")


def test_python_overrides_are_honoured_in_compile():
    from corvane.compiler.assembler import MoviAbi

    class Doubling(MoviAbi):
        mnemonic = "movi2"

        def get_real_value(self, value_tag):
            return 2 * super().get_real_value(value_tag)

    assert program_bytes("movi2 %A3 -2") == bytes.fromhex("FCFFFFFF03000001")


def test_reassigning_a_library_class_attribute_takes_effect():
    from corvane.compiler.assembler import MulAbi
    assert program_bytes("mul %A1 %A2 %A3")[-1] == 0x0B
    MulAbi.op_id = 0x6B
    try:
        assert program_bytes("mul %A1 %A2 %A3")[-1] == 0x6B
    finally:
        MulAbi.op_id = 0x0B
    assert program_bytes("mul %A1 %A2 %A3")[-1] == 0x0B


def test_python_objects_and_native_lines_fail_in_line_order():
    class Late(BaseAbi):
        mnemonic = "late"
        abi_count = 1

        def _raw(self):
            raise ValueError("packed")

    with pytest.raises(ValueError, match="packed"):
        Abi.compile("late\nmovi %X 1")
    with pytest.raises(AsmSyntaxError, match="reg %X"):
        Abi.compile("movi %X 1\nlate")


def test_compiles_must_not_overlap():
    class Reentrant(BaseAbi):
        mnemonic = "reenter"

        def _init(self, *args, **kwargs):
            Abi.compile("nop")

    with pytest.raises(RuntimeError, match="already running"):
        Abi.compile("reenter")
    assert Abi.compile("nop") == HEADER + bytes(8)


def test_compiles_on_several_threads_serialised_by_the_caller():
    lock = threading.Lock()
    results = []

    def work():
        for _ in range(50):
            with lock:
                results.append(Abi.compile(WORKED))

    threads = [threading.Thread(target=work) for _ in range(4)]
    for thread in threads:
        thread.start()
    for thread in threads:
        thread.join()
    assert len(set(results)) == 1 and len(results) == 200


def test_text_that_is_not_str_is_refused():
    with pytest.raises(TypeError):
        Abi.compile(b"nop")


def test_non_ascii_and_surrogates_pass_through_messages():
    assert message("nöp") == "in line 3: nöp \nnöp con`t be found"
    assert message("x\ud800") == "in line 3: x\ud800 \nx\ud800 con`t be found"
    assert hexes(program_bytes(".Ünïcode\njali .üNÏCODE")) == "00 00 00 00 03 00 00 20"


def test_word_counts_of_python_classes_cost_no_memory_per_word():
    class Claims(BaseAbi):
        mnemonic = "claimswords"
        abi_count = 2 ** 36

        def __bytes__(self):
            return bytes(8 * min(self.abi_count, 10 ** 6))

    # the count is refused for the bytes that do not fill it, not by
    # allocating its words
    with pytest.raises(TypeError, match=f"^claimswords: an instruction of {2 ** 36} words must pack into"):
        Abi.compile("claimswords\nstop")
    assert dict(Abi.jump_symbol) == {"$0": 0, f"${2 ** 36}": 2 ** 36}
    Claims.abi_count = 10 ** 6
    code = Abi.compile("claimswords\nnop\nstop\ncsei 1 $1000001\ncsei 1 $1000000\ncsei 1 $0")
    assert len(code) == 8 * (3 + 10 ** 6 + 5)
    assert code[-24:] == bytes.fromhex("44420F0001000028" "43420F0001000028" "0300000001000028")
    with pytest.raises(AsmSyntaxError, match=r"abi addr \$2 con`t be format"):
        Abi.compile("claimswords\nnop\ncsei 1 $2")


class Miscounted(BaseAbi):
    mnemonic = "miscounted"


class ShortWord(NopAbi):
    mnemonic = "shortword"
    bytes_fmt = "iBB"

    def _raw(self):
        return [0, 0, 0x7F]


class SpareBytes(NopAbi):
    mnemonic = "sparebytes"
    abi_count = 2

    def __bytes__(self):
        return bytes(8 * 3)


class NoBytes(NopAbi):
    mnemonic = "nobytes"

    def __bytes__(self):
        return b""


# An image that does not fill the words its class claims would shift every
# later word off the address its line comment and the jumps count for it.
@pytest.mark.parametrize("program,mnemonic,words,size", [
    ("nop\nshortword\nstop", "shortword", "1 word", 6),
    ("sparebytes\njali $0", "sparebytes", "2 words", 24),
    ("nobytes", "nobytes", "1 word", 0),
])
def test_python_classes_whose_bytes_are_not_eight_a_word_are_refused(program, mnemonic, words, size):
    expected = int(words.split()[0]) * 8
    with pytest.raises(TypeError, match=f"^{mnemonic}: an instruction of {words} must pack into {expected} bytes, "
                                        f"eight for each word, not {size}$"):
        Abi.compile(program)


@pytest.mark.parametrize("count,error", [(-1, ValueError), (2 ** 64, ValueError), (1.0, TypeError), ("1", TypeError)])
def test_word_counts_that_are_no_count_are_refused(count, error, monkeypatch):
    monkeypatch.setattr(Miscounted, "abi_count", count)
    with pytest.raises(error, match="^abi_count must be a word count"):
        Abi.compile("miscounted\nnop")


def test_label_lines_of_another_section_tag_are_refused_a_dollar_name(monkeypatch):
    monkeypatch.setattr(Abi, "section_tag", "$")
    assert message("nop\n$0\njali $0") == "in line 4: sectionflag $0 \nsectionflag [flag]"
