"""The parameter lists that inspect.signature() and help() show, as Python
writes them, for each way a member binds its arguments."""

import inspect

import pytest

from corvane.compiler import assembler, command_assembler, kelvo
from corvane.kelvo import _checkers, _ir, _optimizations, _rules, _translate, kernel, pass_driver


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
    # optional parameters whose absence the member tells from any value
    (kelvo.InsChannel, "(freqs=<not given>, envelopes=<not given>)"),
    (kelvo.InsChannel.ins_frame, "(self, /, freq, idx=<not given>)"),
    (kelvo.InstructionQ.play_wave, "(self, /, wave, amp=<not given>, freq=<not given>, phase=<not given>)"),
    (kernel.Kernel, "(func=<not given>, args=<not given>, kwargs=<not given>, src=<not given>)"),
    (kernel.Kernel.visit_Compare, "(self, /, node, invert=<not given>)"),
    # members of the other families: rules, checkers, optimizers, translators
    (_rules.TimingRule.order_ins, "(self, /, ir_list, **kwargs)"),
    (_rules.ReTagRule.order_ins, "(self, /, ir_list, is_unfix=False, **kwargs)"),
    (_checkers.check_limit, "(index, ir_list, error)"),
    (_checkers.OverlapChecker.check_ir, "(self, /, ir_list)"),
    (_optimizations.PlayDDROptimizer.optimize_ir, "(self, /, ir_list, **kwargs)"),
    (_translate.NormalTranslator.get_waveform, "(self, /, ir_list)"),
    (_ir.IRWait, "(width, *, kernel=None, **kwargs)"),
    (_ir.IRADDIM, "(register_idx, target, value, *, kernel=None, **kwargs)"),
    (command_assembler.Assembler.probe_points, "(self, /, probe_ch)"),
    (command_assembler.QInsMov, "(tag, reg, value, type='=')"),
    # a subclass in Python: the library's constructor, or its own
    (type("Mine", (_ir.IRMov,), {}), "(register_idx, value, *, kernel=None, **kwargs)"),
])
def test_shown_parameters(obj, shown):
    assert str(inspect.signature(obj)) == shown


def test_not_given_is_no_value_a_caller_passes():
    # The shown default is a marker, not an index: passing it is refused.
    default = inspect.signature(kelvo.InsChannel.ins_frame).parameters["idx"].default
    assert repr(default) == "<not given>"
    with pytest.raises(ValueError, match="idx"):
        kelvo.InsChannel().ins_frame(4e8, idx=default)


@pytest.mark.parametrize("cls", [_ir.IRCapture, _ir.IRNop, _ir.IRTrigger, type("Mine", (_ir.IRMov,), {}),
                                 kelvo.InsChannel, kernel.Kernel, command_assembler.QInsMov])
def test_constructor_bound_to_its_class(cls):
    # inspect (from 3.13) reads a class's __init__ statically and binds it to
    # the class, as a function would be; the parameters it then shows are the
    # class's, and calling it is refused as calling it on the class always was.
    init = inspect.getattr_static(cls, "__init__")
    bound = type(init).__get__(init, cls, type(cls))
    assert str(inspect.signature(bound)) == str(inspect.signature(cls))
    if not issubclass(cls, _ir.GenTagMixin):
        return  # a builder or record class's constructor binds any object
    with pytest.raises(TypeError, match="doesn't apply to a"):
        bound()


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
