"""Built-in kernel-function calls and expression statements."""
import ast

import pytest

from corvane.kelvo import _functions
from corvane.kelvo import kernel as K

pytest.importorskip("numpy")  # every test here compiles kernels that use numpy


def body(*lines):
    return "def f():\n" + "".join(f"    {line}\n" for line in lines)


DECLARED = ("r: kv.Reg = 0", "s: kv.Reg = 0", "n: kv.Var = 3", "e: kv.Envelope = kv.ins_envelope(np.ones(4))")


def parsed(*lines):
    return K.form_kernel(body(*DECLARED, *lines))


def refusal(*lines):
    with pytest.raises(K.KernelParseError) as info:
        parsed(*lines)
    return str(info.value)


def last(k):
    return k.instruction_list[-1]


@pytest.fixture
def registered(monkeypatch):
    """A user built-in `probe` that records its hooks and returns its arguments."""
    log = []

    def probe(*args):
        log.append(("call", args))
        return _functions.debug(len(args))

    probe.pre_call = lambda kernel, call: log.append(("pre_call", type(call.func).__name__, call.func.id))
    probe.if_call = lambda kernel, node, *args: log.append(("if_call", type(node).__name__, args))
    probe.for_call = lambda kernel, node, *args: log.append(("for_call", type(node).__name__, args))
    K.function(probe)
    yield log
    del _functions.KernelFunction._registry["probe"]
    monkeypatch.delattr(K, "probe")
    monkeypatch.delattr(_functions, "probe")
    _functions.__all__.remove("probe")


@pytest.mark.parametrize("owner", ["kv", "kelvo"])
def test_kernel_function_call_sees_the_tables(owner, registered):
    k = parsed(f"{owner}.probe(r, s, n, e, 7)")
    assert registered[0] == ("pre_call", "Name", "probe")
    assert registered[1] == ("call", (0, 1, 3, k.envelope_symbol["e"], 7))
    ir = last(k)
    assert (str(ir), ir.line, ir.kernel) == ("dbg %A5", 6, k)


def test_user_built_in_keeps_its_host_behaviour(registered):
    assert _functions.probe is K.probe and _functions.KernelFunction.has_func("probe")
    assert str(K.probe(1, 2)) == "dbg %A2"


@pytest.mark.parametrize("owner", ["kv", "kelvo"])
def test_keywords_are_refused_before_the_hook(owner, registered):
    text = refusal(f"{owner}.probe(1, k=2)")
    assert text.endswith(f'"{owner}.probe(1, k=2)":\nFunction kv.probe could not have keywords')
    assert registered == []
    assert refusal("kv.probe(**{'a': 1})").endswith("Function kv.probe could not have keywords")


def test_unknown_kernel_function_runs_no_hook_and_is_still_evaluated(monkeypatch):
    monkeypatch.setattr(K, "helper", lambda x: x * 2, raising=False)
    assert parsed("x: kv.Var = kv.helper(n)").var_symbol["x"] == 6
    assert refusal("kv.nothing_of_that_name(1)").endswith(
        "Function Parse Error, name 'nothing_of_that_name' is not defined")


@pytest.mark.parametrize("call, value", [
    ("np.arange(n)", [0, 1, 2]),
    ("numpy.arange(n)", [0, 1, 2]),
    ("np.full(2, fill_value=n)", [3, 3]),
    ("np.array([n, n + 1])", [3, 4]),
    ("len([1, 2])", 2),
    ("int('12', base=8)", 10),
])
def test_numeric_and_plain_calls(call, value):
    result = parsed(f"x: kv.Var = {call}").var_symbol["x"]
    assert list(result) == value if isinstance(value, list) else result == value


@pytest.mark.parametrize("call, missing", [
    ("np.ones(r)", "r"),
    ("len(n)", "n"),
    ("len(e)", "e"),
])
def test_tables_not_seen(call, missing):
    assert refusal(f"x: kv.Var = {call}").endswith(f"Function Parse Error, name '{missing}' is not defined")


def test_self_node_and_locals_list_are_defined():
    k = parsed("x: kv.Var = id(self)", "y: kv.Var = type(node).__name__", "z: kv.Var = len(locals_list)")
    # `node` is the expression being evaluated: here the attribute access.
    assert k.var_symbol["x"] == id(k) and k.var_symbol["y"] == "Attribute" and k.var_symbol["z"] == 0


def test_a_table_entry_hides_a_built_in():
    k = parsed("wait: kv.Var = 5")
    with pytest.raises(K.KernelParseError) as info:
        k.visit(ast.parse("kv.wait(1e-6)").body[0])
    assert "Function Parse Error, 'int' object is not callable" in str(info.value)


def test_only_the_outer_callee_is_rewritten(registered):
    text = refusal("x: kv.Var = kv.probe(kv.probe(1))")
    assert text.endswith("Function Parse Error, name 'kv' is not defined")


