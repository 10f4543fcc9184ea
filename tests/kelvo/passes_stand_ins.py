"""Stand-ins for the pass tests: a kernel with what the back-end stages read of
it, and stage classes that log what the pass driver does with them."""
import pytest

np = pytest.importorskip("numpy")

from corvane.kelvo._ir import IRDelay, IREnvelope, IRWaitTrig


class PassKernel:
    """What the pass driver, the translators and the IR objects use of a kernel."""

    def __init__(self, instruction_list=(), pass_params=None, log=None, **compile_params):
        self.instruction_list = list(instruction_list)
        self.pass_params = {"rules": [], "checkers": [], "optimizers": []} if pass_params is None else pass_params
        self.compile_params = compile_params
        self.instr_target_map = {}
        self.log = [] if log is None else log

    def with_error(self, errors):
        self.log.append(("with_error", list(errors)))
        if errors:
            message, _previous, _offending, _next, error_class, code = errors[0]
            raise error_class(f"[error {code}]-{error_class.__name__} {message}")


def logging_stages(log):
    """Stage classes whose objects log their making and their calls into `log`.

    Every call logs the list object it received and returns a new list with
    one more item, so each stage's input can be traced to its predecessor.
    """

    def named(role, name, body):
        def init(self):
            log.append(("new", name))

        return type(name, (), {"__init__": init, role: body})

    def rule(name):
        def order_ins(self, ir_list, **kwargs):
            log.append(("order_ins", name, ir_list, kwargs))
            return ir_list + [name]

        return named("order_ins", name, order_ins)

    def checker(name, records=()):
        def check_ir(self, ir_list):
            log.append(("check_ir", name, ir_list))
            return ir_list + [name], list(records)

        return named("check_ir", name, check_ir)

    def optimizer(name):
        def optimize_ir(self, ir_list):
            log.append(("optimize_ir", name, ir_list))
            return ir_list + [name]

        return named("optimize_ir", name, optimize_ir)

    def translator(name, result):
        def translate_ir(self, ir_list, **kwargs):
            log.append(("translate_ir", name, ir_list, kwargs))
            return result

        return named("translate_ir", name, translate_ir)

    return rule, checker, optimizer, translator


def kinds(log):
    """The log without the lists and keywords: what happened, in order."""
    return [entry[:2] for entry in log]


def block(head=None, *members):
    """A block head holding `members`; a wait-for-trigger head by default."""
    head = IRWaitTrig() if head is None else head
    head.ir_sub = list(members)
    return head


def delay(kernel, cycles=10):
    return IRDelay(cycles * 4e-9, kernel=kernel)


def envelope(samples):
    return IREnvelope(np.asarray(samples))
