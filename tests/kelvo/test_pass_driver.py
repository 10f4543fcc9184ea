"""The pass driver: the order in which it makes and calls the stages of one pass."""
import inspect
import pydoc

import pytest
np = pytest.importorskip("numpy")

from corvane.compiler.assembler import Abi
from corvane.kelvo import _rules
from corvane.kelvo import pass_driver as module
from corvane.kelvo._ir import (IRCapture, IREnvelope, IRJumpConditional, IRJumpInside, IRLoop, IRMov, IRMovReassign,
                               IRNop, IRPlaceholder, IRPlayImm, IRWaitTrig)
from corvane.kelvo._optimizations import JumpImmOptimizer, LoopOptimizer, PlayDDROptimizer, PlyiAmpOptimizer
from corvane.kelvo._translate import NormalTranslator
from corvane.kelvo.pass_driver import PassDriver, PassDriverBase, pass_driver
from passes_stand_ins import PassKernel, kinds, logging_stages


class Boom(Exception):
    pass


def full_kernel(records=((), ()), compile_params=None):
    log = []
    rule, checker, optimizer, translator = logging_stages(log)
    result = object()
    params = {
        "rules": [rule("r1"), rule("r2")],
        "checkers": [checker("c1", records[0]), checker("c2", records[1])],
        "optimizers": [optimizer("o1"), optimizer("o2")],
        "translate": translator("t", result),
    }
    kernel = PassKernel([IRNop(), IRNop()], params, log, **(compile_params or {"base_clock": 4e-9}))
    return kernel, log, result


def test_module_surface():
    assert module.__all__ == ["PassDriverBase", "PassDriver", "pass_driver"]
    assert PassDriver.__bases__ == (PassDriverBase,)
    assert pass_driver.__self__ is PassDriver


def test_the_entry_is_titled_pass_driver_and_runs_as_with_kernel():
    # help() titles a method by its function's name: the entry's own.
    assert pass_driver.__name__ == pass_driver.__func__.__name__ == "pass_driver"
    text = pydoc.render_doc(pass_driver, renderer=pydoc.plaintext).splitlines()
    assert text[0] == "Python Library Documentation: method pass_driver in module corvane.kelvo.pass_driver"
    assert text[2].startswith("pass_driver(kernel)")
    assert str(inspect.signature(pass_driver)) == str(inspect.signature(PassDriver.with_kernel)) == "(kernel)"
    assert pass_driver.__doc__ == PassDriver.with_kernel.__doc__
    kernel, log, result = full_kernel()
    assert pass_driver(kernel) is result and PassDriver.with_kernel(kernel) is result


def test_stages_are_made_and_called_in_order():
    kernel, log, result = full_kernel()
    items = list(kernel.instruction_list)
    assert pass_driver(kernel) is result
    assert kinds(log) == [
        ("new", "r1"), ("new", "r2"), ("order_ins", "r1"), ("order_ins", "r2"),
        ("new", "c1"), ("new", "c2"), ("check_ir", "c1"), ("check_ir", "c2"),
        ("with_error", []),
        ("new", "o1"), ("new", "o2"), ("optimize_ir", "o1"), ("optimize_ir", "o2"),
        ("new", "t"), ("translate_ir", "t"),
    ]
    # Each stage gets exactly what the one before returned, the first a copy.
    lists = [entry[2] for entry in log if entry[0] not in ("new", "with_error")]
    assert lists[0] == items and lists[0] is not kernel.instruction_list
    for before, (after, name) in zip(lists, zip(lists[1:], ["r1", "r2", "c1", "c2", "o1", "o2"])):
        assert after == before + [name]
    assert kernel.instruction_list == items


def test_rules_and_translator_get_the_compile_parameters_and_the_kernel():
    kernel, log, _ = full_kernel(compile_params={"base_clock": 4e-9, "intra_enable": True})
    PassDriver(kernel).run()
    keywords = [entry[3] for entry in log if entry[0] in ("order_ins", "translate_ir")]
    assert keywords == [{"base_clock": 4e-9, "intra_enable": True, "kernel": kernel}] * 3
    keywords[0]["base_clock"] = 1  # the callee's own table
    assert kernel.compile_params == {"base_clock": 4e-9, "intra_enable": True}


def test_an_error_record_ends_the_pass_before_the_optimizers():
    first = ["too short", None, IRNop(), None, Boom, "E1"]
    later = [["other", None, IRNop(), None, ValueError, "E2"], ["third", None, None, None, ValueError, "E3"]]
    kernel, log, _ = full_kernel(records=([first], later))
    items = list(kernel.instruction_list)
    with pytest.raises(Boom, match=r"\[error E1\]-Boom too short"):
        pass_driver(kernel)
    assert kinds(log)[-1] == ("with_error", [first] + later)  # one call, every checker's records in order
    assert [entry for entry in log if entry[0] == "with_error"] == [("with_error", [first] + later)]
    assert ("new", "o1") not in kinds(log)
    assert kernel.instruction_list == items


