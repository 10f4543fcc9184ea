"""The kernel object: entry points, life cycle, scopes, simulator cache, dedent."""
import ast
import textwrap

import pytest

from corvane.kelvo import _functions as kv
from corvane.kelvo import kernel as K
from corvane.kelvo._ir import IRMov


SOURCE = "def prog(a: kv.Var):\n    r: kv.Reg = a\n"


class RecordingSimulator:
    """Records what the kernel does with its simulator."""

    log = []

    def __init__(self, kernel):
        self.kernel = kernel
        RecordingSimulator.log.append(("made", kernel, self))

    def reset(self):
        RecordingSimulator.log.append(("reset", self.kernel, self))

    def analyze(self):
        RecordingSimulator.log.append(("analyze", self.kernel, self))


@pytest.fixture
def recording(monkeypatch):
    RecordingSimulator.log = []
    monkeypatch.setattr(K, "WaveTimingSimulator", RecordingSimulator)
    return RecordingSimulator.log


@pytest.mark.needs_numpy
def test_classes_and_namespace():
    assert type(K.Kernel) is K.KelvoKernel
    assert issubclass(K.KelvoKernel, type)
    assert K.Kernel.__mro__[1:] == (ast.NodeVisitor, object)
    assert K.SimulationKernel.__mro__[1:3] == (K.SimulateMixin, K.Kernel)
    assert type(K.SimulationKernel) is K.KelvoKernel and type(K.ScopeKernel) is K.KelvoKernel
    assert issubclass(K.KernelParseError, Exception) and K.Kernel.DefaultError is K.KernelParseError
    assert (K.Kernel.max_frame, K.Kernel.VALUE_TYPE.REG, K.Kernel.VALUE_TYPE.INTEGER) == (16, "Reg", "int")
    assert K.__all__ == ["kernel", "Kernel", "SimulationKernel", "ScopeKernel", "form_kernel"]
    from corvane.kelvo import _functions
    assert K.function == _functions.KernelFunction.wrap and K.KernelFunction is _functions.KernelFunction
    assert K.np.__name__ == "numpy" and K.IRMov is IRMov and isinstance(K.HAS_WAVEFORM, bool)


def test_default_tables():
    k = K.Kernel()
    assert list(k.compile_params.items()) == [
        ("trig_align_time", 0), ("ddr_play_bwidth", 2), ("envelope_type", None), ("da_srate", 8e9),
        ("ad_srate", 8e9), ("base_clock", 4e-9), ("target_chnl_type", "da"), ("intra_enable", False)]
    assert k.default_compile_params == k.compile_params and k.default_compile_params is not k.default_compile_params
    names = {key: [c.__name__ for c in value] if isinstance(value, list) else value.__name__
             for key, value in k.pass_params.items()}
    assert names == {
        "rules": ["KernelRule", "TrigWitiRule", "SelectJumpTypeRule", "EnvelopeRule", "PreConfigRule", "WitiRule",
                  "WtgAlign", "BranchRule", "PlayDDRRule", "TimingRule", "AddJumpRule"],
        "checkers": ["OverlapChecker", "EnvelopeChecker", "FmsiChecker", "PlyChecker", "IRNumberChecker",
                     "TwoCapiChecker", "EmptyWtgChecker", "WaveformChecker", "ProtChecker"],
        "optimizers": ["JumpImmOptimizer", "PlyiAmpOptimizer", "PlayDDROptimizer", "LoopOptimizer"],
        "translate": "NormalTranslator"}
    assert k.pass_params["rules"] is not K.Kernel().pass_params["rules"]


def test_decorated_kernel_per_call(recording):
    def prog(a: kv.Var):
        """Moves a into a register."""
        r: kv.Reg = a

    entry = K.kernel(prog)
    assert (entry.__name__, entry.__doc__, entry.__wrapped__) == ("prog", "Moves a into a register.", prog)
    first, second = entry(1), entry(2)
    assert first is not second and type(first) is K.SimulationKernel
    assert (first.name, first.func_args, first.func_kwargs) == ("prog", (1,), {})
    assert second.func_args == (2,) and second.var_symbol == {"a": 2}
    assert repr(first) == "<SimulationKernel:prog>"
    assert repr(first.create_scope()) == "<ScopeKernel:prog>"


def test_form_kernel_and_call_reparse():
    k = K.form_kernel(SOURCE, [3])
    assert type(k) is K.Kernel and k.name == "prog"
    first = k.instruction_list
    assert [str(ir) for ir in first] == ["movi %A0 3"]
    result = k(9)
    assert result is k.instruction_list and result is not first
    assert [str(ir) for ir in first] == ["movi %A0 3"] and [str(ir) for ir in result] == ["movi %A0 9"]
    assert (k.func_args, k.func_kwargs) == ((9,), {})
    assert k(a=4) is k.instruction_list and k.var_symbol == {"a": 4}


