"""Stand-ins for the two neighbours the IR classes rely on: the kernel and the translator."""
from corvane.kelvo._ir import IRPlaceholder


class StandInKernel:
    """What an IR object reads of its kernel: the compile parameters and the tag-to-address table."""

    def __init__(self, instr_target_map=None, **compile_params):
        self.instr_target_map = {} if instr_target_map is None else instr_target_map
        self.compile_params = compile_params


def translate(ir_list, kernel=None):
    """Give every object its word address as the translator does before it makes any text.

    Markers leave the list and hand their tag to the object after them; every
    object takes one word; the one table becomes every object's index_map and
    is merged into the kernel's instr_target_map. Returns the objects that
    remain, in address order.
    """
    table, program, waiting = {}, [], []
    for ir in ir_list:
        if isinstance(ir, IRPlaceholder):
            waiting.append(ir.tag)
            continue
        if waiting:
            ir.tag = waiting[-1]
        for tag in waiting + [ir.tag]:
            table[tag] = len(program)
        waiting = []
        program.append(ir)
    assert not waiting, "a marker must not end the list"
    for ir in program:
        ir.index_map = table
    if kernel is not None:
        kernel.instr_target_map.update(table)
    return program
