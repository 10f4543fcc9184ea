"""Repeated compiles keep their memory bounded: the garbage of the compiles
before (kernels and their IR live in reference cycles) is collected when a
later entry point starts, once they built a compile's worth of IR, and not
at all while the host keeps the collector disabled."""
import gc
import weakref

import pytest

from corvane.kelvo.kernel import Kernel
from corvane.kelvo.pass_driver import pass_driver

pytest.importorskip("numpy")  # the pass driver's first result is an array

# 1,200 IR objects: more than the compile's worth after which the next
# entry collects
LONG = "def long(amp: kv.Var):\n    r: kv.Reg = 0\n" + "    kv.wait(1e-7)\n" * 1200
SHORT = "def short():\n    r: kv.Reg = 0\n    kv.wait(1e-7)\n"


@pytest.fixture
def collector_enabled():
    was_enabled = gc.isenabled()
    gc.enable()
    gc.collect()  # nothing built before counts
    yield
    if not was_enabled:
        gc.disable()


def dropped_compile(source):
    """A weak reference to the kernel of a whole compile that nothing holds
    any more, its objects past the collector's youngest generation (where
    a collection of that generation alone does not reach them)."""
    kernel = Kernel.form_kernel(source, [0.5])
    pass_driver(kernel)
    gc.collect(0)
    return weakref.ref(kernel)


@pytest.mark.parametrize("entry", ["form_kernel", "wrap"])
def test_the_next_entry_collects_a_dropped_compile(collector_enabled, entry):
    dead = dropped_compile(LONG)
    assert dead() is not None  # in cycles: reference counting alone cannot free it
    if entry == "form_kernel":
        Kernel.form_kernel(SHORT, [])
    else:
        def short():
            kv.wait(1e-7)  # noqa: F821 - a kernel name
        Kernel.wrap(short)()
    assert dead() is None


def test_a_disabled_collector_is_left_alone(collector_enabled):
    gc.disable()
    try:
        dead = dropped_compile(LONG)
        Kernel.form_kernel(SHORT, [])
        assert dead() is not None
    finally:
        gc.enable()
    gc.collect()
    assert dead() is None


def test_the_assembler_step_sets_off_no_walk_of_the_live_compile(collector_enabled):
    """`Abi.compile(result[-1])` comes right after the pass driver built the
    compile's objects, all still alive: looking the class method up must not
    make the object that sets off a collection of them."""
    from corvane.compiler.assembler import Abi

    result = pass_driver(Kernel.form_kernel(LONG, [0.5]))
    assert gc.get_count()[0] > gc.get_threshold()[0]  # a collection is due
    started = []
    gc.callbacks.append(lambda phase, info: started.append(info["generation"]) if phase == "start" else None)
    try:
        Abi.compile(result[-1])
    finally:
        gc.callbacks.pop()
    assert started == []
