"""Symbol tables and declarations, and the value types of plain assignments."""
import ast

import pytest

from corvane.kelvo import kernel as K


def body(*lines):
    return "def f():\n" + "".join(f"    {line}\n" for line in lines)


def parsed(*lines):
    return K.form_kernel(body(*lines))


def refusal(*lines):
    with pytest.raises(K.KernelParseError) as info:
        parsed(*lines)
    return str(info.value)


def texts(k):
    return [str(ir) for ir in k.instruction_list]


@pytest.mark.parametrize("declaration, table, value", [
    ("x: kv.Var = 2", "var_symbol", 2),
    ("x: kelvo.Var = 2.5", "var_symbol", 2.5),
    ("x: 'int' = 5", "var_symbol", 5),
    ("x: 'kv.float' = 1.5", "var_symbol", 1.5),
    ("x: 'dict' = 1", "var_symbol", 1),
    ("x: list[int] = [1, 2]", "var_symbol", [1, 2]),
    ("x: 'tuple' = (1, 2)", "var_symbol", (1, 2)),
    ("x: 'ndarray' = 3", "var_symbol", 3),
    ("x: kv.Int = 3", "register_symbol", 3),
    ("x: kv.Var = -1", "var_symbol", -1),
    ("x: kv.Var = [0.1, 0.2]", "var_symbol", [0.1, 0.2]),
    ("x: kv.Var = 2 ** 3", "var_symbol", 8),
    ("x: kv.Var = {'a': 1}", "var_symbol", {"a": 1}),
])
def test_compile_time_declarations(declaration, table, value):
    k = parsed(declaration)
    assert getattr(k, table) == {"x": value}
    assert k.instruction_list == [] and k.register_idx == 0


def test_initial_value_may_name_a_compile_time_value():
    k = parsed("n: kv.Var = 4", "m: kv.Var = n", "amps: kv.Var = [n, -n]")
    assert k.var_symbol == {"n": 4, "m": 4, "amps": [4, -4]}


@pytest.mark.parametrize("declaration, text", [
    ("x: kv.Reg = 5", "movi %A0 5"),
    ("x: 'kv.Reg' = 5", "movi %A0 5"),
    ("x: 'Reg' = 5", "movi %A0 5"),
    ("x: Reg[0] = 5", "movi %A0 5"),
    ("x: kv.Reg", "movi %A0 1"),
    ("(x): kv.Reg", "movi %A0 0"),
    ("x: kv.Reg = -3", "movi %A0 -3"),
])
def test_register_declarations(declaration, text):
    k = parsed(declaration)
    assert k.register_symbol == {"x": 0, "feedbackchnl_x": 0} and k.register_idx == 1
    (move,) = k.instruction_list
    assert (type(move).__name__, str(move), move.line, move.kernel) == ("IRMov", text, 2, None)


def test_registers_count_up_to_the_eighth():
    k = parsed(*[f"r{i}: kv.Reg = {i}" for i in range(8)])
    assert texts(k)[6:] == ["movi %A6 6", "movi %A7 7"] and k.register_idx == 8


@pytest.mark.parametrize("declaration, table, appended", [
    ("x: kv.Frame = kv.frame(1e8, 0, 1)", "frame_symbol", True),
    ("x: kv.TrgConf = kv.trigger_config(0, 1e-8, 1, 1e-6, ['S2'])", "register_symbol", True),
    ("x: kv.Envelope = kv.ins_envelope(np.ones(8))", "envelope_symbol", True),
    ("x: kv.Envelope = np.ones(8)", "envelope_symbol", False),
    ("x: kv.Waveform = kv.waveform([1, 2])", "waveform_symbol", True),
    ("x: kv.Freqlist = kv.freq_list([1e8])", "freq_list_symbol", True),
    ("x: kv.Demodulation = kv.demodulation([1, 2])", "demodulation_symbol", True),
    ("x: kv.ArbWave = kv.arb_wave('w', np.zeros(64))", "var_symbol", True),
])
@pytest.mark.needs_numpy
def test_data_declarations(declaration, table, appended):
    k = parsed(declaration)
    value = getattr(k, table)["x"]
    assert k.instruction_list == ([value] if appended else [])


