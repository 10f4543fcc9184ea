"""Debug moves: dbg names a register, ctsto a bare register index."""
import pytest

from corvane.kelvo._ir import IRDbg, IRMov2Debug, OverlapIR, ReconstitutionIR

BASE_FIELDS = ["tag", "real_wait_time", "line", "kernel", "index_map"]


class Kernel:
    def __init__(self, **compile_params):
        self.compile_params = compile_params
        self.instr_target_map = {}


@pytest.mark.parametrize("cls,base,keyword,field,own_text", [
    (IRDbg, ReconstitutionIR, "reg_idx", "reg_idx", False),
    (IRMov2Debug, OverlapIR, "register_idx", "idx", True),
])
def test_class_and_operand(cls, base, keyword, field, own_text):
    kernel = Kernel()
    ir = cls(**{keyword: 4}, kernel=kernel, unknown=1)
    assert cls.__bases__ == (base,)
    assert list(vars(ir)) == BASE_FIELDS + [field]
    assert getattr(ir, field) == 4 and ir.kernel is kernel
    assert ("__str__" in vars(cls), "_check_attr" in vars(cls)) == (own_text, own_text)
    with pytest.raises(TypeError, match=f"missing 1 required positional argument: '{keyword}'"):
        cls()


@pytest.mark.parametrize("ir,text", [
    (IRDbg(0), "dbg %A0"),
    (IRDbg(15), "dbg %A15"),
    (IRDbg(99), "dbg %A99"),
    (IRMov2Debug(0), "ctsto 0"),
    (IRMov2Debug(7), "ctsto 7"),
    (IRMov2Debug(-3), "ctsto -3"),
])
def test_texts(ir, text):
    assert str(ir) == ir._pack_cmd() == text
    assert repr(ir) == f"<{type(ir).__name__}: {ir.tag}>: {text}"


@pytest.mark.parametrize("make", [lambda k: IRDbg(1, kernel=k), lambda k: IRMov2Debug(1, kernel=k)])
@pytest.mark.parametrize("kernel", [None, Kernel()], ids=["no kernel", "kernel"])
def test_costs_with_or_without_kernel(make, kernel):
    ir = make(kernel)
    assert (ir.overhead, ir.wait_time) == (1, 3)


def test_text_follows_the_field():
    ir = IRMov2Debug(1)
    ir.idx = 9
    assert str(ir) == "ctsto 9"
