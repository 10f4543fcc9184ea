"""The IR module's class catalogue: creation order, bases, resolution orders,
inherited operations and the export list."""
import abc
import enum

import pytest

from corvane.kelvo import _ir

# (class, bases) in creation order.
CATALOGUE = [
    ("AssemblyError", ["RuntimeError"]), ("GenTagMixin", []), ("K12MAPPING", []), ("COUNT_MAP", []),
    ("IRBase", ["GenTagMixin", "abc.ABC"]),
    ("PreIR", ["IRBase"]), ("UnfixIR", ["IRBase"]), ("FixIR", ["IRBase"]), ("LoadDDRIR", ["IRBase"]),
    ("OverlapIR", ["IRBase"]), ("HalfPreIR", ["IRBase"]), ("FakeIR", ["IRBase"]), ("SimulationIR", ["IRBase"]),
    ("ReconstitutionIR", ["IRBase"]), ("JumpImmIR", ["IRBase"]),
    ("IRFrame", ["PreIR"]), ("IRArbWaveform", ["PreIR"]), ("IREnvelope", ["PreIR"]), ("IRNop", ["PreIR"]),
    ("IRProt", ["PreIR"]), ("IRPth", ["PreIR"]), ("IRDemodule", ["PreIR"]), ("IRWaveform", ["PreIR"]),
    ("IRFreqlist", ["PreIR"]), ("IRWaitTrig", ["UnfixIR", "SimulationIR"]), ("IRJumpImmediate", ["UnfixIR"]),
    ("IRJumpImmTiming", ["JumpImmIR", "UnfixIR"]), ("IRTimingPlaceholder", ["UnfixIR", "FakeIR"]),
    ("IRJumpConditional", ["UnfixIR"]), ("IRJumpConditionalNeq", ["IRJumpConditional"]),
    ("IRJumpConditionalLt", ["IRJumpConditional"]), ("IRJumpConditionalGt", ["IRJumpConditional"]),
    ("IRJumpConditionalLte", ["IRJumpConditional"]), ("IRJumpConditionalGte", ["IRJumpConditional"]),
    ("IRJumpInside", ["OverlapIR"]), ("IRLoadDDRImm", ["OverlapIR"]),
    ("IRPlayDDRImm", ["FixIR", "LoadDDRIR", "SimulationIR"]), ("IRPlayImm", ["FixIR", "SimulationIR"]),
    ("IRPlayContinue", ["FixIR", "SimulationIR"]), ("IRPlaycImm", ["FixIR", "SimulationIR"]),
    ("IRCapture", ["FixIR", "SimulationIR"]), ("IRWait", ["FixIR", "SimulationIR"]),
    ("IRWaitPoints", ["FixIR", "SimulationIR"]), ("IRDelay", ["FixIR"]), ("IRFrameAdd", ["OverlapIR"]),
    ("IRFrameRst", ["OverlapIR"]), ("IRAdd", ["ReconstitutionIR"]), ("IRMov", ["PreIR"]),
    ("IRMovReassign", ["OverlapIR"]), ("IRNsw", ["OverlapIR"]), ("IRNlw", ["OverlapIR"]), ("IRJmov", ["OverlapIR"]),
    ("IRCtrdprotocol", ["OverlapIR"]), ("IRWaitDDR", ["OverlapIR"]), ("IRLoadEvent", ["OverlapIR"]),
    ("IRClearEvent", ["OverlapIR"]), ("IRJumpEvent", ["JumpImmIR", "FixIR"]),
    ("IRNativeLoop", ["JumpImmIR", "OverlapIR", "SimulationIR"]), ("IRLoop", ["JumpImmIR", "OverlapIR", "SimulationIR"]),
    ("IRPlaceholder", ["FakeIR", "SimulationIR"]), ("IRJumpImmNormal", ["JumpImmIR", "FixIR", "SimulationIR"]),
    ("IRTriggerConfigure", ["HalfPreIR", "OverlapIR", "SimulationIR"]),
    ("IRTrigger", ["HalfPreIR", "OverlapIR", "SimulationIR"]), ("IRADDIM", ["HalfPreIR", "OverlapIR", "SimulationIR"]),
    ("IRADD", ["HalfPreIR", "OverlapIR", "SimulationIR"]), ("IRSHBase", ["HalfPreIR", "OverlapIR", "SimulationIR"]),
    ("IRSHLI", ["IRSHBase"]), ("IRSHRI", ["IRSHBase"]), ("IRSHR", ["IRSHBase"]), ("IRSHL", ["IRSHBase"]),
    ("IRMatchHeader", ["HalfPreIR", "OverlapIR"]), ("IRMatch", ["HalfPreIR", "OverlapIR"]),
    ("IRCaseEndJump", ["UnfixIR", "JumpImmIR"]), ("IRMov2Debug", ["OverlapIR"]), ("IRStartCount", ["OverlapIR"]),
    ("IRStopCount", ["OverlapIR"]), ("IRCtrd", ["OverlapIR"]), ("IRCrCheck", ["OverlapIR"]),
    ("IRCtrd8ch", ["OverlapIR"]), ("IRClrPulse", ["OverlapIR"]), ("IRRdRiEdge", ["ReconstitutionIR"]),
    ("IRRdPulseCnt", ["ReconstitutionIR"]), ("IRSlcPulseCntChnl", ["ReconstitutionIR"]),
    ("IRSlcTrigSrc", ["ReconstitutionIR"]), ("IRDbg", ["ReconstitutionIR"]),
]