@pytest.mark.parametrize("call", ["x.append(1)", "f()(1)", "t[0](1)", "a.b.c(1)", "(lambda: 1)()"])
def test_unallowed_callees(call):
    assert refusal(call).endswith(f'"{call}":\nUnallowed function call')


def test_evaluation_errors_carry_the_error_text():
    assert refusal("kv.wait()").endswith(
        "Function Parse Error, wait() missing 1 required positional argument: 'width'")
    assert refusal("kv.wait_points(1 / 0)").endswith("Function Parse Error, division by zero")


# ---- Results and expression statements ---------------------------------------------

@pytest.fixture
def results(monkeypatch):
    """Functions that return what a built-in may return."""
    for name, make in {
        "pair": lambda: (_functions.debug(1), _functions.debug(2)),
        "listed": lambda: [_functions.debug(3)],
        "mixed": lambda: [_functions.debug(4), 2],
        "number": lambda: 5,
        "text": lambda: "done",
        "nothing": lambda: None,
    }.items():
        monkeypatch.setattr(K, name, make, raising=False)


def test_ir_results_are_marked_and_tuples_are_not(results):
    k = parsed("t: kv.Var = kv.pair()", "kv.debug(3)")
    first, second = k.var_symbol["t"]
    assert (first.line, first.kernel, second.kernel) == (0, None, None)
    assert (last(k).line, last(k).kernel) == (7, k)


@pytest.mark.parametrize("statement, appended", [
    ("kv.pair()", ["dbg %A1", "dbg %A2"]),
    ("kv.listed()", ["dbg %A3"]),
    ("kv.nothing()", []),
    ("kv.capture_count()", []),
    ("'a docstring'", []),
    ("kv.debug(r)", ["dbg %A0"]),
])
def test_expression_statements(results, statement, appended):
    k = parsed(statement)
    assert [str(ir) for ir in k.instruction_list[3:]] == appended


@pytest.mark.parametrize("statement, detail", [
    ("5", "Expression value is not an IR instruction: int"),
    ("n", "Expression value is not an IR instruction: int"),
    ("kv.number()", "Expression value is not an IR instruction: int"),
    ("kv.text()", "Expression value is not an IR instruction: str"),
    ("kv.mixed()", "Expression value holds an item that is not an IR instruction: int"),
    ("(kv.debug(1), kv.debug(2))", "Function Parse Error, name 'kv' is not defined"),
    ("r", "Function Parse Error, name 'r' is not defined"),
])
def test_expression_values_that_are_not_ir_are_refused(results, statement, detail):
    assert refusal(statement).endswith(f', line 6, "{statement}":\n{detail}')


def test_refused_list_appends_nothing(results):
    k = parsed()
    count = len(k.instruction_list)
    with pytest.raises(K.KernelParseError):
        k.visit(ast.parse("kv.mixed()").body[0])
    assert len(k.instruction_list) == count


# ---- Hooks of if and for ---------------------------------------------------------------

def test_if_and_for_hooks(registered):
    k = parsed()
    if_node = ast.parse("if kv.probe(r, 2):\n    pass").body[0]
    value = k.visit_Call(if_node.test)
    call, statement = k._kv_func_on_if(if_node.test, if_node, value)
    assert [entry[0] for entry in registered] == ["pre_call", "call", "if_call"]
    assert registered[2] == ("if_call", "If", (value,))
    assert statement is not if_node and statement.body is if_node.body
    assert call is not if_node.test and call.func.id == "probe" and if_node.test.func.attr == "probe"
    assert call.args is if_node.test.args and call.lineno == if_node.test.lineno

    for_node = ast.parse("for i in kelvo.probe(3):\n    pass").body[0]
    k._kv_func_on_for(for_node.iter, for_node, "value")
    assert registered[-1] == ("for_call", "For", ("value",))


def test_hooks_refuse_keywords(registered):
    k = parsed()
    if_node = ast.parse("if kv.probe(r, k=2):\n    pass").body[0]
    with pytest.raises(K.KernelParseError, match="Function kv.probe could not have keywords"):
        k._kv_func_on_if(if_node.test, if_node)
    assert registered == []


def test_pre_call_changes_take_effect(registered):
    def changed(kernel, call):
        call.args = [ast.Constant(value=1)]

    _functions.probe.pre_call = changed
    k = parsed("kv.probe(1, 2, 3)")
    assert str(last(k)) == "dbg %A1"


def test_kernel_eval_prints_and_evaluates_other_expressions():
    k = parsed()
    node = ast.parse("[n * i for i in range(3)] + [locals_list[0]['n']]", mode="eval").body
    # a comprehension sees the compile-time names on every version, as inlined comprehensions do
    assert k._kernel_eval(node, [k.var_symbol]) == [0, 3, 6, 3]
    assert k._kernel_eval(ast.parse("n * 2 + len(locals_list)", mode="eval").body, [k.var_symbol]) == 7
    assert k._kernel_eval(ast.parse("x", mode="eval").body, [{"x": 1}, {"x": 2}]) == 2
