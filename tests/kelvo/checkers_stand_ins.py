"""What the checker tests build their lists from.

A kernel that raises the first error record as the kernel does, IR objects
of chosen timing for each category, and short builders of real IR objects
carrying a kernel.
"""
import ast
import textwrap

import pytest

np = pytest.importorskip("numpy")

from corvane.kelvo import _ir

CYCLE = 4e-09  # the default base clock, in seconds


class CheckKernel:
    """The kernel as the checkers meet it: compile parameters, pass parameters, and with_error.

    with_error raises the first record as an instance of its error class,
    with the text the kernel makes: the kernel name, the line and source of
    the top-level statement the offending IR came from (the definition
    itself when none matches), then "[error <code>]-<class> <message>".
    """

    def __init__(self, source="def k():\n    pass\n", pass_params=None, **compile_params):
        self.top_src = textwrap.dedent(source)
        self.top_node = ast.parse(self.top_src)
        self.name = self.top_node.body[0].name
        self.compile_params = compile_params
        self.instr_target_map = {}
        self.instruction_list = []
        self.pass_params = pass_params

    def node_line(self, error_ir):
        definition = self.top_node.body[0]
        for statement in definition.body:
            if statement.lineno == error_ir.line:
                return statement
        return definition

    def with_error(self, error):
        if not isinstance(error, list):
            raise TypeError("with_error() argument 'error' must be list")
        for record in error:
            code, error_type, msg = record[5], record[4], record[0]
            node = self.node_line(record[2])
            segment = ast.get_source_segment(self.top_src, node)
            raise error_type(f'in kernel {self.name}, line {node.lineno}, "{segment}":\n'
                             f"[error {code}]-{error_type.__name__} {msg}")


KERNEL = CheckKernel()


class _Timed:
    """An IR object whose wait_time and overhead are what the test says."""

    def __init__(self, wait_time=1, overhead=1, **kwargs):
        super().__init__(**kwargs)
        self._timing = (wait_time, overhead)

    @property
    def wait_time(self):
        return self._timing[0]

    @property
    def overhead(self):
        return self._timing[1]

    def _pack_cmd(self):
        return "timed"

    def _check_attr(self):
        pass


class Fixed(_Timed, _ir.FixIR):
    """A fixed-duration instruction."""


class Overlapping(_Timed, _ir.OverlapIR):
    """An instruction that may run while the one before it waits."""


class Other(_Timed, _ir.ReconstitutionIR):
    """An instruction of none of the categories that end an overlap window."""


def envelope(samples, q=None):
    """An envelope placed at sample 0: `samples` (a count or the values) and optional quadrature values."""
    values = np.zeros(samples) if isinstance(samples, int) else np.asarray(samples, dtype=float)
    env = _ir.IREnvelope(values, q)
    env.envelope_slice = slice(0, len(values), 1)
    return env


def play(samples=256, amp=0.5, cls=_ir.IRPlayImm, kernel=KERNEL):
    """A play of a `samples`-sample envelope; 256 samples are 8 cycles (wait_time 10, overhead 2)."""
    return cls(0, envelope(samples), amp, 0, 1e8, 0, kernel=kernel)


def capture(width=1e-06, kernel=KERNEL):
    return _ir.IRCapture([0], width, 0, 1e-06, kernel=kernel)


def delay(cycles, kernel=KERNEL):
    """A delay of `cycles` clock cycles (overhead 2)."""
    return _ir.IRDelay(cycles * CYCLE, kernel=kernel)


def wait(cycles, kernel=KERNEL):
    return _ir.IRWait(cycles * CYCLE, kernel=kernel)


def nops(count):
    return [_ir.IRNop() for _ in range(count)]


def block(head, members):
    """A block head holding `members` in its ir_sub."""
    head.ir_sub = list(members)
    return head


def wait_trig(members=()):
    return block(_ir.IRWaitTrig(kernel=KERNEL), members)


def branch(members=()):
    """A conditional-jump block head."""
    return block(_ir.IRJumpConditional(2, 5, 1, kernel=KERNEL), members)


def neighbours(record):
    """The previous, offending and next items of a record."""
    return record[1], record[2], record[3]