# Resolution order after the class itself, for the classes with several
# categories (then GenTagMixin, abc.ABC, object).
SEQUENCES = {
    ("IRWaitTrig",): ["UnfixIR", "SimulationIR"],
    ("IRJumpImmTiming",): ["JumpImmIR", "UnfixIR"],
    ("IRTimingPlaceholder",): ["UnfixIR", "FakeIR"],
    ("IRPlayDDRImm",): ["FixIR", "LoadDDRIR", "SimulationIR"],
    ("IRPlayImm", "IRPlayContinue", "IRPlaycImm", "IRCapture", "IRWait", "IRWaitPoints"): ["FixIR", "SimulationIR"],
    ("IRJumpEvent",): ["JumpImmIR", "FixIR"],
    ("IRNativeLoop", "IRLoop"): ["JumpImmIR", "OverlapIR", "SimulationIR"],
    ("IRPlaceholder",): ["FakeIR", "SimulationIR"],
    ("IRJumpImmNormal",): ["JumpImmIR", "FixIR", "SimulationIR"],
    ("IRTriggerConfigure", "IRTrigger", "IRADDIM", "IRADD", "IRSHBase"): ["HalfPreIR", "OverlapIR", "SimulationIR"],
    ("IRSHLI", "IRSHRI", "IRSHR", "IRSHL"): ["IRSHBase", "HalfPreIR", "OverlapIR", "SimulationIR"],
    ("IRMatchHeader", "IRMatch"): ["HalfPreIR", "OverlapIR"],
    ("IRCaseEndJump",): ["UnfixIR", "JumpImmIR"],
}