def test_form_kernel_names_program_until_the_definition_is_visited():
    k = K.Kernel(src=SOURCE, args=[1])
    assert k.name == "program" and k.instruction_list == [] and k.var_symbol == {}
    k.parse()
    assert k.name == "prog"


def test_parse_installs_new_compile_params_and_keeps_pass_params():
    k = K.form_kernel(SOURCE, [1])
    k.compile_params["base_clock"] = 8e-9
    marker = type("OtherTranslator", (), {})
    k.pass_params["translate"] = marker
    target_map = k.instr_target_map
    k.parse()
    assert k.compile_params["base_clock"] == 4e-9
    assert k.pass_params["translate"] is marker and k.instr_target_map is target_map


def test_kernel_made_from_nothing():
    k = K.Kernel()
    assert (k.name, k.top_src, k.parent, k.func_args, k.func_kwargs) == ("", None, k, None, None)
    assert isinstance(k.top_node, ast.Constant) and k.top_node.value is None
    assert repr(k) == "<Kernel:>"
    with pytest.raises(TypeError):
        k.parse()


@pytest.mark.parametrize("make", [K.Kernel, lambda: K.Kernel().create_scope()])
@pytest.mark.parametrize("name", ["Simulator", "simulator"])
def test_simulator_of_a_plain_kernel_is_not_implemented(make, name):
    kernel = make()
    with pytest.raises(NotImplementedError) as info:
        getattr(kernel, name)
    # The message names the kernel's class and the class that has a simulator.
    assert str(info.value) == (f"a {type(kernel).__name__} has no timing simulator: only a SimulationKernel has one "
                               "(the kernel decorator makes a SimulationKernel, form_kernel a plain Kernel)")


def test_a_kernel_made_by_form_kernel_says_which_kernel_has_a_simulator():
    k = K.form_kernel("def p(n: kv.Var):\n    kv.wait_points(n)\n", [64])
    with pytest.raises(NotImplementedError, match="a Kernel has no timing simulator: only a SimulationKernel has one"):
        k.simulator


def sim_a():
    pass


def sim_b():
    pass


def test_simulator_cache_sequence(recording):
    a, b = K.SimulationKernel(sim_a), K.SimulationKernel(sim_b)
    first = a.simulator
    assert a.simulator is first and first.kernel is a
    other = b.simulator
    again = a.simulator
    assert other.kernel is b and again is not first
    assert [entry[0] for entry in recording] == ["made", "made", "made"]
    a.Simulator = RecordingSimulator
    assert a.simulator is not again


def test_writing_simulator_class_empties_the_cache(recording):
    class Other(RecordingSimulator):
        pass

    a = K.SimulationKernel(sim_a)
    held = a.simulator
    a.Simulator = Other
    assert a.Simulator is Other and type(a.simulator) is Other and a.simulator is not held


def test_parse_of_a_simulation_kernel_resets_then_analyzes(recording):
    k = K.SimulationKernel(sim_a)
    recording.clear()
    k.parse()
    assert [(what, kernel) for what, kernel, _ in recording] == [("made", k), ("reset", k), ("analyze", k)]
    assert recording[1][2] is recording[2][2]


def test_form_kernel_of_simulation_kernel_fails():
    with pytest.raises(TypeError):
        K.SimulationKernel.form_kernel(SOURCE)


# ---- Scopes -----------------------------------------------------------------

SCOPED = """
def prog():
    r: kv.Reg = 1
    s: kv.Reg = 2
    n: kv.Var = 4
"""


def test_scope_fields():
    k = K.form_kernel(SCOPED)
    k.instruction_list.append("kept")
    scope = k.create_scope()
    assert type(scope) is K.ScopeKernel and scope.parent is k
    for shared in ["var_symbol", "frame_symbol", "envelope_symbol", "register_symbol", "loop_exit_stack",
                   "instr_target_map", "jail_tag", "compile_params", "pass_params", "top_node"]:
        assert getattr(scope, shared) is getattr(k, shared), shared
    for copied in ["name", "func_args", "func_kwargs", "top_src", "register_idx", "frame_idx", "_compile_loop_depth"]:
        assert getattr(scope, copied) == getattr(k, copied), copied
    for fresh in ["waveform_symbol", "freq_list_symbol", "demodulation_symbol"]:
        assert getattr(scope, fresh) == {} and getattr(scope, fresh) is not getattr(k, fresh)
    assert scope.instruction_list == [] and k.instruction_list[-1] == "kept"


@pytest.mark.needs_numpy
def test_scope_declarations_reach_the_shared_tables_only():
    k = K.form_kernel(SCOPED)
    before = list(k.instruction_list)
    scope = k.create_scope()
    for line in ["t: kv.Reg = 7", "u: kv.Reg = 8", "m: kv.Var = 1", "w: kv.Waveform = kv.waveform([1])"]:
        scope.visit(ast.parse(line).body[0])
    assert [str(ir) for ir in scope.instruction_list[:2]] == ["movi %A2 7", "movi %A3 8"]
    assert (k.register_idx, scope.register_idx) == (2, 4)
    assert k.register_symbol["t"] == 2 and k.var_symbol["m"] == 1
    assert "w" in scope.waveform_symbol and k.waveform_symbol == {}
    assert k.instruction_list == before