@pytest.mark.needs_numpy
def test_two_waveforms_of_one_name_are_both_appended():
    k = parsed("w: kv.Waveform = kv.waveform([1])", "w: kv.Waveform = kv.waveform([2])")
    assert len(k.instruction_list) == 2 and k.waveform_symbol["w"] is k.instruction_list[1]


@pytest.mark.parametrize("lines, message", [
    (["x.y: kv.Var = 1"], "Unallowed variable declaration xxx x.y"),
    (["x: kv.Var = 2", "x: kv.Reg = 1"], 'Variable "x" has been defined'),
    (["x: kv.Reg = 2", "feedbackchnl_x: kv.Var = 1"], 'Variable "feedbackchnl_x" has been defined'),
    (["x: Reg = 5"], "Unallowed variable declaration"),
    (["x: int = 5"], "Unallowed variable declaration"),
    (["x: 3 = 5"], "Unallowed variable declaration"),
    (["x: kv.Reg[4] = 5"], "Unallowed variable declaration"),
    (["x: 'str' = 1"], "Unknown variable type str"),
    (["r: kv.Reg = 1", "x: kv.Var = r"], "Unallowed variable declaration"),
    (["x: kv.Frame"], "Unallowed variable declaration"),
    (["x: kv.TrgConf"], "Unallowed variable declaration"),
    (["x: kv.Waveform"], "Unallowed variable declaration"),
    (["x: kv.Freqlist"], "Unallowed variable declaration"),
    (["x: kv.Demodulation"], "Unallowed variable declaration"),
    (["x: kv.ArbWave"], "Unallowed variable declaration"),
])
def test_declaration_refusals(lines, message):
    assert refusal(*lines).endswith('":\n' + message)


@pytest.mark.needs_numpy
def test_repeat_test_ignores_the_data_tables():
    k = parsed("w: kv.Waveform = kv.waveform([1])", "w: kv.Var = 2")
    assert k.var_symbol == {"w": 2}


def test_unknown_type_comes_after_the_initializer():
    k = K.form_kernel(body("kv.wait(1e-6)"))
    with pytest.raises(K.KernelParseError):
        k.visit(ast.parse("x: 'str' = kv.wait_points(3)").body[0])
    assert [type(ir).__name__ for ir in k.instruction_list] == ["IRWait"]


# ---- Value types ---------------------------------------------------------------

@pytest.fixture
def typed():
    return K.form_kernel(body("r: kv.Reg = 0", "s: kv.Reg = 1", "i: kv.Int = 3", "v: kv.Var = 2"))


@pytest.mark.parametrize("assignment, expected", [
    ("r = kv.capture(1)", "capture"),
    ("r = capture(1)", "capture"),
    ("r = f()(1)", None),
    ("r = v + 1", "Var"),
    ("r = s + 1", "Reg"),
    ("r = i + 1", "Reg"),
    ("r = (s + 1) * 2", "Reg"),
    ("r = 2 * (v + 1)", "Var"),
    ("r = abs(s) + 1", "Var"),
    ("r = s", "Reg"),
    ("r = v", "Var"),
    ("r = q", None),
    ("r = 1", "int"),
    ("r = 1.5", "float"),
    ("r = 'a'", "str"),
    ("r = True", "bool"),
    ("r = None", "NoneType"),
])
def test_value_types(typed, assignment, expected):
    assert typed._get_value_type(ast.parse(assignment).body[0]) == expected


@pytest.mark.parametrize("assignment, message", [
    ("v = r + 1", "Unallowed register func to immediate "),
    ("q = 1 + 1", "Unallowed register func to immediate "),
    ("r = -1", "Unallowed variable declaration"),
    ("r = [1, 2]", "Unallowed variable declaration"),
    ("r = a.b", "Unallowed variable declaration"),
    ("r = x[0]", "Unallowed variable declaration"),
])
def test_value_type_refusals(typed, assignment, message):
    with pytest.raises(K.KernelParseError) as info:
        typed._get_value_type(ast.parse(assignment).body[0])
    assert str(info.value).endswith(":\n" + message)


def test_compare_type(typed):
    statement = ast.parse("if r < 3 == s:\n    pass").body[0]
    assert [type(op).__name__ for op in typed._get_compare_type(statement)] == ["Lt", "Eq"]
    with pytest.raises(K.KernelParseError):
        typed._get_compare_type(ast.parse("if r:\n    pass").body[0])


def test_visit_constant(typed):
    assert typed.visit(ast.parse("7", mode="eval").body) == 7