EXPORTS = [
    "AssemblyError", "GenTagMixin", "IRBase", "PreIR", "kelvo_config", "UnfixIR", "IRFrameRst", "IRWaitTrig",
    "FixIR", "OverlapIR", "ReconstitutionIR", "IRFrame", "IREnvelope", "IRNop", "IRDelay", "IRDemodule",
    "IRWaveform", "IRFreqlist", "IRProt", "IRPth", "IRMov", "IRJmov", "IRNsw", "IRNlw", "IRPlaceholder",
    "IRTimingPlaceholder", "IRPlaycImm", "IRWaitTrig", "IRJumpImmediate", "IRPlayImm", "IRPlayContinue",
    "IRCapture", "IRWait", "IRFrameAdd", "IRAdd", "FakeIR", "IRPlayDDRImm", "IRArbWaveform", "LoadDDRIR",
    "IRWaitDDR", "IRLoadDDRImm", "SimulationIR", "IRJumpInside", "IRLoadEvent", "IRJumpEvent", "IRClearEvent",
    "IRNativeLoop", "IRJumpImmNormal", "JumpImmIR", "IRWaitPoints", "IRLoop", "IRJumpConditional",
    "IRJumpConditionalNeq", "IRTriggerConfigure", "IRTrigger", "HalfPreIR", "IRADDIM", "IRADD", "IRSHLI",
    "IRSHRI", "IRSHL", "IRSHR", "IRMatchHeader", "IRMatch", "IRMovReassign", "IRMov2Debug", "IRStartCount",
    "IRStopCount", "IRCtrd", "IRCaseEndJump", "IRCrCheck", "IRCtrdprotocol", "IRCtrd8ch", "IRClrPulse",
    "IRRdRiEdge", "IRRdPulseCnt", "IRSlcPulseCntChnl", "IRSlcTrigSrc", "IRDbg", "IRJumpConditionalLt",
    "IRJumpConditionalGt", "IRJumpConditionalLte", "IRJumpConditionalGte",
]

CATEGORIES = ["PreIR", "UnfixIR", "FixIR", "LoadDDRIR", "OverlapIR", "HalfPreIR", "FakeIR", "SimulationIR",
              "ReconstitutionIR", "JumpImmIR"]


def resolve(name):
    return {"RuntimeError": RuntimeError, "abc.ABC": abc.ABC}.get(name) or getattr(_ir, name)


def defining_class(cls, operation):
    return next(base for base in cls.__mro__ if operation in vars(base)).__name__


def test_classes_are_created_in_catalogue_order():
    classes = [name for name, value in vars(_ir).items() if isinstance(value, type) and
               value.__module__ == _ir.__name__]
    assert classes == [name for name, _ in CATALOGUE]


@pytest.mark.parametrize("name,bases", CATALOGUE, ids=[name for name, _ in CATALOGUE])
def test_bases_in_order(name, bases):
    cls = getattr(_ir, name)
    assert cls.__bases__ == (tuple(resolve(base) for base in bases) or (object,))
    assert cls.__module__ == "corvane.kelvo._ir"
    if name not in ("AssemblyError", "GenTagMixin", "K12MAPPING", "COUNT_MAP"):
        assert issubclass(cls, _ir.IRBase) and type(cls) is abc.ABCMeta


@pytest.mark.parametrize("names,sequence", SEQUENCES.items(), ids=[names[0] for names in SEQUENCES])
def test_resolution_order_of_multi_category_classes(names, sequence):
    for name in names:
        mro = [cls.__name__ for cls in getattr(_ir, name).__mro__]
        assert mro == [name] + sequence + ["IRBase", "GenTagMixin", "ABC", "object"]


@pytest.mark.parametrize("name", [name for name, _ in CATALOGUE[5:]])
def test_every_ir_class_but_the_base_can_be_instantiated(name):
    assert not getattr(_ir, name).__abstractmethods__


