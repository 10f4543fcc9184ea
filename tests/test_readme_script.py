"""The README's snippets run as written and give what their comments say.

Every fenced block whose info string is `python` runs; one fenced as
`python no-run` is meant to be read and is skipped. The blocks of one `## `
section run in order in one namespace (later blocks use earlier names), in a
scratch folder that holds a link to `examples/`. A statement's comments may
state what it gives:

- `expr  # words -> value`, or the comment on the lines right after it: the
  expression equals `value` (Python, evaluated in the snippet's namespace);
- `expr  # prints: text`: the statement prints `text`;
- `# raises Name: text` on the lines right after a statement, continued on
  further comment lines: the statement raises an error of class `Name` whose
  whole text is those lines joined (each without its leading "# ").
"""

import ast
import contextlib
import io
import pathlib
import re
import sys
import tokenize

import pytest

from corvane.compiler import command_assembler
from corvane.kelvo import _ir
from corvane.kelvo.kernel import form_kernel
from corvane.kelvo.pass_driver import pass_driver

pytest.importorskip("numpy")  # the README's snippets use numpy

REPOSITORY = pathlib.Path(__file__).resolve().parents[1]
README = REPOSITORY / "README.md"


def script_section():
    text = README.read_text(encoding="utf-8")
    start = text.index("## Writing your own script")
    end = text.index("\n## ", start + 1)
    return text[start:end]


def test_the_script_section_runs_as_written(configuration_kept):
    blocks = re.findall(r"```python\n(.*?)```", script_section(), re.S)
    assert blocks, "the section shows no script"
    namespace = {}
    for block in blocks:  # one session: later blocks use earlier names
        exec(compile(block, str(README), "exec"), namespace)
    # What the comments promise.
    assert namespace["words"].tolist()[6] >> 32 & 0xFFFF == 3
    assert len(namespace["code"]) == 8 * len(namespace["words"]) == 64
    assert str(namespace["jump"]) == "jali $5"


# ---- every snippet -------------------------------------------------------------

def readme_blocks():
    """{section title: [(line of the block's first code line, code, runs)]} in README order."""
    sections, title, block, start, runs = {}, None, None, 0, True
    for number, line in enumerate(README.read_text(encoding="utf-8").split("\n"), 1):
        if block is not None:
            if line.startswith("```"):
                sections.setdefault(title, []).append((start, "\n".join(block) + "\n", runs))
                block = None
            else:
                block.append(line)
        elif line.startswith("## "):
            title = line[3:].strip()
        elif line.startswith("```python"):
            words = line[3:].split()
            block, start, runs = [], number + 1, words[1:] != ["no-run"]
            assert words[0] == "python" and words[1:] in ([], ["no-run"]), f"README line {number}: {line}"
    return sections


SECTIONS = {title: blocks for title, blocks in readme_blocks().items() if any(runs for _, _, runs in blocks)}


def comments_of(code):
    """({line: comment} of comments after code, {line: comment} of lines that hold only a comment)."""
    trailing, alone = {}, {}
    lines = code.split("\n")
    for token in tokenize.generate_tokens(io.StringIO(code).readline):
        if token.type == tokenize.COMMENT:
            row, column = token.start
            text = token.string[1:]
            text = text[1:] if text.startswith(" ") else text
            (alone if not lines[row - 1][:column].strip() else trailing)[row] = text
    return trailing, alone


def expectations(statement, start, trailing, alone):
    """(value text, printed text, (error class name, error text)) that the comments state."""
    end = statement.end_lineno - start + 1  # the comments are keyed by the block's own lines
    following, row = [], end + 1
    while row in alone:
        following.append(alone[row])
        row += 1
    if following and following[0].startswith("raises "):
        name, _, first = following[0][len("raises "):].partition(": ")
        return None, None, (name, "\n".join([first] + following[1:]))
    if not isinstance(statement, ast.Expr):
        return None, None, None
    comment = trailing.get(end) or (following[0] if following else "")
    if comment.startswith("prints: "):
        return None, comment[len("prints: "):], None
    arrow = re.search(r"(?:^|\s)-> (.+)$", comment)
    return (arrow.group(1) if arrow else None), None, None


