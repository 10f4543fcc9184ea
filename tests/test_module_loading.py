"""A native module whose loading fails raises ImportError at the import, with
the error that stopped it as the cause, and leaves the interpreter running."""

import subprocess
import sys
import textwrap

import pytest

# Each module loads numpy while it initialises; a None entry in sys.modules
# makes that import fail inside the module's initialisation.
PROBE = textwrap.dedent("""
    import sys
    sys.modules["numpy"] = None
    try:
        import {module}
    except ImportError as error:
        print(type(error).__name__, str(error), sep=": ")
        print("cause:", isinstance(error.__cause__, ImportError), "numpy" in str(error.__cause__))
        print("context kept:", error.__context__ is error.__cause__)
    else:
        print("imported")
""")


@pytest.mark.parametrize("module", ["corvane.kelvo._ir", "corvane.compiler.command_assembler"])
def test_failed_initialisation_is_an_import_error_caused_by_the_failure(module):
    run = subprocess.run([sys.executable, "-c", PROBE.format(module=module)], capture_output=True, text=True)
    assert run.returncode == 0, run.stderr
    assert run.stdout.splitlines() == [
        "ImportError: initialization failed",
        "cause: True True",
        "context kept: True",
    ]


def test_a_second_import_after_a_failed_one_loads_the_module():
    code = PROBE.format(module="corvane.kelvo._ir") + textwrap.dedent("""
        del sys.modules["numpy"]
        import corvane.kelvo._ir
        print(corvane.kelvo._ir.IRBase.__module__)
    """)
    run = subprocess.run([sys.executable, "-c", code], capture_output=True, text=True)
    assert run.returncode == 0, run.stderr
    assert run.stdout.splitlines()[-1] == "corvane.kelvo._ir"
