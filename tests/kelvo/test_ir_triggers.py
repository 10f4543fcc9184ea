"""Trigger configuration (gtsi), generation (gtg) and source selection (slctrigsrc)."""
import pytest

from corvane.kelvo import _ir
from corvane.kelvo._ir import (HalfPreIR, IRBase, IRSlcTrigSrc, IRTrigger, IRTriggerConfigure, OverlapIR,
                               ReconstitutionIR, SimulationIR)

BASE_FIELDS = ["tag", "real_wait_time", "line", "kernel", "index_map"]

# Every trigger channel the mask can select: S2..S9, S11..S18, FS1..FS17.
SELECTABLE = ([f"S{k}" for k in range(2, 10)] + [f"S{k}" for k in range(11, 19)] +
              [f"FS{k}" for k in range(1, 18)])


class Kernel:
    """What an IR instruction reads of its kernel."""

    def __init__(self, **compile_params):
        self.compile_params = compile_params
        self.instr_target_map = {}


def configure(ch, offset=0, trigger_width=1e-8, shots=3, period=1e-6, kernel=None, **kwargs):
    if kernel is None:
        kernel = Kernel(base_clock=4e-9)
    return IRTriggerConfigure(offset, trigger_width, shots, period, ch, kernel=kernel, **kwargs)


@pytest.mark.parametrize("cls,sequence", [
    (IRTriggerConfigure, [HalfPreIR, OverlapIR, SimulationIR, IRBase]),
    (IRTrigger, [HalfPreIR, OverlapIR, SimulationIR, IRBase]),
    (IRSlcTrigSrc, [ReconstitutionIR, IRBase]),
], ids=lambda c: getattr(c, "__name__", ""))
def test_resolution_order(cls, sequence):
    assert list(cls.__mro__[1:len(sequence) + 1]) == sequence


def test_configure_fields():
    channels = ["S2"]
    ir = IRTriggerConfigure(1e-8, 2e-8, 4, 1e-6, channels)
    assert list(vars(ir)) == BASE_FIELDS + ["sim_ir_type", "DIR", "offset", "trigger_width", "shots", "period",
                                            "chs", "_wait_time"]
    assert ir.DIR is _ir.K12MAPPING and ir.chs is channels
    assert (ir.offset, ir.trigger_width, ir.shots, ir.period) == (1e-8, 2e-8, 4, 1e-6)
    assert ir.sim_ir_type == SimulationIR.SimIRType.NORMAL and ir.WAIT_TIME == 3
    same = IRTriggerConfigure(ch=channels, period=1e-6, shots=4, trigger_width=2e-8, offset=1e-8)
    assert (same.offset, same.trigger_width, same.chs) == (1e-8, 2e-8, channels)


def test_trigger_fields():
    ir = IRTrigger("S2", "FS1", kernel=None, unknown=1)
    assert list(vars(ir)) == BASE_FIELDS + ["sim_ir_type", "args", "DIR", "_wait_time"]
    assert ir.args == ("S2", "FS1") and ir.DIR is _ir.K12MAPPING
    assert IRTrigger().args == ()


@pytest.mark.parametrize("cls,fresh", [(IRTriggerConfigure, 2), (IRTrigger, 4)])
def test_settable_wait_time(cls, fresh):
    ir = configure(["S2"]) if cls is IRTriggerConfigure else IRTrigger("S2")
    assert (ir.wait_time, ir.overhead, ir.duration) == (fresh, 1, 0)
    ir.wait_time = 6
    assert ir.wait_time == 6
    ir.wait_time = "as it comes"
    assert ir._wait_time == "as it comes"
    with pytest.raises(AttributeError):
        ir.overhead = 2


# The mask: channel number n is bit n - 1, nine upper-case hex digits.
@pytest.mark.parametrize("names,mask", [
    ([], "000000000"),
    (["S2"], "000000001"),
    (["S2", "M1"], "000000001"),
    (["S2", "S2"], "000000001"),
    (["S9"], "000000080"),
    (["M8", "S11"], "000000180"),
    (["S18", "FS1"], "000018000"),
    (["FS16"], "080000000"),
    (["FS17"], "100000000"),
    (SELECTABLE, "1FFFFFFFF"),
])
def test_trigger_masks(names, mask):
    assert str(IRTrigger(*names)) == f"gtg 0x{mask}"
    assert str(configure(list(names))).startswith(f"gtsi 0x{mask},")


# gtsi: mask, shots (int()), then period, offset and width in whole cycles,
# truncated toward zero: 1 us at 4 ns is 249.99999999999997 cycles, so 249.
@pytest.mark.parametrize("params,fields,text", [
    ({"base_clock": 4e-9}, dict(ch=["S2", "FS17"], shots=2.9, period=1e-6, offset=0, trigger_width=1e-8),
     "gtsi 0x100000001,2,249,0,2"),
    ({"base_clock": 4e-9}, dict(ch=[], shots=1, period=3e-7, offset=-1e-8, trigger_width=4e-9),
     "gtsi 0x000000000,1,74,-2,1"),
    ({}, dict(ch=["S9"], shots=5, period=1e-6, offset=6.4e-8, trigger_width=1e-8),      # 32 ns fall-back
     "gtsi 0x000000080,5,31,2,0"),
    ({"base_clock": 3.2e-8}, dict(ch=["S3"], shots=True, period=2.56e-7, offset=0, trigger_width=0),
     "gtsi 0x000000002,1,8,0,0"),
])
def test_gtsi_texts(params, fields, text):
    ir = configure(kernel=Kernel(**params), **fields)
    assert str(ir) == text and ir._pack_cmd() == text


