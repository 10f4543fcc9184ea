"""The keywords each rule and the translator get: the compile parameters as
they stand when the stage is called, whatever an earlier stage did to them."""
import collections

import pytest

np = pytest.importorskip("numpy")

from corvane.kelvo._ir import IRNop
from corvane.kelvo.pass_driver import pass_driver

from passes_stand_ins import PassKernel


def stage(role, body):
    return type(role, (), {role: body})


def keyword_log(change, compile_params):
    """A pass of three rules and a translator, the first rule running `change(kernel)`; returns each call's keywords."""
    seen = []

    def first(self, ir_list, **kwargs):
        seen.append(dict(kwargs))
        change(kwargs["kernel"])
        return ir_list

    def later(self, ir_list, **kwargs):
        seen.append(dict(kwargs))
        return ir_list

    def translate(self, ir_list, **kwargs):
        seen.append(dict(kwargs))
        return ir_list

    params = {"rules": [stage("order_ins", first), stage("order_ins", later), stage("order_ins", later)],
              "checkers": [], "optimizers": [], "translate": stage("translate_ir", translate)}
    kernel = PassKernel([IRNop()], params)
    kernel.compile_params = compile_params
    pass_driver(kernel)
    return kernel, [{key: value for key, value in kwargs.items() if key != "kernel"} for kwargs in seen]


def set_value(kernel):
    kernel.compile_params["base_clock"] = 8e-9


def add_key(kernel):
    kernel.compile_params["extra"] = 1


def remove_key(kernel):
    del kernel.compile_params["intra_enable"]


def reorder(kernel):
    kernel.compile_params["base_clock"] = kernel.compile_params.pop("base_clock")


def replace_table(kernel):
    kernel.compile_params = {"base_clock": 2e-9}


def same_value_again(kernel):
    kernel.compile_params["base_clock"] = kernel.compile_params["base_clock"]


CHANGES = [set_value, add_key, remove_key, reorder, replace_table, same_value_again, lambda kernel: None]


@pytest.mark.parametrize("change", CHANGES)
def test_each_stage_gets_the_parameters_as_they_stand_when_it_is_called(change):
    before = {"base_clock": 4e-9, "intra_enable": False}
    kernel, seen = keyword_log(change, dict(before))
    assert seen[0] == before
    assert seen[1:] == [kernel.compile_params] * 3
    assert [list(kwargs) for kwargs in seen[1:]] == [list(kernel.compile_params)] * 3


@pytest.mark.parametrize("table", [
    collections.OrderedDict(base_clock=4e-9),
    collections.UserDict(base_clock=4e-9),
    type("Params", (dict,), {})(base_clock=4e-9),
])
def test_other_mappings_are_unpacked_as_keywords(table):
    _, seen = keyword_log(lambda kernel: None, table)
    assert seen == [{"base_clock": 4e-9}] * 4


def test_a_key_that_is_no_text_is_refused_as_a_call_refuses_it():
    with pytest.raises(TypeError, match="keywords must be strings"):
        keyword_log(lambda kernel: None, {"base_clock": 4e-9, 1: 2})


def test_a_kernel_key_added_by_a_stage_is_refused_at_the_next_stage():
    def add_kernel(kernel):
        kernel.compile_params["kernel"] = 1
    with pytest.raises(TypeError, match="got multiple values for keyword argument 'kernel'"):
        keyword_log(add_kernel, {"base_clock": 4e-9})
