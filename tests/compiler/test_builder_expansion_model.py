"""Random nested programs of if, else and loop blocks, compiled by the builder
and by a small model of the expansion patterns, end-marker resolution and
closing records written from the rules alone: the record classes, every
jump's destination, and the loop counters must agree."""
import itertools
import random

import pytest

from corvane.compiler import kelvo

COUNTERS = 15  # registers left once the channel's variable "a" holds register 0


class Model:
    """The expected queue body as (class name, id, target id, fields) rows."""

    def __init__(self):
        self.ids = itertools.count()
        self.counters = itertools.count(1)

    def row(self, name, target=None, **fields):
        return [name, next(self.ids), target, fields]

    def wait(self):
        return self.row("QInsWait")

    def flatten(self, nodes):
        rows = []
        for node in nodes:
            rows += self.expand(node) if node["kind"] in ("if", "loop") else [list(node["row"])]
        return rows

    def expand(self, node):
        if node["kind"] == "if":
            body = self.flatten(node["body"])
            alt = self.flatten(node["else"]) if node["else"] is not None else []
            alt += [self.wait() for _ in range(3 - len(alt))]
            marker = self.row("marker")
            body.append(marker)
            condition = list(node["row"])
            condition[2] = body[0][1]
            over = self.row("QInsJump", marker[1])
            return [self.wait(), condition, self.wait(), self.wait(), *alt, self.wait(), over, self.wait(),
                    self.wait(), *body]
        body = self.flatten(node["body"])
        if "reg" not in node:
            node["reg"] = next(self.counters)
        reg = node["reg"]
        body.append(self.row("QInsMov", reg=reg, value=1, type="+"))
        marker = self.row("marker")
        return [self.row("QInsMov", reg=reg, value=0, type="="), *body, self.wait(),
                self.row("QInsJumpWithReg", marker[1], reg=reg, value=node["times"]), self.wait(), self.wait(),
                self.row("QInsJump", body[0][1]), marker, self.wait(), self.wait()]

    @staticmethod
    def resolve(rows):
        for p, row in enumerate(rows):
            if row[0] == "marker":
                for other in rows:
                    if other[2] == row[1]:
                        other[2] = rows[p + 1][1]
        return [row for row in rows if row[0] != "marker"]


def random_program(rng, channel, model):
    """Builds a program on `channel` and returns its model nodes."""
    loops = 0

    def build(obj, depth):
        nonlocal loops
        nodes = []
        for _ in range(rng.randrange(0 if depth else 1, 4)):
            choice = rng.random()
            if depth < 4 and choice < 0.25:
                condition = rng.choice(["a == 1", "a == 3", "FREQ_2 == 1", "FREQ_4 == 0"])
                block = obj.ins_if(condition)
                node = {"kind": "if", "body": build(block, depth + 1), "else": None}
                key = block.key_ins
                fields = {"reg": 0, "value": int(condition.split()[-1])} if condition[0] == "a" else {
                    "value": key.value, "mask": key.mask}
                node["row"] = model.row(type(key).__name__, tag=key.tag, **fields)
                if rng.random() < 0.5:
                    node["else"] = build(obj.ins_else(), depth + 1)
                nodes.append(node)
            elif depth < 4 and choice < 0.45 and loops < COUNTERS:
                loops += 1
                times = rng.randrange(1, 9)
                node = {"kind": "loop", "times": times}
                node["body"] = build(obj.ins_loop(times), depth + 1)
                nodes.append(node)
            else:
                record = rng.choice([lambda: obj.play_zero(1e-8), obj.wait, lambda: obj.ins_add("a", 1)])()
                fields = {"reg": 0, "value": 1, "type": "+"} if type(record) is kelvo.QInsMov else {}
                nodes.append({"kind": "record", "row": model.row(type(record).__name__, tag=record.tag, **fields)})
        return nodes

    return build(channel, 0)


def closing(rows, model):
    """The closing wait and end, added as the rules add them."""
    if rows[-1][0] not in ("QInsWait", "QInsEnd"):
        rows.append(model.wait())
    if rows[-1][0] != "QInsEnd":
        rows.append(model.row("QInsEnd"))


def compare(queue, rows):
    assert [type(r).__name__ for r in queue] == [row[0] for row in rows]
    where = {r.tag: i for i, r in enumerate(queue)}
    at = {row[1]: i for i, row in enumerate(rows)}
    for record, (name, _, target, fields) in zip(queue, rows):
        assert {f: getattr(record, f) for f in fields} == fields, name
        if target is not None:
            assert where[record.target] == at[target], name


@pytest.mark.parametrize("seed", range(200))
def test_compiled_programs_match_the_model(seed):
    rng = random.Random(seed)
    channel = kelvo.InsChannel(freqs=[1e8])
    channel.ins_variable("a", 0)
    model = Model()
    nodes = random_program(rng, channel, model)
    start = model.row("QInsMov", reg=0, value=0, type="=")

    entries = list(channel.i_set)
    queue = channel.compile()
    rows = [start, *model.flatten(nodes)]
    closing(rows, model)
    rows = model.resolve(rows)
    assert type(queue[0]) is kelvo.QInsFrame
    compare(queue[1:], rows)

    # the closing records went into the queue only: compiling again gives
    # the same program, record for record
    assert channel.i_set == entries
    again = channel.compile()
    compare(again[1:], rows)
    assert again == queue
    compare(queue[1:], rows)  # the first queue is left as it was
