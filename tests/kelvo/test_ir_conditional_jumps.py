"""Conditional jumps: texts in both jump modes, costs, target resolution and operand ranges."""
import pytest
np = pytest.importorskip("numpy")

from corvane.kelvo._ir import (IRBase, IRJumpConditional, IRJumpConditionalGt, IRJumpConditionalGte,
                               IRJumpConditionalLt, IRJumpConditionalLte, IRJumpConditionalNeq, IRNop,
                               IRPlaceholder, UnfixIR)

FAMILY = [IRJumpConditional, IRJumpConditionalNeq, IRJumpConditionalLt, IRJumpConditionalGt,
          IRJumpConditionalLte, IRJumpConditionalGte]
SILENT = [IRJumpConditionalLt, IRJumpConditionalLte, IRJumpConditionalGte]
FIELDS = ["idx", "result", "irhead", "jumpaddr", "feedback_chnl", "intra_enable", "placeholder"]


def jump_to(cls, address, *operands, intra=False):
    """A jump whose marker the translator has mapped to `address`."""
    jump = cls(*operands)
    jump.placeholder = IRPlaceholder()
    jump.index_map = {jump.placeholder.tag: address}
    jump.intra_enable = intra
    return jump


@pytest.mark.parametrize("cls,intra,operands,text", [
    (IRJumpConditional, False, (2, 5, 1), "beqi %A2 0x010005 $12"),
    (IRJumpConditional, True, (2, 5, 1), "jeqi 0x00000005 $12"),
    (IRJumpConditionalNeq, False, (2, 5, 1), "bneqi %A2 0x010005 $12"),
    (IRJumpConditionalNeq, True, (2, 5, 1), "bneqi %A2 0x010005 $12"),
    (IRJumpConditionalGt, False, (2, 5, 1), "blti %A2 0x010005 $12"),
    (IRJumpConditionalGt, True, (2, 5, 1), "blti %A2 0x010005 $12"),
    (IRJumpConditional, False, (0, 0, 0), "beqi %A0 0x000000 $12"),
    (IRJumpConditional, True, (0, 0, 0), "jeqi 0x00000000 $12"),
    (IRJumpConditional, False, (15, 0xFFFF, 0xFF), "beqi %A15 0xffffff $12"),
    (IRJumpConditional, False, (3, 0xABC, 0x1D), "beqi %A3 0x1d0abc $12"),
    (IRJumpConditional, True, (3, 0xABC, 0x1D), "jeqi 0x00000ABC $12"),
    (IRJumpConditional, True, (3, 65536, 1), "jeqi 0x00010000 $12"),
    (IRJumpConditional, True, (3, 0xFFFFFFFF, 1), "jeqi 0xFFFFFFFF $12"),
    (IRJumpConditional, True, (3, 7, 256), "jeqi 0x00000007 $12"),  # the channel is not part of "jeqi"
    (IRJumpConditional, False, (3, True, 1), "beqi %A3 0x010001 $12"),
    (IRJumpConditional, False, (3, np.int64(9), np.uint8(2)), "beqi %A3 0x020009 $12"),
    (IRJumpConditionalLt, False, (2, 5, 1), ""),
    (IRJumpConditionalLte, True, (2, 5, 1), ""),
    (IRJumpConditionalGte, False, (2, 5, 1), ""),
])
def test_texts(cls, intra, operands, text):
    jump = jump_to(cls, 12, *operands, intra=intra)
    assert str(jump) == text and len(jump) == len(text) and jump.jumpaddr == 12


@pytest.mark.parametrize("cls", FAMILY, ids=lambda c: c.__name__)
@pytest.mark.parametrize("intra,overhead", [
    (False, 5), (0, 5), (None, 5), ("", 5),
    (True, 4), (1, 4), ("yes", 4), ([0], 4),
])
def test_costs_follow_the_jump_mode(cls, intra, overhead):
    jump = cls(2, 5, 1)
    jump.intra_enable = intra
    assert (jump.overhead, jump.wait_time) == (overhead, 6)
    for name in ("overhead", "wait_time"):
        with pytest.raises(AttributeError):
            setattr(jump, name, 0)


@pytest.mark.parametrize("intra,form", [(True, "jeqi"), (1, "jeqi"), (False, "beqi"), (0, "beqi"), (None, "beqi")])
def test_any_true_value_selects_the_second_mode(intra, form):
    assert str(jump_to(IRJumpConditional, 1, 2, 5, 1, intra=intra)).startswith(form)


def test_mode_change_between_texts(translate):
    jump = IRJumpConditional(2, 5, 1)
    jump.placeholder = IRPlaceholder()
    translate([jump, IRNop(), jump.placeholder, IRNop()])
    assert (str(jump), jump.overhead) == ("beqi %A2 0x010005 $2", 5)
    jump.intra_enable = True
    assert (str(jump), jump.overhead) == ("jeqi 0x00000005 $2", 4)


# ---- Operands the assembler's bit fields cannot hold -------------------------------

REGISTER_COMPARE_FORMS = [(IRJumpConditional, False), (IRJumpConditionalNeq, False), (IRJumpConditionalNeq, True),
                          (IRJumpConditionalGt, False), (IRJumpConditionalGt, True)]


