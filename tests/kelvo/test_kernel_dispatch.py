"""Which kernel methods, registry lookups and hooks a compile calls.

The front end calls the library's own operations without a Python-level
call; everything a user replaces (a subclass's method, an attribute of a
kernel, the registry's lookups, a hook added at any time) must still be
called, with the same arguments.
"""
import pytest

from corvane.kelvo import _functions
from corvane.kelvo import kernel as K

pytest.importorskip("numpy")  # the kernels declare envelopes

SOURCE = """\
def f(amp: kv.Var):
    r: kv.Reg = 0
    lo: kv.Frame = kv.frame(4.5e9, 0.0, 1)
    e: kv.Envelope = kv.ins_envelope(np.ones(64))
    kv.wait(1e-7)
    kv.play(lo, e, amp)
    kv.wait(2e-7)
"""


def texts(k):
    return [str(ir) for ir in k.instruction_list]


REFERENCE = texts(K.form_kernel(SOURCE, [0.5]))


@pytest.fixture
def wait_hook(monkeypatch):
    """Records the calls of a pre_call hook set on the built-in wait."""
    seen = []
    monkeypatch.setattr(_functions.wait, "pre_call", lambda kernel, call: seen.append((kernel, call.func.id)),
                        raising=False)
    return seen


def test_a_hook_added_after_a_compile_runs_at_every_call_and_stops_once_removed(monkeypatch):
    K.form_kernel(SOURCE, [0.5])  # the kernel is the calling one, and wait has no hook
    seen = []
    monkeypatch.setattr(_functions.wait, "pre_call", lambda kernel, call: seen.append(kernel), raising=False)
    k = K.form_kernel(SOURCE, [0.5])
    assert seen == [k, k]
    monkeypatch.delattr(_functions.wait, "pre_call")
    K.form_kernel(SOURCE, [0.5])
    assert len(seen) == 2


def test_a_hook_set_on_the_registered_object_runs():
    seen = []
    registered = _functions.KernelFunction._registry["wait"]
    registered.pre_call = lambda kernel, call: seen.append(call.func.id)
    try:
        K.form_kernel(SOURCE, [0.5])
    finally:
        del registered.pre_call
    assert seen == ["wait", "wait"]


@pytest.mark.parametrize("hook", ["pre_call", "_hook"])
def test_the_registry_class_s_replaced_hooks_run_at_every_call(monkeypatch, hook):
    seen = []
    original = getattr(_functions.KernelFunction, hook)

    def replaced(self, *args):
        seen.append(self.__name__)
        return original(self, *args)

    K.form_kernel(SOURCE, [0.5])
    monkeypatch.setattr(_functions.KernelFunction, hook, replaced)
    K.form_kernel(SOURCE, [0.5])
    assert seen[:2] == ["frame", "ins_envelope"] and seen.count("wait") == 2


def test_the_registry_s_replaced_lookups_decide(monkeypatch, wait_hook):
    asked = []

    def has_func(cls, name):
        asked.append(name)
        return name != "wait"

    monkeypatch.setattr(_functions.KernelFunction, "has_func", classmethod(has_func))
    assert texts(K.form_kernel(SOURCE, [0.5])) == REFERENCE
    assert asked == ["frame", "ins_envelope", "wait", "play", "wait"]
    assert wait_hook == []  # has_func said no: no hook


def test_a_registry_bound_in_the_kernel_namespace_is_asked(monkeypatch, wait_hook):
    got = []

    class Registry(_functions.KernelFunction):
        @classmethod
        def get_func(cls, name):
            got.append(name)
            return super().get_func(name)

    monkeypatch.setattr(K, "KernelFunction", Registry)
    k = K.form_kernel(SOURCE, [0.5])
    assert got == ["frame", "ins_envelope", "wait", "play", "wait"]
    assert wait_hook == [(k, "wait"), (k, "wait")]


def test_a_function_registered_under_a_table_of_another_kind_is_found(monkeypatch, wait_hook):
    class Table(dict):
        pass

    monkeypatch.setattr(_functions.KernelFunction, "_registry", Table(_functions.KernelFunction._registry))
    k = K.form_kernel(SOURCE, [0.5])
    assert wait_hook == [(k, "wait"), (k, "wait")]


def recording(name, log):
    base = getattr(K.Kernel, name)

    def method(self, *args):
        log.append(name)
        return base(self, *args)

    return method


OPERATIONS = ["visit", "visit_Expr", "visit_Call", "_kv_func_precall", "_kernel_eval", "_raise_error"]


@pytest.mark.parametrize("name", OPERATIONS)
def test_a_subclass_override_is_called(name):
    log = []
    Sub = type("Sub", (K.Kernel,), {name: recording(name, log)})
    if name == "_raise_error":
        with pytest.raises(K.KernelParseError):
            Sub.form_kernel(SOURCE.replace("kv.wait(1e-7)", "kv.wait(-1.0)"), [0.5])
        assert log == [name]
        return
    assert texts(Sub.form_kernel(SOURCE, [0.5])) == REFERENCE
    assert log.count(name) >= 3


@pytest.mark.parametrize("name", ["visit_Call", "_kv_func_precall", "_kernel_eval"])
def test_an_attribute_of_the_kernel_is_called_in_place_of_the_method(name):
    k = K.Kernel(src=SOURCE, args=[0.5])
    log = []
    base = getattr(K.Kernel, name)
    setattr(k, name, lambda *args: (log.append(name), base(k, *args))[1])
    k.parse()
    assert texts(k) == REFERENCE
    assert log.count(name) >= 3


