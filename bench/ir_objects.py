"""Making IR objects and their texts from Python: the library's classes against pure-Python ones.

For 100,000 objects each of IRNop, IRMov and IRJumpConditional, one object is
made and turned into text (str) per item. The reference classes below are the
same classes written in Python, with the same cooperative
super().__init__(**kwargs) chain through their categories and the same fields.
Two references are timed: one that draws its tags the documented way (the first ten
hex digits of a random UUID), and one with a trivially cheap tag source, which
shows the cost of everything but the tag. Prints microseconds per object and
the ratio reference time / library time (above 1: the library is faster).
The machine's speed may drift during a run; rounds alternate between the
variants and each keeps its best round.
"""
import abc
import itertools
import time
import uuid

from corvane.kelvo import _ir

COUNT = 100_000
REPEATS = 9


def reference_classes(new_tag):
    class GenTagMixin:
        @property
        def generate_tag(self):
            return new_tag()

    class IRBase(GenTagMixin, abc.ABC):
        def __init__(self, **kwargs):
            self.tag = self.generate_tag
            self.real_wait_time = 0
            self.line = 0
            self.kernel = kwargs.get("kernel")
            self.index_map = {}

        def __str__(self):
            self._check_attr()
            return self._pack_cmd()

        @abc.abstractmethod
        def _pack_cmd(self): ...

        @abc.abstractmethod
        def _check_attr(self): ...

    class PreIR(IRBase):
        def __init__(self, **kwargs):
            super().__init__(**kwargs)

        def __str__(self):
            self._check_attr()
            return self._pack_cmd()

        overhead = property(lambda self: 0)
        wait_time = property(lambda self: 0)

        def _pack_cmd(self):
            return ""

        def _check_attr(self):
            pass

    class UnfixIR(IRBase):
        def __init__(self, **kwargs):
            super().__init__(**kwargs)
            self.ir_sub = []
            self.irhead = 0

        overhead = property(lambda self: 0)
        wait_time = property(lambda self: 0)

        def _pack_cmd(self):
            return ""

        def _check_attr(self):
            pass

    class FakeIR(IRBase):
        def __init__(self, **kwargs):
            super().__init__(**kwargs)

        def _pack_cmd(self):
            return ""

        def _check_attr(self):
            pass

        overhead = property(lambda self: 0)
        wait_time = property(lambda self: 0)

    class IRPlaceholder(FakeIR):
        def _pack_cmd(self):
            return " "

    class IRNop(PreIR):
        @property
        def overhead(self):
            return 1

        @property
        def wait_time(self):
            return 1

        def _pack_cmd(self):
            return "nop"

    class IRMov(PreIR):
        def __init__(self, register_idx, value, **kwargs):
            super().__init__(**kwargs)
            self.idx = register_idx
            self.reg_value = value

        def __str__(self):
            self._check_attr()
            return self._pack_cmd()

        def _check_attr(self):
            pass

        @property
        def overhead(self):
            return 1

        @property
        def wait_time(self):
            return 1

        def _pack_cmd(self):
            return f"movi %A{self.idx} {self.reg_value}"

    class IRJumpConditional(UnfixIR):
        def __init__(self, register_idx, judge_result, feedback_chnl, jumpaddr=0, **kwargs):
            super().__init__(**kwargs)
            self.idx = register_idx
            self.result = judge_result
            self.irhead = 1
            self.jumpaddr = jumpaddr
            self.feedback_chnl = feedback_chnl
            self.intra_enable = False
            self.placeholder = 0

        def _check_attr(self):
            if isinstance(self.placeholder, IRPlaceholder):
                self.jumpaddr = self.index_map.get(self.placeholder.tag)
            else:
                self.jumpaddr = 0

        @property
        def overhead(self):
            return 4 if self.intra_enable else 5

        @property
        def wait_time(self):
            return 6

        def _pack_cmd(self):
            if self.intra_enable:
                if not 0 <= self.result <= 0xFFFFFFFF:
                    raise ValueError(f"comparison value {self.result} out of range")
                return f"jeqi 0x{self.result:08X} ${self.jumpaddr}"
            if not 0 <= self.feedback_chnl <= 0xFF:
                raise ValueError(f"feedback channel {self.feedback_chnl} out of range")
            if not 0 <= self.result <= 0xFFFF:
                raise ValueError(f"comparison value {self.result} out of range")
            return f"beqi %A{self.idx} 0x{self.feedback_chnl:02x}{self.result:04x} ${self.jumpaddr}"

    return {"IRNop": IRNop, "IRMov": IRMov, "IRJumpConditional": IRJumpConditional}


def uuid_tag():
    return uuid.uuid4().hex[:10]


_counter = itertools.count()


def cheap_tag():
    return f"{next(_counter):010x}"


# name -> (arguments, what one item does)
WORK = {
    "IRNop": ((), lambda cls, args: str(cls())),
    "IRMov": ((3, 100), lambda cls, args: str(cls(*args))),
    "IRJumpConditional": ((2, 5, 1), lambda cls, args: str(cls(*args))),
}


def seconds_per_object(cls, args, item):
    start = time.perf_counter()
    for _ in range(COUNT):
        item(cls, args)
    return (time.perf_counter() - start) / COUNT


def main():
    variants = {"library": {name: getattr(_ir, name) for name in WORK},
                "python": reference_classes(uuid_tag),
                "python, cheap tags": reference_classes(cheap_tag)}
    for name, (args, _) in WORK.items():
        assert len({str(classes[name](*args)) for classes in variants.values()}) == 1
    # Rounds alternate between the variants so that a slow spell of the
    # machine does not fall on one of them; each keeps its best round.
    best = {(name, variant): float("inf") for name in WORK for variant in variants}
    for _ in range(REPEATS):
        for name, (args, item) in WORK.items():
            for variant, classes in variants.items():
                best[name, variant] = min(best[name, variant], seconds_per_object(classes[name], args, item))
    print(f"{COUNT:,} objects each, made and turned into text; best of {REPEATS} rounds")
    print(f"{'class':<20}{'library us':>12}{'python us':>12}{'ratio':>8}{'python, cheap tags us':>24}{'ratio':>8}")
    for name in WORK:
        ours, theirs, cheap = (best[name, variant] for variant in variants)
        print(f"{name:<20}{ours * 1e6:>12.3f}{theirs * 1e6:>12.3f}{theirs / ours:>8.2f}"
              f"{cheap * 1e6:>24.3f}{cheap / ours:>8.2f}")


if __name__ == "__main__":
    main()
