"""Copies of command records: the builder copies a queue's records natively
when it compiles it, and copy.copy/copy.deepcopy copy them the Python way.
Every copy is a record of its own whose fields read back as the original's,
on every Python version (3.13 keeps a fresh object's attributes inline, where
a dict set under it would go unseen)."""
import copy

import pytest

from corvane.compiler import kelvo


def compiled_queue():
    queue = kelvo.InstructionQ()
    queue.wait()
    queue.wait_for_trigger()
    queue.play_zero(1e-7)
    return queue, queue._compile()


def test_compiled_records_are_copies_with_the_same_fields():
    queue, records = compiled_queue()
    assert records == queue.i_set
    for original, twin in zip(queue.i_set, records):
        assert twin is not original and type(twin) is type(original)
        assert vars(twin) == vars(original) and list(vars(twin)) == list(vars(original))
        assert repr(twin) == repr(original) and twin.tag == original.tag


def test_a_compiled_copy_is_independent_of_its_original():
    queue, records = compiled_queue()
    twin, original = records[0], queue.i_set[0]
    twin.tag = "changed"
    twin.extra = 1
    assert original.tag != "changed" and not hasattr(original, "extra")
    del twin.extra
    assert vars(twin) == {**vars(original), "tag": "changed"}


@pytest.mark.parametrize("copier", [copy.copy, copy.deepcopy])
def test_the_copy_module_copies_records(copier):
    queue, _ = compiled_queue()
    for original in queue.i_set:
        twin = copier(original)
        assert twin == original and twin is not original and vars(twin) == vars(original)
