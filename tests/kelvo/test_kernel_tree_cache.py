"""Kernels made again from a text seen before get their tree as a copy of a
kept one: every parse still gives a new tree, node for node what the parser
makes of the text, and what a host does to one kernel's tree never reaches
another kernel."""
import ast

import pytest

from corvane.kelvo import kernel as K

SOURCES = {
    "straight": "def f(amp: kv.Var):\n    r: kv.Reg = 0\n    kv.wait(1e-7)\n    r = 3\n",
    "control": (
        "def g(n: kv.Var = 2):\n"
        "    r: kv.Reg = 0\n"
        "    for i in range(3):\n"
        "        r = r + 1\n"
        "    while r < 10:\n"
        "        r = r + 2\n"
        "    if r == 4:\n"
        "        r = 5\n"
        "    else:\n"
        "        r = 6\n"
    ),
    "expressions": "def h():\n    x = [1, -2.5, 'a', b'b', (3, 4), {5: 6}, f'{7}', None, ...]\n    y = x[1:2] + -x[0]\n",
}
# the parser's own shared nodes: one object in every tree
SHARED = (ast.expr_context, ast.boolop, ast.operator, ast.unaryop, ast.cmpop)


def nodes_and_lists(tree):
    found = []
    for node in ast.walk(tree):
        found.append(node)
        found.extend(value for value in vars(node).values() if isinstance(value, list))
    return found


def same_shape(made, parsed):
    """Same classes, same fields in the same order, equal leaf values (by a
    walk of its own: the trees may be deeper than the recursion limit)."""
    pending = [(made, parsed)]
    while pending:
        made, parsed = pending.pop()
        if isinstance(parsed, list):
            if type(made) is not list or len(made) != len(parsed):
                return False
            pending.extend(zip(made, parsed))
        elif isinstance(parsed, ast.AST):
            if type(made) is not type(parsed) or list(vars(made)) != list(vars(parsed)):
                return False
            pending.extend((vars(made)[name], value) for name, value in vars(parsed).items())
        elif type(made) is not type(parsed) or made != parsed:
            return False
    return True


@pytest.mark.parametrize("name", SOURCES)
def test_every_parse_gives_a_new_tree_of_the_text(name):
    source = SOURCES[name]
    kernels = [K.Kernel(src=source) for _ in range(4)]  # the second and later come from the kept tree
    seen = set()
    for kernel in kernels:
        assert same_shape(kernel.top_node, ast.parse(source))
        for item in nodes_and_lists(kernel.top_node):
            if not isinstance(item, SHARED):
                assert id(item) not in seen, "a node or list shared between two trees"
                seen.add(id(item))


def test_a_change_to_one_kernels_tree_reaches_no_other():
    source = SOURCES["straight"]
    first = K.Kernel.form_kernel(source, [0.5])
    second = K.Kernel.form_kernel(source, [0.5])
    for kernel in (first, second):
        body = kernel.top_node.body[0].body
        body.pop()
        body[-1].value.args[0].value = 5e-7
        kernel.top_node.body[0].extra = "changed"
    third = K.Kernel.form_kernel(source, [0.5])
    assert same_shape(third.top_node, ast.parse(source))
    assert [str(ir) for ir in third.instruction_list] == [str(ir) for ir in K.Kernel.form_kernel(
        "def f(amp: kv.Var):\n    r: kv.Reg = 0\n    kv.wait(1e-7)\n    r = 3\n", [0.5]).instruction_list]
    assert "movi %A0 3" in [str(ir) for ir in third.instruction_list]


def test_a_tree_too_deep_to_copy_is_parsed_each_time():
    source = "def deep():\n    r = " + " + ".join(["1"] * 900) + "\n"
    kernels = [K.Kernel(src=source) for _ in range(3)]
    assert kernels[1].top_node is not kernels[2].top_node
    assert same_shape(kernels[2].top_node, ast.parse(source))


def test_a_text_of_a_str_subclass_is_parsed():
    class Text(str):
        pass

    source = Text(SOURCES["straight"])
    kernels = [K.Kernel.form_kernel(source, [0.5]) for _ in range(3)]
    assert kernels[1].top_node is not kernels[2].top_node
    assert same_shape(kernels[2].top_node, ast.parse(source))
