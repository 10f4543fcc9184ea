"""Digests of what both tool chains make of many inputs, for comparing two
builds: a change meant to leave the output alone must leave every line of
this script's output alone.

Run it with the interpreter of each build and compare the two outputs
XX

    python bench/outputs.py > after.txt
    diff before.txt after.txt

Each line is `kind index digest`, the digest a hash of everything the input
gave: the program text and machine words of a kernel, or the class and text
of the error it raised; the records and memory images of a builder case.
Kinds:

- `example`: the standard output of each example program;
- `kernel`: the random kernels of `make fuzz` (valid and invalid, with odd
  arguments and compile parameters);
- `property`: the random valid kernels of the kernel property test, also
  with the conditional jumps' intra mode on;
- `builder`: the random channel programs of the builder property test.

Never run by the tests.
"""
import argparse
import contextlib
import hashlib
import io
import os
import pathlib
import random
import re
import runpy
import sys

HERE = pathlib.Path(__file__).resolve().parent
ROOT = HERE.parent
sys.path[:0] = [str(HERE), str(ROOT / "tests" / "integration"), str(ROOT / "tests" / "compiler")]


# builder tags are random and object addresses differ from run to run: each
# is replaced by its number of first appearance
RANDOM_NAMES = re.compile(r"\b[0-9a-f]{10}\b|0x[0-9a-f]{6,}")


def digest(*parts):
    seen = {}
    text = RANDOM_NAMES.sub(lambda found: f"<{seen.setdefault(found.group(), len(seen))}>", repr(parts))
    return hashlib.sha1(text.encode("utf-8", "backslashreplace")).hexdigest()[:16]


def outcome(work):
    """What `work()` returned, or the class and text of what it raised."""
    try:
        return ("ok", work())
    except Exception as error:  # noqa: BLE001 - the error is part of the output
        return ("error", type(error).__name__, str(error))


def kernel_output(source, args, prepare=None):
    from corvane.compiler.assembler import Abi
    from corvane.kelvo.kernel import Kernel
    from corvane.kelvo.pass_driver import pass_driver

    def work():
        kernel = Kernel.form_kernel(source, args)
        if prepare:
            prepare(kernel)
        text = pass_driver(kernel)[-1]
        return text, Abi.compile(text).hex()
    return outcome(work)


def examples():
    for path in sorted((ROOT / "examples").glob("*.py")):
        if path.name.startswith("_"):
            continue
        shown = io.StringIO()
        with contextlib.redirect_stdout(shown):
            result = outcome(lambda: runpy.run_path(str(path), run_name="__main__") and None)
        yield path.stem, digest(shown.getvalue(), result)


def kernels(count, seed):
    import fuzz
    for index in range(count):
        made = fuzz.KernelKind.make(None, random.Random(f"{seed}:kernel:{index}"))

        def prepare(kernel, params_seed=made["params_seed"]):
            if params_seed:
                fuzz.odd_compile_params(random.Random(params_seed), kernel.compile_params)
        yield index, digest(kernel_output(made["source"], made["args"], prepare))


def properties(count, seed):
    import kernel_property
    for index in range(count):
        case = kernel_property.Generator(random.Random(f"{seed}:property:{index}")).case()
        source = case.source()

        def intra(kernel):
            kernel.compile_params["intra_enable"] = True
        yield index, digest(kernel_output(source, []), kernel_output(source, [], intra))


def builders(count, seed):
    import builder_programs
    from fuzz_builder import settings_of

    class Recorded(builder_programs.Case):
        def check_images(self):
            self.images = outcome(lambda: repr(self.asm.assemble()))
            return super().check_images()

    for index in range(seed, seed + count):
        with builder_programs.configured(settings_of(index)):
            case = Recorded(index, builder_programs.Options())
            result = outcome(case.run)
        yield index, digest(case.lines, getattr(case, "images", None), case.faults, result[0])


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--kernels", type=int, default=3000, help="random kernels (default 3000)")
    parser.add_argument("--properties", type=int, default=2000, help="random valid kernels (default 2000)")
    parser.add_argument("--builders", type=int, default=1000, help="random builder cases (default 1000)")
    parser.add_argument("--seed", type=int, default=1)
    args = parser.parse_args()
    os.chdir(ROOT)
    kinds = [("example", examples()), ("kernel", kernels(args.kernels, args.seed)),
             ("property", properties(args.properties, args.seed)), ("builder", builders(args.builders, args.seed))]
    for kind, rows in kinds:
        for index, value in rows:
            print(kind, index, value, flush=True)


if __name__ == "__main__":
    main()
