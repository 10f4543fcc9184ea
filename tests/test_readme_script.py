"""The README's "Writing your own script" section runs as written."""

import pathlib
import re

import pytest

README = pathlib.Path(__file__).resolve().parents[1] / "README.md"


def script_section():
    text = README.read_text(encoding="utf-8")
    start = text.index("## Writing your own script")
    end = text.index("\n## ", start + 1)
    return text[start:end]


def test_the_script_section_runs_as_written():
    blocks = re.findall(r"```python\n(.*?)```", script_section(), re.S)
    assert blocks, "the section shows no script"
    namespace = {}
    for block in blocks:  # one session: later blocks use earlier names
        exec(compile(block, str(README), "exec"), namespace)
    # What the comments promise.
    assert namespace["words"].tolist()[6] >> 32 & 0xFFFF == 3
    assert len(namespace["code"]) == 8 * len(namespace["words"]) == 64
    assert str(namespace["jump"]) == "jali $5"