@pytest.mark.parametrize("operation,classes,ancestor", [
    ("__init__", ["IRNop"], "PreIR"),
    ("__init__", ["IRFrameRst", "IRWaitDDR"], "OverlapIR"),
    ("__init__", ["IRAdd"], "ReconstitutionIR"),
    ("__init__", ["IRJumpConditionalNeq", "IRJumpConditionalLt", "IRJumpConditionalGt", "IRJumpConditionalLte",
                  "IRJumpConditionalGte"], "IRJumpConditional"),
    ("_pack_cmd", ["IRArbWaveform", "IREnvelope", "IRDemodule", "IRFreqlist"], "PreIR"),
    ("overhead", ["IRArbWaveform", "IREnvelope"], "PreIR"),
    ("wait_time", ["IRSHBase"], "HalfPreIR"),
    ("_check_attr", ["IRJumpImmTiming", "IRJumpEvent", "IRNativeLoop", "IRLoop", "IRJumpImmNormal"], "JumpImmIR"),
    ("_check_attr", ["IRJumpConditionalNeq", "IRJumpConditionalGte"], "IRJumpConditional"),
    ("_check_attr", ["IRWaitTrig", "IRJumpImmediate"], "UnfixIR"),
    ("_check_attr", ["IRADD", "IRSHL", "IRMatch"], "HalfPreIR"),
    ("duration", ["IRSHBase"], "SimulationIR"),
    ("duration", ["IRSHL", "IRADD"], None),
    ("sim_data", ["IRPlayImm", "IRWaitTrig", "IRLoop", "IRSHL"], "SimulationIR"),
    ("__str__", ["IRNop", "IREnvelope"], "PreIR"),
    ("__str__", ["IRJumpConditional", "IRWait", "IRAdd"], "IRBase"),
])
def test_operations_taken_from_an_ancestor(operation, classes, ancestor):
    for name in classes:
        assert defining_class(getattr(_ir, name), operation) == (ancestor or name), name


@pytest.mark.parametrize("name", ["IRMov", "IRMovReassign", "IRJumpConditional", "IRJumpInside",
                                  "IRMatchHeader", "IRCaseEndJump", "IRMov2Debug", "IRStartCount",
                                  "IRStopCount", "IRCtrd"])
def test_classes_with_their_own_late_resolution(name):
    assert "_check_attr" in vars(getattr(_ir, name))


@pytest.mark.parametrize("name", ["IRFrame", "IRMov", "IRMovReassign", "IRMov2Debug", "IRStartCount",
                                  "IRStopCount", "IRCtrd"])
def test_classes_with_their_own_text_operation(name):
    assert "__str__" in vars(getattr(_ir, name))


def test_export_list():
    assert _ir.__all__ == EXPORTS
    assert len(_ir.__all__) == 83 and _ir.__all__[7] == _ir.__all__[27] == "IRWaitTrig"


def test_star_import_binds_exactly_the_distinct_exported_names():
    namespace = {}
    exec("from corvane.kelvo._ir import *", namespace)
    namespace.pop("__builtins__")
    assert set(namespace) == set(EXPORTS) and len(namespace) == 82
    from corvane.kelvo._ir import IRJumpImmTiming, IRSHBase  # not exported, still importable
    assert IRJumpImmTiming.__name__ == "IRJumpImmTiming" and IRSHBase.__name__ == "IRSHBase"


def test_sim_ir_type_is_nested_only():
    assert issubclass(_ir.SimulationIR.SimIRType, enum.IntFlag)
    assert not hasattr(_ir, "SimIRType")


@pytest.mark.parametrize("name,categories", [
    ("IRSHLI", ["HalfPreIR", "OverlapIR", "SimulationIR"]),
    ("IRJumpConditionalNeq", ["UnfixIR"]),
    ("IRWaitDDR", ["OverlapIR"]),
    ("IRCaseEndJump", ["UnfixIR", "JumpImmIR"]),
    ("IRPlayDDRImm", ["FixIR", "LoadDDRIR", "SimulationIR"]),
])
def test_category_membership_follows_the_ancestors(name, categories):
    cls = getattr(_ir, name)
    assert {category for category in CATEGORIES if issubclass(cls, getattr(_ir, category))} == set(categories)


def test_catalogue_rules():
    dispatched = ["PreIR", "UnfixIR", "OverlapIR", "FixIR", "ReconstitutionIR", "FakeIR"]
    for name, _ in CATALOGUE[15:]:
        cls = getattr(_ir, name)
        has = {category: issubclass(cls, getattr(_ir, category)) for category in CATEGORIES}
        assert any(has[category] for category in dispatched), name
        assert not (has["FixIR"] and has["OverlapIR"]), name
        assert not has["LoadDDRIR"] or has["FixIR"], name
        assert not has["HalfPreIR"] or has["OverlapIR"], name
