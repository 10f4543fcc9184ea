"""The scopes of compile-time expressions: a comprehension sees the kernel's
compile-time names on every Python version (3.12 inlines comprehensions,
3.11 runs them as functions of their own); a lambda or a generator
expression is a function everywhere and sees only the kernel's globals."""
import ast

import pytest

from corvane.kelvo import kernel as K


def kernel_with_n():
    return K.form_kernel("def f():\n    n: kv.Var = 3\n")


@pytest.mark.parametrize("expression, value", [
    ("[n * i for i in range(3)]", [0, 3, 6]),
    ("{i: n for i in range(2)}", {0: 3, 1: 3}),
    ("{n for i in range(2)}", {3}),
    ("[[n + j for j in range(i)] for i in range(3)]", [[], [3], [3, 4]]),
    ("[n * i for i in range(2)] + [locals_list[0]['n']]", [0, 3, 3]),
])
def test_comprehensions_see_the_compile_time_names(expression, value):
    k = kernel_with_n()
    assert k._kernel_eval(ast.parse(expression, mode="eval").body, [k.var_symbol]) == value


@pytest.mark.parametrize("expression", [
    "list(n for i in range(2))",
    "(lambda: n)()",
    "[(lambda: n)() for i in range(1)]",
])
def test_functions_in_expressions_see_only_the_globals(expression):
    k = kernel_with_n()
    with pytest.raises(K.KernelParseError, match="Function Parse Error, name 'n' is not defined"):
        k._kernel_eval(ast.parse(expression, mode="eval").body, [k.var_symbol])


def test_a_comprehension_in_a_kernel_declaration_sees_the_names_before_it():
    k = K.form_kernel("def f():\n    n: kv.Var = 2\n    vals: kv.Var = [n * j for j in range(3)]\n")
    assert k.var_symbol["vals"] == [0, 2, 4]
