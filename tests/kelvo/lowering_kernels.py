"""Helpers of the statement-lowering tests: one-statement kernels made from
source lines, and short views of what they lowered to."""
import pytest

from corvane.kelvo import kernel as K

# Registers r (index 0), s (1) and t (2), compile-time values n and arr,
# an Int name k and an envelope e.
DECLARED = (
    "r: kv.Reg = 0",
    "s: kv.Reg = 0",
    "t: kv.Reg = 0",
    "n: kv.Var = 4",
    "arr: kv.Var = [1, 5, 9]",
    "k: kv.Int = 5",
    "e: kv.Envelope = kv.ins_envelope(np.ones(8))",
)
PREAMBLE = len(DECLARED) + 1  # the last line before the statement under test


def source(*lines, declared=DECLARED):
    return "def f():\n" + "".join(f"    {line}\n" for line in (*declared, *lines))


def lowered(*lines, declared=DECLARED):
    """The kernel, and the IR the lines after the declarations produced."""
    k = K.form_kernel(source(*lines, declared=declared))
    first = sum(1 for line in declared if "kv.Reg" in line or "kv.ins_envelope" in line)
    return k, k.instruction_list[first:]


def refusal(*lines, declared=DECLARED):
    with pytest.raises(K.KernelParseError) as info:
        K.form_kernel(source(*lines, declared=declared))
    return str(info.value)


def message(text):
    """The detail of a compile error, after the kernel, line and segment."""
    return text.rsplit("\":\n", 1)[1]


def error_line(text):
    return int(text.split(", line ", 1)[1].split(",", 1)[0])


def kinds(ir_list):
    return [type(ir).__name__ for ir in ir_list]


def texts(ir_list):
    return [str(ir) for ir in ir_list if type(ir).__name__ != "IRPlaceholder"]


def target_of(jump):
    """The marker or object a jump leads to."""
    return jump.target if type(jump).__name__ == "IRJumpImmNormal" else jump.placeholder


@pytest.fixture
def hooked(monkeypatch):
    """A built-in `lowering_probe` that logs its calls and its if/for hooks;
    it returns its arguments. Import the fixture into a test module to use it."""
    from corvane.kelvo import _functions

    log = []

    def lowering_probe(*args):
        log.append(("call", args))
        return list(args)

    lowering_probe.if_call = lambda kernel, node, *args: log.append(("if_call", type(node).__name__, args))
    lowering_probe.for_call = lambda kernel, node, *args: log.append(("for_call", type(node).__name__, args))
    K.function(lowering_probe)
    yield log
    del _functions.KernelFunction._registry["lowering_probe"]
    monkeypatch.delattr(K, "lowering_probe")
    monkeypatch.delattr(_functions, "lowering_probe")
    _functions.__all__.remove("lowering_probe")


JUMP_NAMES = {"IRJumpInside": "jump", "IRJumpImmNormal": "back", "IRJumpConditional": "eq",
              "IRJumpConditionalNeq": "ne", "IRJumpConditionalGt": "gt", "IRCaseEndJump": "end"}


def layout(ir_list):
    """One word per item: "|" for a marker, a jump's kind and the position of
    its target ("jump->4"), "case 3->5" for a case header (the position of
    the marker that carries its tag), "match", or the text of an instruction."""
    position = {id(item): i for i, item in enumerate(ir_list)}
    markers = {item.tag: i for i, item in enumerate(ir_list) if type(item).__name__ == "IRPlaceholder"}
    words = []
    for item in ir_list:
        name = type(item).__name__
        if name == "IRPlaceholder":
            words.append("|")
        elif name in JUMP_NAMES:
            words.append(f"{JUMP_NAMES[name]}->{position.get(id(target_of(item)), '?')}")
        elif name == "IRMatchHeader":
            words.append(f"case {item.case_num}->{markers.get(item.tag, '?')}")
        elif name == "IRMatch":
            words.append("match")
        else:
            words.append(str(item))
    return words


@pytest.fixture
def taking(monkeypatch):
    """A built-in `lowering_take` that takes one register and one frame of the
    kernel it is called on (as a declaration inside a scope would) and returns
    a nop. Import the fixture into a test module to use it."""
    from corvane.kelvo import _functions
    from corvane.kelvo._ir import IRNop

    def lowering_take():
        return IRNop()

    def take(kernel, call):
        kernel.register_idx += 1
        kernel.frame_idx += 1

    lowering_take.pre_call = take
    K.function(lowering_take)
    yield
    del _functions.KernelFunction._registry["lowering_take"]
    monkeypatch.delattr(K, "lowering_take")
    monkeypatch.delattr(_functions, "lowering_take")
    _functions.__all__.remove("lowering_take")