@pytest.mark.parametrize("missing,last", [
    ("rules", ("translate_ir", "t")),  # no rule runs, the pass goes on
    ("checkers", ("order_ins", "r2")),
    ("optimizers", ("with_error", [])),
    ("translate", ("optimize_ir", "o2")),
])
def test_a_missing_stage_key(missing, last):
    kernel, log, result = full_kernel()
    del kernel.pass_params[missing]
    if missing == "rules":
        assert pass_driver(kernel) is result
        assert log[0][:2] == ("new", "c1")
        assert log[2][2] == kernel.instruction_list and log[2][2] is not kernel.instruction_list
    else:
        with pytest.raises(KeyError, match=missing):
            pass_driver(kernel)
    assert kinds(log)[-1] == last


def test_empty_stage_sequences_hand_the_translator_a_copy():
    log = []
    *_, translator = logging_stages(log)
    result = object()
    kernel = PassKernel([IRNop()], {"checkers": [], "optimizers": [], "translate": translator("t", result)}, log)
    assert pass_driver(kernel) is result
    assert kinds(log) == [("with_error", []), ("new", "t"), ("translate_ir", "t")]
    assert log[-1][2] == kernel.instruction_list and log[-1][2] is not kernel.instruction_list


@pytest.mark.parametrize("outcome,error", [
    ((["list"], [], "extra"), ValueError),
    ((["list"],), ValueError),
    (None, TypeError),
    ((["list"], 5), TypeError),
])
def test_a_checker_result_that_is_no_pair_of_list_and_records(outcome, error):
    class Checker:
        def check_ir(self, ir_list):
            return outcome

    kernel, log, _ = full_kernel()
    kernel.pass_params["checkers"] = [Checker]
    with pytest.raises(error):
        pass_driver(kernel)
    assert "with_error" not in [entry[0] for entry in log]


@pytest.mark.parametrize("compile_params", [None, {"kernel": 1}])
def test_compile_parameters_that_cannot_be_passed_as_keywords(compile_params):
    kernel, log, _ = full_kernel()
    kernel.compile_params = compile_params
    with pytest.raises(TypeError):
        pass_driver(kernel)
    assert kinds(log) == [("new", "r1"), ("new", "r2")]


def test_with_kernel_through_a_derived_class_and_a_second_run():
    class Driver(PassDriver):
        def run(self):
            return ("derived", super().run())

    kernel, log, result = full_kernel()
    assert Driver.with_kernel(kernel) == ("derived", result)
    driver = PassDriver(kernel)
    driver.run()
    driver.run()
    assert kinds(log).count(("new", "r1")) == 3
    assert vars(driver) == {"kernel": kernel}


def test_a_stage_failure_propagates_unchanged():
    def fail(self, ir_list):
        raise Boom("inside")

    kernel, log, _ = full_kernel()
    kernel.pass_params["optimizers"] = [type("Failing", (), {"optimize_ir": fail})]
    with pytest.raises(Boom, match="inside"):
        pass_driver(kernel)
    assert "translate_ir" not in [entry[0] for entry in log]


def test_a_whole_pass_with_the_library_stages_assembles():
    rules = [_rules.KernelRule, _rules.TrigWitiRule, _rules.SelectJumpTypeRule, _rules.EnvelopeRule,
             _rules.PreConfigRule, _rules.WitiRule, _rules.WtgAlign, _rules.BranchRule, _rules.PlayDDRRule,
             _rules.TimingRule, _rules.AddJumpRule]
    params = {"rules": rules, "checkers": [], "translate": NormalTranslator,
              "optimizers": [JumpImmOptimizer, PlyiAmpOptimizer, PlayDDROptimizer, LoopOptimizer]}
    k = PassKernel(pass_params=params, trig_align_time=0, ddr_play_bwidth=2, envelope_type=None, da_srate=8e9,
                   ad_srate=8e9, base_clock=4e-09, target_chnl_type="da", intra_enable=False)
    env = IREnvelope(np.hanning(64))
    first = IRMov(1, 5, kernel=k)
    # if r1 == 5 as the if lowering marks it: the jump's tag on the body
    # marker, the jump over the other branch's tag on the end marker
    body, end = IRPlaceholder(), IRPlaceholder()
    branch = IRJumpConditional(1, 5, 1, kernel=k)
    branch.placeholder, body.tag = body, branch.tag
    over = IRJumpInside(end, kernel=k)
    end.tag = over.tag
    k.instruction_list = [first, env, IRWaitTrig(kernel=k), IRPlayImm(0, env, 0.5, 0, 1e8, 0, kernel=k), branch,
                          IRMovReassign(2, 7, kernel=k), over, body, IRMovReassign(2, 9, kernel=k), end,
                          IRLoop(3, first, kernel=k), IRLoop(2, first, kernel=k),
                          IRCapture([0], 1e-6, 0, 1e-6, kernel=k)]
    items = list(k.instruction_list)
    table, *_, text = pass_driver(k)
    assert table.tolist() == np.hanning(64).tolist()
    code = Abi.compile(text)  # every "$N" must name the first word of a line
    last = text.split("\n")[-1]
    assert len(code) // 8 - 3 == int(last.rsplit(" ", 1)[1]) + 1
    assert k.instruction_list == items