def test_scope_of_a_scope():
    k = K.form_kernel(SCOPED)
    inner = k.create_scope().create_scope()
    assert type(inner.parent) is K.ScopeKernel and inner.parent.parent is k
    assert inner.register_symbol is k.register_symbol and inner.var_symbol is k.var_symbol


def test_clear_makes_new_tables():
    k = K.form_kernel(SCOPED)
    scope = k.create_scope()
    k.clear()
    assert k.register_symbol == {} and scope.register_symbol == {"r": 0, "feedbackchnl_r": 0, "s": 1,
                                                                   "feedbackchnl_s": 1}
    assert (k.register_idx, k.instruction_list, k.loop_exit_stack) == (0, [], [])


FIELDS = ["name", "parent", "func_args", "func_kwargs", "top_src", "top_node", "var_symbol", "frame_symbol",
          "frame_idx", "envelope_symbol", "waveform_symbol", "freq_list_symbol", "demodulation_symbol",
          "register_symbol", "register_idx", "instruction_list", "instr_target_map", "jail_tag", "loop_exit_stack",
          "_compile_loop_depth", "compile_params", "pass_params"]
RENEWED_BY_CLEAR = {"var_symbol", "frame_symbol", "frame_idx", "envelope_symbol", "waveform_symbol",
                    "freq_list_symbol", "demodulation_symbol", "register_symbol", "register_idx", "instruction_list",
                    "loop_exit_stack", "_compile_loop_depth", "compile_params"}


@pytest.mark.parametrize("make", [K.Kernel, lambda: K.form_kernel(SCOPED), lambda: K.Kernel().create_scope()])
def test_fields_in_construction_order(make):
    assert list(vars(make())) == FIELDS


def test_clear_renews_the_state_and_keeps_the_identity():
    k = K.form_kernel(SCOPED)
    k.frame_idx = k.register_idx = k._compile_loop_depth = 3
    before = {name: getattr(k, name) for name in FIELDS}
    k.clear()
    for name in FIELDS:
        if name not in RENEWED_BY_CLEAR:
            assert getattr(k, name) is before[name], name
        elif isinstance(before[name], int):
            assert getattr(k, name) == 0, name
        else:
            assert getattr(k, name) is not before[name], name
    assert k.compile_params == k.default_compile_params and (k.waveform_symbol, k.instruction_list) == ({}, [])


# ---- Dedent -------------------------------------------------------------------

@pytest.mark.parametrize("source, expected", [
    ("    def f():\n        x\n", "def f():\n    x\n"),
    ("\tdef f():\n\t\tx\n", "\tdef f():\n\t\tx\n"),
    ("  a\n b\n    c\n", "a\n b\n  c\n"),
    ("def f():\n    x\n", "def f():\n    x\n"),
    ("    @dec\n    def f():\n        s = '''\n    in'''\n", "@dec\ndef f():\n    s = '''\nin'''\n"),
])
def test_remove_tabs(source, expected):
    assert K.Kernel._remove_tabs(source) == expected


def test_indented_source_parses_like_column_zero():
    indented = textwrap.indent(SCOPED.lstrip("\n"), "    ")
    assert [str(ir) for ir in K.form_kernel(indented).instruction_list] == \
        [str(ir) for ir in K.form_kernel(SCOPED).instruction_list]


def test_decorated_method_source_is_dedented_and_decorators_not_visited():
    class Holder:
        @K.kernel
        def method_kernel(r: kv.Reg = 5):
            kv.wait(1e-6)

    k = Holder.method_kernel()
    assert k.name == "method_kernel"
    assert [str(ir) for ir in k.instruction_list][0] == "movi %A0 5"


# ---- Visitor dispatch ------------------------------------------------------------

def test_subclass_handlers_plug_in():
    seen = []

    class Counting(K.Kernel):
        def visit_Pass(self, node):
            seen.append(node.lineno)

    assert type(Counting) is K.KelvoKernel
    Counting.form_kernel("def f(r: kv.Reg = 0):\n    pass\n    if r == 1:\n        pass\n")
    assert seen == [2, 4]


@pytest.mark.needs_numpy
def test_a_parsed_kernel_runs_through_the_default_pass():
    from corvane.kelvo.pass_driver import pass_driver

    k = K.form_kernel("def f(r: kv.Reg = 5):\n    kv.wait_trigger()\n    kv.debug(r)\n")
    lines = [line.split("#")[0].strip() for line in pass_driver(k)[-1].splitlines()]
    assert lines[0] == "movi %A0 5" and "wtg" in lines and "dbg %A0" in lines
    assert k.instr_target_map  # the translator wrote the addresses into the kernel
