"""Every public class and callable of every corvane module says what it is and
which parameters it takes.

The cases are drawn from the installed package itself: every module under
corvane (extension or Python) is imported and walked, so a module or class
that lands later is held to the same rules without editing this file.
"""

import importlib
import inspect
import pkgutil
import re
import types

import pytest

import corvane

# Attributes Python itself puts in a class namespace.
NAMESPACE_MACHINERY = {
    "__module__", "__qualname__", "__doc__", "__dict__", "__weakref__",
    "__abstractmethods__", "_abc_impl", "__slots__", "__annotations__",
    "__match_args__", "__dataclass_fields__", "__dataclass_params__",
    "__hash__", "__orig_bases__", "__parameters__",
}


def corvane_modules():
    names = ["corvane"]
    names += [info.name for info in pkgutil.walk_packages(corvane.__path__, "corvane.")]
    return [importlib.import_module(name) for name in sorted(names)]


def is_public(name):
    return not name.startswith("_")


def defined_here(obj, module):
    return getattr(obj, "__module__", None) == module.__name__


def foreign(raw):
    """A member a corvane class took over from elsewhere (an enum's
    operators, int's own methods)."""
    function = getattr(raw, "__func__", raw)
    if inspect.isfunction(function):
        return not function.__module__.startswith("corvane")
    owner = getattr(raw, "__objclass__", None)
    return owner is not None and owner.__module__ == "builtins" and vars(owner).get(raw.__name__) is raw


def callable_kind(raw):
    """What a class-namespace entry is, as far as these checks go."""
    if isinstance(raw, type):
        return "class"
    if inspect.isdatadescriptor(raw) or isinstance(raw, types.MemberDescriptorType):
        return "property"
    if foreign(raw):
        return None
    if isinstance(raw, (staticmethod, classmethod)) or callable(raw) or inspect.ismethoddescriptor(raw):
        return "callable"
    return None  # a plain value: a constant, a table


def takes_receiver(raw):
    """Whether a class-namespace entry is called with the instance first."""
    return inspect.isfunction(raw) or (inspect.ismethoddescriptor(raw) and not isinstance(raw, (staticmethod, classmethod)))


def class_members(cls, qualname):
    """(qualified name, kind, object, class) for the members a class defines
    itself: public ones and the dunder methods it implements (its help()
    lists them). The class is given for a method called on an instance."""
    for name, raw in vars(cls).items():
        if name in NAMESPACE_MACHINERY:
            continue
        if not (is_public(name) or (name.startswith("__") and name.endswith("__"))):
            continue
        kind = callable_kind(raw)
        if kind is None:
            continue
        # Through the class, as a user meets it (a classmethod comes bound).
        obj = getattr(cls, name) if kind != "property" else raw
        if kind == "class":
            if obj.__module__.startswith("corvane"):  # not a foreign class kept as an attribute
                yield from class_cases(obj, f"{qualname}.{name}")
        elif kind == "callable" and not callable(obj):
            continue  # a descriptor that yields a table
        else:
            yield f"{qualname}.{name}", kind, obj, cls if takes_receiver(raw) else None


def class_cases(cls, qualname):
    yield qualname, "class", cls, None
    yield from class_members(cls, qualname)


def surface():
    cases = []
    for module in corvane_modules():
        cases.append((module.__name__, "module", module, None))
        for name, obj in vars(module).items():
            if not is_public(name) or not defined_here(obj, module):
                continue
            qualname = f"{module.__name__}.{name}"
            if isinstance(obj, type):
                cases.extend(class_cases(obj, qualname))
            elif callable(obj):
                cases.append((qualname, "callable", obj, None))
    return cases


SURFACE = surface()
WITH_SIGNATURE = [case for case in SURFACE if case[1] in ("class", "callable")]


def own_doc(obj):
    doc = obj.__dict__.get("__doc__") if isinstance(obj, type) else getattr(obj, "__doc__", None)
    return doc.strip() if isinstance(doc, str) else ""


@pytest.mark.parametrize("qualname, kind, obj, owner", SURFACE, ids=[case[0] for case in SURFACE])
def test_has_a_docstring(qualname, kind, obj, owner):
    # A constructor may leave it to its class to say what it makes.
    doc = own_doc(obj) or (own_doc(owner) if owner is not None and qualname.endswith(".__init__") else "")
    assert doc, f"{kind} {qualname} has no docstring"


# Python's words for a call that lacks required arguments, ours included:
# "f() missing 2 required positional arguments: 'a' and 'b'".
MISSING = re.compile(r"missing \d+ required (?:positional|keyword-only) arguments?: (.*)$")


def required_names(signature):
    """The parameters without a default that a call without arguments is
    refused for first: the positional ones, else the keyword-only ones (a
    constructor further along a cooperative chain binds those later)."""
    required = [p for p in signature.parameters.values() if p.default is p.empty]
    positional = [p.name for p in required if p.kind in (p.POSITIONAL_ONLY, p.POSITIONAL_OR_KEYWORD)]
    return positional or [p.name for p in required if p.kind == p.KEYWORD_ONLY]


def receiver_for(owner):
    """A bare instance to call an unbound method on, or None where none can
    be made (abstract classes, metaclasses)."""
    if owner is None or inspect.isabstract(owner) or issubclass(owner, type):
        return None
    try:
        return object.__new__(owner)
    except TypeError:
        return None


def call_without_arguments(kind, obj, owner):
    """Call obj with none of its parameters; the binding refuses the call
    before anything runs. Returns the TypeError, or None if no safe call."""
    if kind == "class":
        if inspect.isabstract(obj):
            return None
        call = obj
    elif owner is not None:
        receiver = receiver_for(owner)
        if receiver is None:
            return None
        call = lambda: obj(receiver)  # noqa: E731
    else:
        call = obj
    with pytest.raises(TypeError) as refusal:
        call()
    return refusal.value


@pytest.mark.parametrize("qualname, kind, obj, owner", WITH_SIGNATURE, ids=[case[0] for case in WITH_SIGNATURE])
def test_signature_names_what_the_call_binds(qualname, kind, obj, owner):
    signature = inspect.signature(obj)
    if owner is not None:  # called on an instance, which is its first parameter
        signature = signature.replace(parameters=list(signature.parameters.values())[1:])
    required = required_names(signature)
    if not required:
        return
    refusal = call_without_arguments(kind, obj, owner)
    if refusal is None:
        return
    found = MISSING.search(str(refusal))
    assert found, f"{qualname}{signature}: called without its parameters: {refusal}"
    assert re.findall(r"'(\w+)'", found.group(1)) == required, f"{qualname}{signature}: {refusal}"
