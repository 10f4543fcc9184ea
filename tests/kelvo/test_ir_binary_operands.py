"""Binary operands of instruction texts: a plain non-negative int is written
at once, any other value exactly as format(value, "0<width>b") writes it."""
import pytest

from corvane.kelvo._ir import IRCapture


class Kernel:
    compile_params = {"base_clock": 4e-9, "ad_srate": 8e9}


class Flags(int):
    """An int subclass with its own binary text."""

    def __format__(self, format_spec):
        return "flags"


@pytest.mark.parametrize("para, written", [
    (0, "0b0000"),
    (5, "0b0101"),
    (0b10110, "0b10110"),  # wider than the field: not cut
    (2**70, "0b1" + "0" * 70),
    (-1, "0b-001"),  # the sign counts in the width, as format() pads
    (True, "0b0001"),
    (Flags(3), "0bflags"),
])
def test_para_field_is_written_as_format_writes_it(para, written):
    ir = IRCapture([], 1e-6, 0, 1e-6, kernel=Kernel())
    ir.para = para
    assert str(ir).split()[-1] == written