@pytest.mark.parametrize("cls,intra", REGISTER_COMPARE_FORMS)
@pytest.mark.parametrize("operands,named", [
    ((2, 65536, 1), "comparison value 65536 .*0xFFFF"),
    ((2, -1, 1), "comparison value -1 "),
    ((2, 2**80, 1), f"comparison value {2**80} "),
    ((2, 5, 256), "feedback channel 256 .*0xFF"),
    ((2, 5, -1), "feedback channel -1 "),
])
def test_register_compare_operand_out_of_range_is_refused(cls, intra, operands, named):
    jump = jump_to(cls, 12, *operands, intra=intra)
    with pytest.raises(ValueError, match=named):
        str(jump)


@pytest.mark.parametrize("value,channel,outcome", [
    (65536, 1, "jeqi 0x00010000 $12"),
    (0xFFFFFFFF, 1, "jeqi 0xFFFFFFFF $12"),
    (7, 256, "jeqi 0x00000007 $12"),  # "jeqi" writes no channel
    (7, -1, "jeqi 0x00000007 $12"),
    (2**32, 1, "comparison value 4294967296 .*0xFFFFFFFF"),
    (-1, 1, "comparison value -1 "),
    (2**64, 1, f"comparison value {2**64} "),
])
def test_jeqi_value_must_fit_32_bits(value, channel, outcome):
    jump = jump_to(IRJumpConditional, 12, 2, value, channel, intra=True)
    if outcome.startswith("jeqi"):
        assert str(jump) == outcome
        return
    for text_request in (str, repr, len):
        with pytest.raises(ValueError, match=outcome):
            text_request(jump)


@pytest.mark.parametrize("cls", SILENT, ids=lambda c: c.__name__)
def test_silent_comparisons_write_nothing_and_check_nothing(cls):
    jump = jump_to(cls, 12, 2, 65536, 256)
    assert str(jump) == "" and jump.jumpaddr == 12


@pytest.mark.parametrize("operands,error", [
    ((2, 5.0, 1), ValueError), ((2, "5", 1), ValueError), ((2, 5, 1.0), ValueError), ((2, None, 1), TypeError),
])
def test_non_integer_operand_fails_as_hexadecimal_formatting_does(operands, error):
    with pytest.raises(error, match="format"):
        str(jump_to(IRJumpConditional, 12, *operands))


# ---- Target resolution ------------------------------------------------------------

class DerivedMarker(IRPlaceholder):
    pass


@pytest.mark.parametrize("placeholder,table,address", [
    ("unset", {}, 0),
    ("marker", {}, None),
    ("marker", {"M": 7}, 7),
    ("derived", {"M": 8}, 8),
    ("instruction", {"M": 7}, 0),
])
def test_resolution_through_index_map(placeholder, table, address):
    jump = IRJumpConditional(2, 5, 1, jumpaddr=40)
    assert jump.jumpaddr == 40  # until the first text
    if placeholder != "unset":
        jump.placeholder = {"marker": IRPlaceholder, "derived": DerivedMarker, "instruction": IRNop}[placeholder]()
        jump.placeholder.tag = "M"
    jump.index_map = table
    assert str(jump) == f"beqi %A2 0x010005 ${address}" and jump.jumpaddr == address


def test_resolution_after_translation_and_a_second_one(translate):
    jump = IRJumpConditionalNeq(1, 3, 0)
    end = IRPlaceholder()
    jump.placeholder = end
    translate([jump, IRNop(), IRNop(), end, IRNop()])
    assert str(jump) == "bneqi %A1 0x000003 $3"
    translate([IRNop(), jump, end, IRNop()])
    assert str(jump) == "bneqi %A1 0x000003 $2"


@pytest.mark.parametrize("cls", SILENT, ids=lambda c: c.__name__)
def test_silent_comparisons_still_resolve(cls):
    jump = cls(1, 2, 3)
    jump.placeholder = IRPlaceholder()
    jump.index_map = {jump.placeholder.tag: 5}
    jump._check_attr()
    assert jump.jumpaddr == 5


# ---- Construction and structure -----------------------------------------------------

@pytest.mark.parametrize("cls", FAMILY, ids=lambda c: c.__name__)
def test_fields_in_order(cls, kernel):
    jump = cls(2, 5, 1, kernel=kernel, line=9)
    assert list(vars(jump))[5:] == ["ir_sub", "irhead"] + FIELDS[:1] + FIELDS[1:2] + FIELDS[3:]
    assert [getattr(jump, name) for name in FIELDS] == [2, 5, 1, 0, 1, False, 0]
    assert (jump.kernel, jump.line, jump.ir_sub) == (kernel, 0, [])
    named = cls(register_idx=4, judge_result=6, feedback_chnl=2, jumpaddr=9)
    assert (named.idx, named.result, named.feedback_chnl, named.jumpaddr) == (4, 6, 2, 9)


@pytest.mark.parametrize("cls", FAMILY[1:], ids=lambda c: c.__name__)
def test_comparisons_define_only_their_text(cls):
    assert cls.__bases__ == (IRJumpConditional,)
    assert cls.__mro__[1:4] == (IRJumpConditional, UnfixIR, IRBase)
    assert {name for name in vars(cls) if not name.startswith("__")} == {"_pack_cmd", "_abc_impl"}
    assert isinstance(cls(1, 2, 3), UnfixIR)


@pytest.mark.parametrize("call", [
    lambda: IRJumpConditional(1, 2),
    lambda: IRJumpConditional(1, 2, 3, 4, 5),
    lambda: IRJumpConditionalNeq(1, judge_result=2),
    lambda: IRJumpConditional(1, 2, 3, register_idx=1),
])
def test_argument_errors(call):
    with pytest.raises(TypeError):
        call()
