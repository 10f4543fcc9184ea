"""Every native member binds the parameter list its declaration shows.

A member's shown parameters come from the Signature its table entry
declares; its calls refuse (SystemError) any binding of another list. So a
call with more positional arguments than any member takes must be refused
with Python's own "takes N positional arguments" words, N counted from the
shown signature: a member that bound another list would raise SystemError,
and one whose list differs from the shown one would count differently.
"""

import importlib
import inspect
import pkgutil
import re
import types

import pytest

import corvane

TOO_MANY = 70
TAKES = re.compile(r"takes (\d+) positional arguments? but (\d+) (?:was|were) given")


def corvane_modules():
    names = ["corvane"] + [info.name for info in pkgutil.walk_packages(corvane.__path__, "corvane.")]
    return [importlib.import_module(name) for name in sorted(names)]


def is_native_method(name, raw):
    """A method made by the class builder: a method descriptor, or the
    wrapper of a constructor or of an abstract method; not one a built-in
    type lent (an enum's int.__format__)."""
    if isinstance(raw, types.MethodDescriptorType):
        return vars(raw.__objclass__).get(name) is not raw
    return type(raw).__module__ == "corvane" and type(raw).__name__ in ("constructor", "abstractmethod")


def is_native_function(raw):
    """A module function made by the library (static and class methods wrap
    one; a class operation is a class-method descriptor)."""
    return isinstance(raw, (types.BuiltinFunctionType, types.ClassMethodDescriptorType)) and (
        getattr(raw, "__module__", None) or "").startswith("corvane")


def class_cases(cls, qualname, seen):
    if cls in seen:
        return
    seen.add(cls)
    for name, raw in vars(cls).items():
        if isinstance(raw, type) and raw.__module__.startswith("corvane"):
            yield from class_cases(raw, f"{qualname}.{name}", seen)
        elif is_native_method(name, raw):
            yield f"{qualname}.{name}", cls, raw
        elif isinstance(raw, (staticmethod, classmethod)) and is_native_function(raw.__func__):
            yield f"{qualname}.{name}", None, raw.__func__
        elif isinstance(raw, types.ClassMethodDescriptorType):
            yield f"{qualname}.{name}", None, getattr(cls, name)


def native_members():
    cases, seen = [], set()
    for module in corvane_modules():
        for name, obj in vars(module).items():
            if getattr(obj, "__module__", None) != module.__name__:
                continue
            if isinstance(obj, type):
                cases.extend(class_cases(obj, f"{module.__name__}.{name}", seen))
            elif is_native_function(obj):
                cases.append((f"{module.__name__}.{name}", None, obj))
    return cases


MEMBERS = native_members()


def receiver_for(cls, raw):
    """A bare object the descriptor accepts: an instance of the class that
    holds it where one can be made (a record's constructor binds the fields
    of its receiver's class), else of the type the descriptor was made for
    (a class, for a metaclass's members)."""
    if not issubclass(cls, type) and not inspect.isabstract(cls):
        try:
            return cls.__new__(cls)
        except TypeError:
            pass
    owner = raw.__objclass__
    return object if issubclass(owner, type) else owner.__new__(owner)


def positional_count(signature):
    kinds = (inspect.Parameter.POSITIONAL_ONLY, inspect.Parameter.POSITIONAL_OR_KEYWORD)
    return sum(1 for p in signature.parameters.values() if p.kind in kinds)


def test_every_member_is_found():
    names = {name for name, _, _ in MEMBERS}
    assert {"corvane.kelvo._ir.IRBase.__init__", "corvane.kelvo._ir.kelvo_config",
            "corvane.compiler.kelvo.InsChannel.ins_frame", "corvane.kelvo._rules.TimingRule.order_ins",
            "corvane.compiler.assembler.Abi.compile", "corvane.kelvo.kernel.Kernel.wrap",
            "corvane.compiler.command_assembler.CRVCommand.list2bytes"} <= names


@pytest.mark.parametrize("qualname, cls, raw", MEMBERS, ids=[name for name, _, _ in MEMBERS])
def test_binds_the_declared_parameters(qualname, cls, raw):
    signature = inspect.signature(raw)
    if any(p.kind is p.VAR_POSITIONAL for p in signature.parameters.values()):
        return  # it reads its positionals itself
    if cls is None:
        call = lambda: raw(*([None] * TOO_MANY))  # noqa: E731
    else:
        receiver = receiver_for(cls, raw)
        call = lambda: raw(receiver, *([None] * TOO_MANY))  # noqa: E731
        signature = signature.replace(parameters=list(signature.parameters.values())[1:])
    with pytest.raises(TypeError) as refusal:
        call()
    found = TAKES.search(str(refusal.value))
    assert found, f"{qualname}{signature}: {refusal.value}"
    # Python counts a receiver on both sides: "takes 2 ... but 71 were given".
    takes, given = int(found.group(1)), int(found.group(2))
    assert takes - positional_count(signature) == given - TOO_MANY, f"{qualname}{signature}: {refusal.value}"
