"""Common mistakes in kernel source, and the messages that refuse them.

Run with `make demo`. Each kernel below holds one mistake a newcomer makes;
the kernel chain refuses it, at the kernel's line, and this program prints
the refusal as the expected result ("refused, as it should be: ..."). A
mistake that compiled would be a fault: the program then stops with an
error. Line numbers count the kernel's own text: its `def` is line 1.
"""
import sys

from corvane.kelvo.kernel import form_kernel
from corvane.kelvo.pass_driver import pass_driver

MISTAKES = [
    ("a module name in kernel source", """
def k(width: kv.Var):
    kv.wait(math.pi * width)
"""),
    ("a keyword argument of a built-in", """
def k(width: kv.Var):
    kv.wait(width=width)
"""),
    ("subtraction on a register", """
def k(n: kv.Reg = 10):
    n = n - 1
"""),
    ("a compile-time if on a plain value", """
def k(n: kv.Var):
    if n == 3:
        kv.wait(1e-6)
"""),
    ("a register compared with <", """
def k(r: kv.Reg = 0):
    if r < 3:
        kv.wait(1e-6)
"""),
    ("a register compared with a compile-time value", """
def k(r: kv.Reg = 0, n: kv.Var = 3):
    if r == n:
        kv.wait(1e-6)
"""),
    ("a while loop on > (the loop takes ==, != and <=)", """
def k(r: kv.Reg = 0):
    while r > 3:
        r = r + 1
"""),
    ("an undeclared loop variable", """
def k():
    for i in range(3):
        kv.wait(1e-6)
"""),
    ("an assignment to an undeclared name", """
def k():
    x = 1
"""),
    ("a kernel argument left out", """
def k(amp: kv.Var):
    drive: kv.Frame = kv.frame(4.8e9, 0.0, 1)
    env: kv.Envelope = kv.ins_envelope(np.hanning(64))
    kv.play(drive, env, amp)
"""),
    ("an amplitude above 1 (found by the checkers)", """
def k(amp: kv.Var = 1.5):
    drive: kv.Frame = kv.frame(4.8e9, 0.0, 1)
    env: kv.Envelope = kv.ins_envelope(np.hanning(64))
    kv.wait_trigger()
    kv.play(drive, env, amp)
"""),
]


def refusal(source):
    """The error that compiling the kernel source raises, or None if it compiles."""
    try:
        pass_driver(form_kernel(source.lstrip("\n")))
    except Exception as error:  # the kernel chain's own classes, KernelParseError and the checkers'
        return error
    return None


def main():
    compiled = []
    for what, source in MISTAKES:
        print(f"== {what}:")
        print("   " + source.strip("\n").replace("\n", "\n   "))
        error = refusal(source)
        if error is None:
            compiled.append(what)
            print("   compiled, which it must not")
            continue
        text = str(error).replace("\n", "\n   ")
        print(f"refused, as it should be: {type(error).__name__}: {text}")
    if compiled:
        sys.exit(f"mistakes that compiled: {', '.join(compiled)}")


if __name__ == "__main__":
    main()
