"""The capture queries of the command assembler."""
import pytest

from cmdasm_queues import closing
from corvane.compiler import command_assembler as ca
from records_fakes import config  # noqa: F401  (fixture)

QUERIES = ["probe_points", "longest_points", "probe_count", "probe_list", "trigger_count"]


def figures(asm, probe_ch=1):
    return {name: getattr(asm, name)(probe_ch) for name in QUERIES}


def test_before_any_load_and_for_a_queue_without_captures():
    asm = ca.Assembler()
    nothing = figures(asm)
    assert nothing == {"probe_points": 0, "longest_points": 0, "probe_count": 0, "probe_list": [], "trigger_count": 0}
    assert type(nothing["probe_points"]) is int and type(nothing["longest_points"]) is int
    asm.set_chnl_cmdq(3, closing())
    assert figures(asm) == {**nothing, "trigger_count": 1}


def test_the_example_of_three_captures_in_two_segments():
    asm = ca.Assembler()
    asm.set_chnl_cmdq(3, [ca.QInsCapture("a", 1.6e-07), ca.QInsWaitTrig("t"), ca.QInsCapture("b", 3.2e-07),
                          ca.QInsCapture("z", 0), *closing()])
    assert asm.capture_count[1] == [1, 2]
    assert figures(asm) == {"trigger_count": 2, "probe_count": 3, "probe_list": [1.6e-07, 3.2e-07],
                            "longest_points": 3.2e-07, "probe_points": pytest.approx(4.8e-07, rel=1e-15)}


def test_the_capture_figures_of_a_queue():
    asm = ca.Assembler()
    asm.set_chnl_cmdq(3, [ca.QInsCapture("a", 1.6e-07), ca.QInsWaitTrig("t"), ca.QInsCapture("b", 3.2e-07),
                          ca.QInsCapture("z", 0.0), ca.QInsWaitTrig("u"), ca.QInsWaitTrig("v"),
                          ca.QInsCapture("c", 1e-06), *closing()])
    assert asm.capture_count[1] == [1, 2, 0, 1]
    assert asm.capture_points[1] == [[10 * 1.6e-08], [20 * 1.6e-08, 0.0], [], [62 * 1.6e-08]]
    result = figures(asm)
    assert result["trigger_count"] == 4 and result["probe_count"] == 4
    assert result["probe_list"] == [10 * 1.6e-08, 20 * 1.6e-08, 62 * 1.6e-08]
    assert result["longest_points"] == 62 * 1.6e-08 == pytest.approx(9.92e-07)
    assert result["probe_points"] == 10 * 1.6e-08 + 20 * 1.6e-08 + 0.0 + 62 * 1.6e-08
    assert figures(asm, 2)["trigger_count"] == 0
    first = asm.probe_list(1)
    first.clear()
    assert asm.probe_list(1) == result["probe_list"]


def test_widths_follow_the_capture_step_at_linking(config):
    asm = ca.Assembler()
    config("capture_step", 2e-08)
    asm.set_chnl_cmdq(3, [ca.QInsCapture("a", 1e-07), *closing()])
    config("capture_step", 1.6e-08)
    assert asm.probe_list(1) == [5 * 2e-08]


@pytest.mark.parametrize("query", QUERIES)
def test_an_unknown_probe_channel_is_a_key_error(query):
    with pytest.raises(KeyError):
        getattr(ca.Assembler(), query)(3)
