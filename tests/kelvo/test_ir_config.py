"""Channel-name tables and the global configuration."""
import pytest
np = pytest.importorskip("numpy")

from corvane.kelvo import _ir
from corvane.kelvo._ir import COUNT_MAP, K12MAPPING


@pytest.mark.parametrize("name,number", [
    ("S2", 1), ("S9", 8), ("S11", 9), ("S18", 16), ("FS1", 17), ("FS18", 34),
    ("M1", 1), ("M3", 3), ("S4", 3), ("M8", 8),
])
def test_trigger_names(name, number):
    assert K12MAPPING.DIR[name] == number


@pytest.mark.parametrize("name", ["S1", "S10", "S19", "FS0", "FS19", "M0", "M9", "s2", "fs1"])
def test_trigger_names_absent(name):
    assert name not in K12MAPPING.DIR


def test_trigger_table_shape():
    assert len(K12MAPPING.DIR) == 42
    assert sorted(set(K12MAPPING.DIR.values())) == list(range(1, 35))
    names = list(K12MAPPING.DIR)
    assert names[:9] == ["S2", "S3", "S4", "S5", "S6", "S7", "S8", "S9", "S11"]
    assert names[16] == "FS1" and names[34] == "M1"


def test_counter_table():
    expected = {"ALICE_P": 0, "ALICE_Z": 1, "BOB_P": 2, "BOB_Z": 3}
    expected.update({f"CH_4_{k}": k - 1 for k in range(1, 5)})
    expected.update({f"CH_8_{k}": k + 3 for k in range(1, 9)})
    expected.update({f"T_{k}": k - 1 for k in range(1, 9)})
    assert list(COUNT_MAP.DIR.items()) == list(expected.items())


def test_tables_are_uninstantiated_classes_without_bases():
    for table in (K12MAPPING, COUNT_MAP):
        assert isinstance(table, type) and table.__bases__ == (object,)


def test_global_config_at_load(fresh_ir):
    config = fresh_ir["global_config"]
    assert list(config) == ["play_zero_step", "OUTSrate", "capture_step", "max_capture_width",
                            "envelope_dtype", "envelope_step", "envelope_quant", "envelope_cache",
                            "envelope_head", "IRWait_overhead"]
    assert config["play_zero_step"] == 32 and type(config["play_zero_step"]) is int
    assert config["OUTSrate"] == 8e9 and type(config["OUTSrate"]) is float
    assert config["capture_step"] == 1.6e-08 and config["max_capture_width"] == 2.048e-06
    assert config["envelope_dtype"] == "numpy.int16"
    assert (config["envelope_step"], config["envelope_quant"], config["envelope_cache"]) == (64, 16383, 204800)
    assert config["envelope_head"] == "int16:[2, 0, 0, 4096, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0]"
    assert config["IRWait_overhead"] == 5


@pytest.fixture
def fresh_ir():
    """global_config as a freshly started process sees it."""
    import json
    import subprocess
    import sys
    code = """
import json, numpy as np
from corvane.kelvo._ir import global_config as c
def show(v):
    if isinstance(v, np.ndarray): return f"{v.dtype}:{v.tolist()}"
    if isinstance(v, type): return f"{v.__module__}.{v.__name__}"
    return v
print(json.dumps({"global_config": {k: show(v) for k, v in c.items()}}))
"""
    out = subprocess.run([sys.executable, "-c", code], check=True, capture_output=True, text=True).stdout
    return json.loads(out)


@pytest.fixture
def config():
    """The live table, restored after the test."""
    saved = dict(_ir.global_config)
    yield _ir.global_config
    _ir.global_config.clear()
    _ir.global_config.update(saved)


def test_loaded_values_are_numpy_typed(config):
    assert config["envelope_dtype"] is np.int16
    assert config["envelope_head"].dtype == np.int16 and config["envelope_head"].shape == (16,)


def test_kelvo_config_replaces_in_place_and_appends_new_keys(config):
    order = list(config)
    _ir.kelvo_config("envelope_quant", 32767)
    _ir.kelvo_config(name="envelope_quant", value=1)
    _ir.kelvo_config("new_key", [1, 2])
    assert list(config) == order + ["new_key"]
    assert config["envelope_quant"] == 1


def test_kelvo_config_stores_the_value_itself(config):
    value = np.arange(3)
    assert _ir.kelvo_config("anything", value) is None
    assert config["anything"] is value


@pytest.mark.parametrize("args,kwargs", [
    (("envelope_quant",), {}),
    (("envelope_quant", 1, 2), {}),
    ((), {"name": "x"}),
    (("x", 1), {"value": 2}),
    (("x", 1), {"extra": 2}),
])
def test_kelvo_config_argument_errors_store_nothing(config, args, kwargs):
    before = dict(config)
    with pytest.raises(TypeError):
        _ir.kelvo_config(*args, **kwargs)
    assert dict(config) == before


def test_exports_and_hidden_names():
    assert _ir.__all__[:3] == ["AssemblyError", "GenTagMixin", "IRBase"]
    assert "kelvo_config" in _ir.__all__
    for hidden in ("K12MAPPING", "COUNT_MAP", "global_config"):
        assert hidden not in _ir.__all__
    namespace = {}
    exec("from corvane.kelvo._ir import *", namespace)
    assert "kelvo_config" in namespace and "global_config" not in namespace


def test_kelvo_config_reaches_the_envelope_image_and_unread_keys_change_nothing(config):
    envelope = _ir.IREnvelope(np.array([0.5, -1.0]))
    before = bytes(envelope)
    _ir.kelvo_config("IRWait_overhead", 99)
    _ir.kelvo_config("unread_key", 1)
    assert bytes(envelope) == before
    _ir.kelvo_config("envelope_quant", 32767)
    assert np.frombuffer(bytes(envelope), "<i2").tolist() == [16383, -32767]
