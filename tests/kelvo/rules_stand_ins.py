"""Stand-ins for the ordering rules' neighbours: a kernel and IR instructions of chosen timing.

The timed stand-ins are user-defined subclasses of the categories, so the
rules meet them through attribute lookup, as they meet any user's subclass.
"""
from corvane.kelvo._ir import FakeIR, FixIR, IRNop, OverlapIR, PreIR, ReconstitutionIR, UnfixIR

DEFAULT_COMPILE_PARAMS = dict(trig_align_time=0, ddr_play_bwidth=2, envelope_type=None, da_srate=8e9,
                              ad_srate=8e9, base_clock=4e-09, target_chnl_type="da", intra_enable=False)


class StandInKernel:
    """What the rules and the IR read of a kernel: compile parameters and the tag-to-address table."""

    def __init__(self, **compile_params):
        self.compile_params = dict(DEFAULT_COMPILE_PARAMS, **compile_params)
        self.instr_target_map = {}
        self.instruction_list = []


KERNEL = StandInKernel()


def _timed(base):
    """A class of `base` whose timing is given; its objects carry KERNEL unless told otherwise."""

    class Timed(base):
        def __init__(self, wait_time=0, overhead=0, irhead=None, name="", kernel=KERNEL, **kwargs):
            super().__init__(kernel=kernel, **kwargs)
            self._wait, self._overhead, self.name = wait_time, overhead, name
            if irhead is not None:
                self.irhead = irhead

        @property
        def wait_time(self):
            return self._wait

        @wait_time.setter
        def wait_time(self, value):
            self._wait = value

        @property
        def overhead(self):
            return self._overhead

        def __repr__(self):
            return self.name or super().__repr__()

    Timed.__name__ = Timed.__qualname__ = "Timed" + base.__name__
    return Timed


Fix = _timed(FixIR)
Over = _timed(OverlapIR)
Head = _timed(UnfixIR)
Pre = _timed(PreIR)
Fake = _timed(FakeIR)
Recon = _timed(ReconstitutionIR)


def kinds(ir_list):
    """The class names of a list, for comparing fills."""
    return [type(ir).__name__ for ir in ir_list]


def nops(n):
    return ["IRNop"] * n


__all__ = ["StandInKernel", "KERNEL", "Fix", "Over", "Head", "Pre", "Fake", "Recon", "IRNop", "kinds", "nops",
           "DEFAULT_COMPILE_PARAMS"]
