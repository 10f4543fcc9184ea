"""Source intake and argument binding."""
import pytest

from corvane.kelvo import kernel as K

TWO = "def f(a: kv.Var, b: kv.Var = 5):\n    pass\n"


def parse_error(source, *args, **kwargs):
    with pytest.raises(K.KernelParseError) as info:
        K.form_kernel(source, list(args), kwargs)
    return str(info.value)


@pytest.mark.parametrize("source, args, kwargs, expected", [
    (TWO, [1], {}, {"a": 1, "b": 5}),
    (TWO, [1, 2], {}, {"a": 1, "b": 2}),
    (TWO, [], {"a": 1}, {"a": 1, "b": 5}),
    (TWO, [1], {"a": 9, "b": 7}, {"a": 1, "b": 7}),           # positional wins, keyword fills
    (TWO, [None, None], {"a": 3}, {"a": 3, "b": 5}),          # an explicit None counts as missing
    (TWO, [], {}, {"a": None, "b": 5}),                        # no error when missing
    ("def f(a: kv.Var, *, k: kv.Var):\n    pass\n", [1, 2], {}, {"a": 1, "k": 2}),
    ("def f(a: kv.Var, *, k: kv.Var):\n    pass\n", [1], {}, {"a": 1, "k": None}),
    ("def f(a: kv.Var, /, b: kv.Var, *, c: kv.Var = 3):\n    pass\n", [1, 2], {}, {"a": 1, "b": 2, "c": 3}),
    ("def f(a: kv.Var = -1, b: kv.Var = [0.1, 0.2], c: kv.Var = (1, 2)):\n    pass\n", [], {},
     {"a": -1, "b": [0.1, 0.2], "c": (1, 2)}),
    ("def f(a: kv.Var = 2, b: kv.Var = 3 * 4, c: kv.Var = 'x'):\n    pass\n", [], {}, {"a": 2, "b": 12, "c": "x"}),
])
def test_binding_table(source, args, kwargs, expected):
    assert K.form_kernel(source, args, kwargs).var_symbol == expected


def test_default_that_is_a_call_binds_its_result():
    k = K.form_kernel("def f(a: 'int' = kv.wait_points(4)):\n    pass\n")
    assert type(k.var_symbol["a"]).__name__ == "IRWaitPoints" and k.var_symbol["a"].line == 1


def test_defaults_are_evaluated_last_parameter_first():
    # m is filed before n, so its default cannot see n.
    assert "Function Parse Error, name 'n' is not defined" in parse_error(
        "def f(n: kv.Var = 3, m: kv.Var = n * 2):\n    pass\n")
    assert K.form_kernel("def f(m: kv.Var = n * 2, n: kv.Var = 3):\n    pass\n").var_symbol == {"n": 3, "m": 6}


def test_registers_are_numbered_from_the_last_parameter():
    k = K.form_kernel("def f(a: kv.Reg, b: kv.Reg):\n    c: kv.Reg = 3\n", [10, 20])
    assert k.register_symbol == {"b": 0, "feedbackchnl_b": 0, "a": 1, "feedbackchnl_a": 1,
                                 "c": 2, "feedbackchnl_c": 2}
    assert [(str(ir), ir.line) for ir in k.instruction_list] == [
        ("movi %A0 20", 1), ("movi %A1 10", 1), ("movi %A2 3", 2)]


@pytest.mark.parametrize("source, args, message, line", [
    ("def f(a):\n    pass\n", [], "Unallowed variable declaration", 1),
    ("def f(a: Reg):\n    pass\n", [], "Unallowed variable declaration", 1),
    ("def f(a: kv.Str):\n    pass\n", [], "Unknown variable type Str", 1),
    ("def f(a: kv.Var):\n    pass\n", [1, 2], "The kernel takes 1 parameter but 2 positional values were given", 1),
    ("def f():\n    pass\n", [1], "The kernel takes 0 parameters but 1 positional value was given", 1),
    ("def f(a: kv.Var = r, r: kv.Reg = 0):\n    pass\n", [], "Unallowed variable declaration", 1),
    ("def f(a: kv.Var):\n    a: kv.Var = 2\n", [1], 'Variable "a" has been defined', 2),
    ("", [], "The kernel source holds no function definition", 0),
    ("x: kv.Var = 1\n", [], "The kernel source must begin with the kernel function's definition", 1),
    ("import os\ndef f():\n    pass\n", [], "The kernel source must begin with the kernel function's definition", 1),
])
def test_binding_refusals(source, args, message, line):
    text = parse_error(source, *args)
    assert text.endswith(":\n" + message)
    assert f", line {line}, " in text


def test_return_does_not_stop_lowering_and_later_top_level_statements_are_ignored():
    k = K.form_kernel("def f():\n    kv.wait(1e-6)\n    return\n    kv.delay(2e-6)\ndef g():\n    kv.wait(1)\n")
    assert [type(ir).__name__ for ir in k.instruction_list] == ["IRWait", "IRDelay"]


def test_inner_definition_is_lowered_in_place_and_renames_the_kernel():
    k = K.form_kernel("def f(a: kv.Reg):\n    def g(b: kv.Reg):\n        kv.debug(b)\n", [4])
    assert k.name == "g"
    assert [str(ir) for ir in k.instruction_list] == ["movi %A0 4", "movi %A1 4", "dbg %A1"]


def test_statements_without_handler_are_visited_generically():
    k = K.form_kernel("def f():\n    with x:\n        kv.wait_points(3)\n")
    assert [type(ir).__name__ for ir in k.instruction_list] == ["IRWaitPoints"]


def test_syntax_error_passes_through_at_construction():
    with pytest.raises(SyntaxError):
        K.form_kernel("def f(:\n")
