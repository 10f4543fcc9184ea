"""Fixtures of the IR tests."""
import pytest

from ir_stand_ins import StandInKernel, translate


@pytest.fixture
def kernel():
    return StandInKernel()


@pytest.fixture(name="translate")
def translate_fixture():
    return translate