def run_block(start, code, namespace):
    """Run the block statement by statement and check what its comments state."""
    tree = ast.parse(code)
    trailing, alone = comments_of(code)
    ast.increment_lineno(tree, start - 1)  # README lines: tracebacks and kernel sources point there
    for statement in tree.body:
        value, printed, error = expectations(statement, start, trailing, alone)
        program = compile(ast.Module(body=[statement], type_ignores=[]), str(README), "exec")
        where = f"README line {statement.lineno}"
        if error is not None:
            with pytest.raises(Exception) as caught:
                exec(program, namespace)
            assert (type(caught.value).__name__, str(caught.value)) == error, where
        elif value is not None:
            got = eval(compile(ast.Expression(statement.value), str(README), "eval"), namespace)
            expected = eval(value, namespace)
            assert type(got) is type(expected) and got == expected, f"{where}: {got!r} != {expected!r}"
        elif printed is not None:
            out = io.StringIO()
            with contextlib.redirect_stdout(out):
                exec(program, namespace)
            assert out.getvalue().strip() == printed, where
        else:
            exec(program, namespace)


@pytest.mark.parametrize("code,holds", [
    ("1 + 1  # two -> 2\n", True),
    ("1 + 1  # two -> 3\n", False),
    ("1 + 1  # a float is not an int -> 2.0\n", False),
    ("[1, 2]\n# the list -> [1, 2]\n", True),
    ("print('a', 1)  # prints: a 1\n", True),
    ("print('a', 1)  # prints: a 2\n", False),
    ("int('x')\n# raises ValueError: invalid literal for int() with base 10: 'x'\n", True),
    ("int('x')\n# raises TypeError: invalid literal for int() with base 10: 'x'\n", False),
    ("int('x')\n# raises ValueError: invalid literal\n", False),
    ("int('1')\n# raises ValueError: invalid literal for int() with base 10: '1'\n", False),
    ("def f():\n    return 1\n\nf()  # -> 1\n", True),
])
def test_a_snippet_is_held_to_what_its_comments_state(code, holds):
    if holds:
        run_block(10, code, {})
    else:
        with pytest.raises((AssertionError, pytest.fail.Exception)):
            run_block(10, code, {})


@pytest.fixture
def configuration_kept():
    """Snippets set instrument constants with kelvo_config; the tests after them get the tables back."""
    kept = [(module, dict(module.global_config)) for module in (_ir, command_assembler)]
    yield
    for module, table in kept:
        for name in set(module.global_config) - set(table):
            del module.global_config[name]
        for name, value in table.items():
            module.kelvo_config(name, value)


@pytest.mark.parametrize("title", list(SECTIONS))
def test_every_snippet_of_the_section_runs_as_written(title, tmp_path, monkeypatch, configuration_kept):
    monkeypatch.chdir(tmp_path)  # snippets that save files save them here
    (tmp_path / "examples").symlink_to(REPOSITORY / "examples")
    monkeypatch.setattr(sys, "path", list(sys.path))
    namespace = {"__name__": "readme"}
    for start, code, runs in SECTIONS[title]:
        if runs:
            run_block(start, code, namespace)


# ---- the table of common mistakes -----------------------------------------------

MISTAKES_KERNEL = "def k(r: kv.Reg = 0, s: kv.Reg = 0, n: kv.Var = 3, flags: kv.Var = [0, 1]):\n"


def mistake_rows():
    """(kernel line, message) of each row of the README's table of common mistakes."""
    text = README.read_text(encoding="utf-8")
    table = text[text.index("| kernel line | message | write instead |"):]
    table = table[:table.index("\n\n")].split("\n")[2:]
    rows = []
    for row in table:
        line, message, _ = (cell.strip() for cell in row.strip("|").split(" | "))
        rows.append((line.strip("`"), message))
    return rows


def test_the_table_of_mistakes_names_the_kernel_it_stands_in():
    words = " ".join(README.read_text(encoding="utf-8").split())  # as the prose wraps it
    assert "body of `" + MISTAKES_KERNEL.strip() + "`" in words


@pytest.mark.parametrize("line,message", mistake_rows())
def test_each_mistake_of_the_table_gives_its_message(line, message):
    with pytest.raises(Exception) as caught:
        pass_driver(form_kernel(MISTAKES_KERNEL + "    " + line + "\n"))
    prefix, _, detail = str(caught.value).partition(":\n")
    assert prefix.startswith('in kernel k, line 2, "') and detail == message
