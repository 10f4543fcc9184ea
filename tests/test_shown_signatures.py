"""The parameter lists that inspect.signature() and help() show, as Python
writes them, for each way a member binds its arguments."""

import inspect

import pytest

from corvane.compiler import assembler
from corvane.kelvo import _ir, pass_driver


@pytest.mark.parametrize("obj, shown", [
    # required and optional parameters, shown defaults, passed-on keywords
    (_ir.IRCapture, "(freq_list, acq_width, delay_width, play_width, raw_data_store=True, "
                    "iq_data_store=True, judge_data_store=True, double_fre_mode=False, *, kernel=None, **kwargs)"),
    (_ir.IREnvelope, "(envelope_i, envelope_q=None, amp=1, *, kernel=None, **kwargs)"),
    # keyword-only; the constructors along the cooperative chain
    (_ir.IRBase.__init__, "(self, /, *, kernel=None, **kwargs)"),
    (_ir.IRJumpImmNormal, "(target, *, kernel=None, **kwargs)"),
    # a constructor that only passes its keywords on, inherited
    (_ir.IRNop, "(*, kernel=None, **kwargs)"),
    # a chain that ends where a constructor takes no extra keywords
    (pass_driver.PassDriver, "(kernel)"),
    # no arguments at all; no extra keywords
    (_ir.IRBase.__len__, "(self, /)"),
    (_ir.IRNlw.set_idx, "(self, /, register_idx)"),
    # a member that reads its positionals itself, one that ignores them all
    (_ir.IRTrigger, "(*args, kernel=None, **kwargs)"),
    (_ir.SimulationIR.sim_data, "(self, /, *args, **kwargs)"),
    # module functions and class methods
    (_ir.kelvo_config, "(name, value)"),
    (assembler.Abi.compile, "(program)"),
    (assembler.Abi.parse, "(raw_line, line_num=0)"),
    # a metaclass's own __new__, an exception, parameters spelt in the doc
    (assembler.Abi, "(name, bases, namespace, **kwargs)"),
    (assembler.AsmSyntaxError, "(*args)"),
    (assembler.MoviAbi, "(*operands, line_num=-1, **named)"),
])
def test_shown_parameters(obj, shown):
    assert str(inspect.signature(obj)) == shown


@pytest.mark.parametrize("obj, doc", [
    # an operation documented where it is declared serves its overrides
    (_ir.IRMov.wait_time, _ir.IRBase.wait_time.__doc__),
    (_ir.IRCapture.overhead, _ir.IRBase.overhead.__doc__),
    (assembler.GtsiAbi.__bytes__, assembler.BaseAbi.__bytes__.__doc__),
    # a constructor without its own line says what its class is
    (_ir.IRMov.__init__, _ir.IRMov.__doc__),
])
def test_documented_once(obj, doc):
    assert doc and obj.__doc__ == doc


def test_doc_and_signature_stay_apart():
    # __doc__ is the one line; the parameters are not repeated in it.
    assert _ir.IRCapture.__doc__.startswith("One acquisition")
    assert assembler.Abi.__doc__.startswith("The metaclass")
    assert _ir.IRBase.__format__.__doc__ == "The instruction text formatted as a str under format_spec."
    assert _ir.IRBase.__format__.__text_signature__ == "($self, format_spec)"