def test_a_kernel_function_call_naming_locals_list_gets_the_four_tables(monkeypatch):
    got = []

    def tables(value):
        got.append(value)
        return _functions.wait(1e-7)

    monkeypatch.setattr(K, "tables", tables, raising=False)
    k = K.form_kernel("def f():\n    r: kv.Reg = 0\n    kv.tables(locals_list)\n")
    assert got == [[k.var_symbol, k.envelope_symbol, k.frame_symbol, k.register_symbol]]


def test_kernel_eval_called_by_a_host_sees_its_list_and_refuses_what_is_no_sequence():
    k = K.form_kernel(SOURCE, [0.5])
    call = K.ast.parse("wait(locals_list[0]['t'])", mode="eval").body
    tables = [{"t": 3e-7}]
    assert str(k._kernel_eval(call, tables)) == str(_functions.wait(3e-7))
    with pytest.raises(TypeError, match="locals_list must be a sequence of tables"):
        k._kernel_eval(call, 5)


def test_a_deep_visit_ends_in_a_recursion_error_not_a_crash():
    import sys

    depth = 60
    lines = ["def f():", "    r: kv.Reg = 0"]
    for level in range(depth):
        lines.append("    " * (level + 1) + "if r == 1:")
    lines.append("    " * (depth + 1) + "kv.wait(1e-7)")
    limit = sys.getrecursionlimit()
    sys.setrecursionlimit(120)
    try:
        with pytest.raises(RecursionError, match="maximum recursion depth exceeded"):
            K.form_kernel("\n".join(lines) + "\n")
    finally:
        sys.setrecursionlimit(limit)


def test_the_node_a_kv_call_names_is_its_rewritten_copy(monkeypatch):
    got = []

    def probe(n):
        got.append((type(n.func).__name__, n.func.id, n.lineno, n.col_offset))
        return _functions.wait(1e-7)

    monkeypatch.setattr(K, "probe", probe, raising=False)
    k = K.form_kernel("def f():\n    kv.probe(node)\n")
    assert got == [("Name", "probe", 2, 4)]
    assert k.instruction_list[-1].line == 2


@pytest.mark.parametrize("statement", ["kv.wait(-1.0)", "kv.wait(-1.0 * 2)", "kv.nosuch(1)", "kv.wait(width=1e-7)"])
def test_an_error_at_a_kv_call_reports_its_rewritten_copy(statement):
    seen = []

    class Sub(K.Kernel):
        def _raise_error(self, error_type, node, msg):
            seen.append((type(node.func).__name__, node.func.id, node.lineno, node.col_offset))
            return super()._raise_error(error_type, node, msg)

    with pytest.raises(K.KernelParseError):
        Sub.form_kernel(f"def f():\n    {statement}\n")
    assert seen == [("Name", statement[3:statement.index("(")], 2, 4)]


def test_a_kv_call_printed_back_to_text_is_evaluated_by_its_bare_name():
    k = K.form_kernel("def f():\n    kv.wait(1e-7 * 2)\n")
    assert str(k.instruction_list[-1]) == str(_functions.wait(2e-7))


@pytest.fixture
def recorder(monkeypatch):
    """Host functions first, second and probe in the kernel namespace, logging their calls in order."""
    log = []

    def named(name, result):
        def function(*args):
            log.append((name, args))
            return result(*args)

        monkeypatch.setattr(K, name, function, raising=False)

    named("first", lambda: 1)
    named("second", lambda value: value * 2)
    named("probe", lambda *args: _functions.wait(1e-7))
    return log


def test_calls_among_the_arguments_run_in_the_order_python_runs_them(recorder):
    K.form_kernel("def f(n: kv.Var):\n    kv.probe(first(), second(n), second(first()))\n", [4])
    assert recorder == [("first", ()), ("second", (4,)), ("first", ()), ("second", (1,)), ("probe", (1, 8, 2))]


def test_a_call_among_the_arguments_that_changes_the_tree_changes_not_what_is_evaluated(monkeypatch, recorder):
    monkeypatch.setattr(K, "clear_args", lambda call: call.args.clear(), raising=False)
    K.form_kernel("def f():\n    kv.probe(clear_args(node), 7)\n")
    assert recorder == [("probe", (None, 7))]


@pytest.mark.parametrize("argument, detail", [
    ("np.nosuch(1)", "Function Parse Error, module 'numpy' has no attribute 'nosuch'"),
    ("nosuch(1)", "Function Parse Error, name 'nosuch' is not defined"),
    ("np.ones(-1)", "Function Parse Error, negative dimensions are not allowed"),
])
def test_a_failing_call_among_the_arguments_is_reported_at_the_kv_call(argument, detail):
    with pytest.raises(K.KernelParseError) as info:
        K.form_kernel(f"def f():\n    kv.wait({argument})\n")
    assert str(info.value).endswith(detail)
    assert f"kv.wait({argument})" in str(info.value)


def test_an_evaluation_that_empties_the_host_s_list_still_reads_the_tables_it_was_given():
    k = K.form_kernel(SOURCE, [0.5])
    call = K.ast.parse("pair(clear(locals_list), width)", mode="eval").body
    tables = [{"pair": lambda first, second: (first, second), "clear": lambda tables: tables.clear(), "width": 7}]
    assert k._kernel_eval(call, tables) == (None, 7)
    assert tables == []
