"""Pulse counters: start and stop masks, counter reads, selection; fixed costs."""
import pytest

from corvane.kelvo import _ir
from corvane.kelvo._ir import (IRClrPulse, IRCrCheck, IRCtrd, IRCtrd8ch, IRCtrdprotocol, IRRdPulseCnt,
                               IRRdRiEdge, IRSlcPulseCntChnl, IRStartCount, IRStopCount, OverlapIR,
                               ReconstitutionIR)

BASE_FIELDS = ["tag", "real_wait_time", "line", "kernel", "index_map"]
ALL_NAMES = list(_ir.COUNT_MAP.DIR)


class Kernel:
    def __init__(self, **compile_params):
        self.compile_params = compile_params
        self.instr_target_map = {}


# class, base, fields, whether it defines its own __str__ and _check_attr
CATALOGUE = [
    (IRStartCount, OverlapIR, ["idx_list", "count_map"], True),
    (IRStopCount, OverlapIR, ["idx_list", "count_map"], True),
    (IRCtrd, OverlapIR, ["reg"], True),
    (IRCtrdprotocol, OverlapIR, ["idx"], False),
    (IRCrCheck, OverlapIR, ["idx"], False),
    (IRCtrd8ch, OverlapIR, ["idx"], False),
    (IRClrPulse, OverlapIR, [], False),
    (IRRdRiEdge, ReconstitutionIR, [], False),
    (IRRdPulseCnt, ReconstitutionIR, [], False),
    (IRSlcPulseCntChnl, ReconstitutionIR, ["chnl", "count_map"], False),
]


def make(cls, operand="T_1", **kwargs):
    return cls(**kwargs) if cls in (IRClrPulse, IRRdRiEdge, IRRdPulseCnt) else cls(operand, **kwargs)


@pytest.mark.parametrize("cls,base,fields,own_text", CATALOGUE, ids=lambda c: getattr(c, "__name__", ""))
def test_catalogue(cls, base, fields, own_text):
    assert cls.__bases__ == (base,)
    assert list(vars(make(cls, 3))) == BASE_FIELDS + fields
    assert ("__str__" in vars(cls), "_check_attr" in vars(cls)) == (own_text, own_text)


@pytest.mark.parametrize("cls", [row[0] for row in CATALOGUE], ids=lambda c: c.__name__)
@pytest.mark.parametrize("kernel", [None, Kernel()], ids=["no kernel", "kernel"])
def test_fixed_costs_and_text_without_compile_parameters(cls, kernel):
    ir = make(cls, kernel=kernel)
    assert (ir.overhead, ir.wait_time) == (1, 3)
    assert ir.kernel is kernel
    assert str(ir) == ir._pack_cmd() != ""
    with pytest.raises(AttributeError):
        ir.wait_time = 0


@pytest.mark.parametrize("ir,text", [
    (IRStartCount("CH_8_8"), "cten 0x800"),
    (IRStartCount(["ALICE_P", "CH_4_1", "T_1"]), "cten 0x01"),
    (IRStartCount(["BOB_Z", "CH_8_1"]), "cten 0x18"),
    (IRStartCount(["ALICE_Z", "BOB_P"]), "cten 0x06"),
    (IRStartCount("CH_8_5"), "cten 0x100"),
    (IRStopCount(["CH_8_1", "CH_8_2", "CH_8_3", "CH_8_4"]), "ctdis 0xf0"),
    (IRStopCount(ALL_NAMES), "ctdis 0xfff"),
    (IRStopCount([]), "ctdis 0x00"),
    (IRStartCount("not in the table"), "cten 0x01"),
    (IRStartCount([7]), "cten 0x01"),         # numbers are no names: counter 0
    (IRStartCount(("T_2", "T_3")), "cten 0x01"),  # a tuple is one operand, not a list
    (IRCtrd(5), "ctrd %A5 0"),
    (IRCtrdprotocol(5), "ctrd %A5 1"),
    (IRCrCheck(5), "ctrd %A5 2"),
    (IRCtrd8ch(12), "ctrd %A12 3"),
    (IRCtrd(-1), "ctrd %A-1 0"),
    (IRCtrd(2 ** 70), f"ctrd %A{2 ** 70} 0"),
    (IRSlcPulseCntChnl("CH_8_8"), "slcpulsecntchnl 11"),
    (IRSlcPulseCntChnl("T_5"), "slcpulsecntchnl 4"),
    (IRSlcPulseCntChnl("not in the table"), "slcpulsecntchnl 0"),
    (IRClrPulse(), "clrpulse"),
    (IRRdRiEdge(), "rdriedge"),
    (IRRdPulseCnt(), "rdpulsecnt"),
])
def test_texts(ir, text):
    assert str(ir) == text


def test_counter_table():
    assert _ir.COUNT_MAP.DIR == {
        "ALICE_P": 0, "ALICE_Z": 1, "BOB_P": 2, "BOB_Z": 3,
        "CH_4_1": 0, "CH_4_2": 1, "CH_4_3": 2, "CH_4_4": 3,
        "CH_8_1": 4, "CH_8_2": 5, "CH_8_3": 6, "CH_8_4": 7, "CH_8_5": 8, "CH_8_6": 9, "CH_8_7": 10, "CH_8_8": 11,
        "T_1": 0, "T_2": 1, "T_3": 2, "T_4": 3, "T_5": 4, "T_6": 5, "T_7": 6, "T_8": 7,
    }
    assert IRStartCount("T_1").count_map is _ir.COUNT_MAP.DIR


def test_a_list_operand_is_kept_and_its_changes_show():
    names = ["T_1"]
    ir = IRStartCount(names)
    assert ir.idx_list is names
    names.append("CH_8_8")
    assert str(ir) == "cten 0x801"
    single = IRStopCount("T_2")
    assert single.idx_list == ["T_2"]


@pytest.mark.parametrize("cls,keyword,field", [
    (IRStartCount, "count_member", "idx_list"),
    (IRStopCount, "count_member", "idx_list"),
    (IRCtrd, "reg_nember", "reg"),
    (IRCtrdprotocol, "register_idx", "idx"),
    (IRCrCheck, "register_idx", "idx"),
    (IRCtrd8ch, "register_idx", "idx"),
    (IRSlcPulseCntChnl, "chnl", "chnl"),
])
def test_operand_keywords(cls, keyword, field):
    kernel = Kernel()
    ir = cls(**{keyword: ["T_3"]}, kernel=kernel, other=1)
    assert getattr(ir, field) == ["T_3"] and ir.kernel is kernel and not hasattr(ir, "other")
    with pytest.raises(TypeError, match=f"missing 1 required positional argument: '{keyword}'"):
        cls()


@pytest.mark.parametrize("cls", [IRClrPulse, IRRdRiEdge, IRRdPulseCnt])
def test_operand_free_classes_refuse_positionals(cls):
    with pytest.raises(TypeError):
        cls(1)


def test_unhashable_counter_name_fails_the_lookup():
    with pytest.raises(TypeError, match="unhashable"):
        str(IRStartCount([["T_1"]]))
    with pytest.raises(TypeError, match="unhashable"):
        str(IRSlcPulseCntChnl([]))
