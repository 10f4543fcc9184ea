"""The examples that show mistakes print each refusal as an expected result.

`make demo` runs every example; one that shows a mistake prints the error it
gets as "refused, as it should be: ...", never in a form that looks like a
failed demo, and a mistake that is not refused fails the example.
"""
import pathlib
import runpy
import subprocess
import sys

import pytest

EXAMPLES = pathlib.Path(__file__).resolve().parents[1] / "examples"
EXPECTED = "refused, as it should be: "


def run_example(name):
    done = subprocess.run([sys.executable, str(EXAMPLES / name)], cwd=EXAMPLES, capture_output=True, text=True)
    assert done.returncode == 0 and done.stderr == "", done.stderr
    return done.stdout.split("\n")


@pytest.mark.parametrize("name,refusals", [
    ("assemble_program.py", ["in line 3: movi %A16, 1  | reg %A16 con`t be found"]),
    ("builder_rabi.py", ["Calling capture in a loop construct is not allowed"]),
    ("checker_records.py", ["[error 0x1000]-PlayError Play-Wave has a playback amplitude of more than 1",
                            "[error 0x1001]-TimingError Two consecutive capture is forbidden"]),
    ("ir_control.py", ["IRJumpConditional: comparison value 70000 does not fit the 4 hexadecimal digits of the "
                       "operand (0..0xFFFF)"]),
    ("ir_timing.py", ["trigger channel 'FS18' is number 34, outside the 33 channels a trigger mask can select"]),
])
@pytest.mark.needs_numpy
def test_an_example_prints_its_refusals_as_expected(name, refusals):
    lines = run_example(name)
    assert [line[len(EXPECTED):] for line in lines if line.startswith(EXPECTED)] == refusals
    assert not [line for line in lines if "rror" in line and not line.startswith(EXPECTED)]


def test_every_mistake_of_the_mistakes_example_is_refused_at_its_line():
    mistakes = runpy.run_path(str(EXAMPLES / "kernel_mistakes.py"))["MISTAKES"]
    lines = run_example("kernel_mistakes.py")
    refused = [line[len(EXPECTED):] for line in lines if line.startswith(EXPECTED)]
    assert len(refused) == len(mistakes)
    for (what, source), text in zip(mistakes, refused):
        error, _, where = text.partition(": in kernel k, line ")
        assert error in ("KernelParseError", "PlayError"), what
        line = int(where.split(",")[0])
        segment = where.split('"', 1)[1].split("\n")[0].removesuffix('":')  # its first line
        assert segment in source.lstrip("\n").split("\n")[line - 1], what
