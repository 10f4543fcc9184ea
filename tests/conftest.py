"""What every test folder shares: tests marked needs_numpy skip on an
interpreter that has no numpy (the package loads without it there)."""
import importlib.util

import pytest


def pytest_configure(config):
    config.addinivalue_line("markers", "needs_numpy: the test needs numpy; skipped where it is not installed")


def pytest_collection_modifyitems(config, items):
    if importlib.util.find_spec("numpy") is not None:
        return
    skip = pytest.mark.skip(reason="numpy is not installed")
    for item in items:
        if item.get_closest_marker("needs_numpy"):
            item.add_marker(skip)
