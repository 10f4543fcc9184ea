"""The timing simulator of a simulation kernel.

``WaveTimingSimulator(kernel)`` is made from a kernel object; the kernel
calls ``reset()`` whenever it is cleared and ``analyze()`` after every
parse. This simulator adds up the simulated length of the kernel's
instructions: ``analyze()`` returns a summary and keeps it in ``result``.
"""

__all__ = ["SimulatorMeta", "WaveTimingSimulator"]


class SimulatorMeta(type):
    """Metaclass of the simulators: keeps every simulator class by name."""

    registry = {}

    def __new__(mcs, name, bases, attrs, **kwargs):
        """Create a simulator class."""
        return super().__new__(mcs, name, bases, attrs, **kwargs)

    def __init__(cls, name, bases, attrs):
        super().__init__(name, bases, attrs)
        SimulatorMeta.registry[name] = cls


class WaveTimingSimulator(metaclass=SimulatorMeta):
    """Sums the durations (in samples) of a kernel's simulated instructions."""

    def __init__(self, kernel):
        self.kernel = kernel
        self.result = None

    def reset(self):
        """Forget the last analysis."""
        self.result = None

    def analyze(self):
        """Count the kernel's instructions and the samples they simulate."""
        samples = 0
        simulated = 0
        for ir in self.kernel.instruction_list:
            duration = getattr(type(ir), "duration", None)
            if duration is None:
                continue
            try:
                samples += int(ir.duration)
            except Exception:  # a length that needs passes not yet run
                continue
            simulated += 1
        self.result = {"instructions": len(self.kernel.instruction_list), "simulated": simulated,
                       "samples": samples}
        return self.result
