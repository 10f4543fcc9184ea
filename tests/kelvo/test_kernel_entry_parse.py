"""An entry point parses its kernel's source once; what the parse visits is
still the tree of the source text, and a kernel class of the host's own
gets a new tree from its parse, as every parse makes one."""
import ast

from corvane.kelvo import kernel as K

SOURCE = "def f(a: kv.Var):\n    r: kv.Reg = 0\n    r = 3\n"


def test_the_entry_tree_is_the_tree_of_the_source():
    k = K.Kernel.form_kernel(SOURCE, [1])
    assert ast.dump(k.top_node) == ast.dump(ast.parse(k.top_src))
    assert [str(ir) for ir in k.instruction_list] == ["movi %A0 0", "movi %A0 3"]


def test_a_subclass_parse_makes_a_new_tree():
    made = []

    class Mine(K.Kernel):
        def __init__(self, *args, **kwargs):
            super().__init__(*args, **kwargs)
            made.append(self.top_node)
            self.top_node.body[0].body.pop()  # what the parse must not see

    k = Mine.form_kernel(SOURCE, [1])
    assert k.top_node is not made[0]
    assert [str(ir) for ir in k.instruction_list] == ["movi %A0 0", "movi %A0 3"]


def test_a_second_parse_makes_a_new_tree():
    k = K.Kernel.form_kernel(SOURCE, [1])
    first = k.top_node
    k.parse()
    assert k.top_node is not first and ast.dump(k.top_node) == ast.dump(first)