def test_gtsi_follows_the_clock_and_fields():
    kernel = Kernel(base_clock=4e-9)
    ir = configure(["S2"], period=1e-6, kernel=kernel)
    kernel.compile_params["base_clock"] = 8e-9
    ir.chs.append("S3")
    assert str(ir) == "gtsi 0x000000003,3,124,0,1"


def test_gtg_and_slctrigsrc_need_no_kernel_but_gtsi_does():
    assert str(IRTrigger("S2")) == "gtg 0x000000001"
    assert str(IRSlcTrigSrc(["T_2"], 0)) == "slctrigsrc 2 0"
    ir = IRTriggerConfigure(0, 0, "no int", 0, ("not", "a list"))
    with pytest.raises(AttributeError, match="no kernel"):
        str(ir)  # before anything else is looked at


def bare_type_error(excinfo):
    return excinfo.type is TypeError and excinfo.value.args == ()


def test_gtsi_channels_must_be_a_list():
    with pytest.raises(TypeError) as excinfo:
        str(configure(("S2",)))
    assert bare_type_error(excinfo)


def test_gtg_names_must_be_text():
    with pytest.raises(TypeError) as excinfo:
        str(IRTrigger("S2", 1))  # 1 is a valid channel number, yet no name
    assert bare_type_error(excinfo)


@pytest.mark.parametrize("name", ["S1", "S10", "FS19", "M9", "s2", "", 1])
def test_unknown_channel_is_a_value_error(name):
    if isinstance(name, str):
        with pytest.raises(ValueError, match="unknown trigger channel"):
            str(IRTrigger("S2", name))
    with pytest.raises(ValueError, match="unknown trigger channel"):
        str(configure(["S2", name]))


def test_channel_past_the_mask_is_refused_not_dropped():
    # FS18 is number 34: bit 33 lies outside the 33 bits gtsi and gtg carry.
    with pytest.raises(ValueError, match="FS18"):
        str(IRTrigger("S2", "FS18"))
    with pytest.raises(ValueError, match="FS18"):
        str(configure(["FS18"]))


@pytest.mark.parametrize("make", [
    lambda: configure([["S2"]]),
    lambda: IRSlcTrigSrc([["ALICE_P"]], 0),
    lambda: IRSlcTrigSrc([{}], 0),
])
def test_unhashable_names_fail_the_lookup(make):
    with pytest.raises(TypeError, match="unhashable"):
        str(make())


@pytest.mark.parametrize("params,fields,error", [
    ({"base_clock": 0}, {}, ZeroDivisionError),
    ({"base_clock": 4e-9}, dict(shots="x"), ValueError),
    ({"base_clock": 4e-9}, dict(shots=None), TypeError),
    ({"base_clock": 4e-9}, dict(period="1e-6"), TypeError),
    ({"base_clock": 4e-9}, dict(offset=None), TypeError),
    ({"base_clock": 4e-9}, dict(trigger_width=float("inf")), OverflowError),
])
def test_gtsi_ill_formed_operands(params, fields, error):
    with pytest.raises(error):
        str(configure(["S2"], kernel=Kernel(**params), **fields))


def test_a_failed_text_leaves_the_instruction_usable():
    ir = configure(["S2", "nope"])
    with pytest.raises(ValueError):
        str(ir)
    ir.chs.remove("nope")
    assert str(ir) == "gtsi 0x000000001,3,249,0,2"


# ---- IRSlcTrigSrc: the counter number is the bit itself, no width limit -----

def test_source_selection_fields():
    srcs = ["CH_8_8"]
    ir = IRSlcTrigSrc(srcs, 1)
    assert list(vars(ir)) == BASE_FIELDS + ["srcs", "mode", "count_map"]
    assert ir.srcs is srcs and ir.count_map is _ir.COUNT_MAP.DIR
    assert (ir.overhead, ir.wait_time) == (1, 3)
    assert IRSlcTrigSrc(mode=2, srcs=()).mode == 2


@pytest.mark.parametrize("srcs,mode,text", [
    (["CH_8_8"], 1, "slctrigsrc 2048 1"),
    ([], 1, "slctrigsrc 0 1"),
    (["ALICE_P", "not a channel"], 0, "slctrigsrc 1 0"),
    (["ALICE_P", "CH_4_1", "T_1"], 3, "slctrigsrc 1 3"),
    (["BOB_Z", "CH_8_1"], 2, "slctrigsrc 24 2"),
    (("T_8",), 0, "slctrigsrc 128 0"),
    (list(_ir.COUNT_MAP.DIR), 1, "slctrigsrc 4095 1"),
])
def test_source_selection_texts(srcs, mode, text):
    assert str(IRSlcTrigSrc(srcs, mode)) == text
