"""The builder chain's randomized property over thousands of programs.

Run with `make fuzz` (never by the tests, which run a few hundred of the same
programs in tests/compiler/test_builder_property.py). Every case writes one
to three random channel programs through the builder objects (if/else and
loop blocks to depth 3, variables, plays, silences, waits, trigger waits and
captures), compiles each in stages, growing between compiles, loads every
queue into a drive channel of one Assembler and runs the drive and probe
images as the sequencer runs them: every play and capture must come at the
time the program as written says, every capture's probe time must be its
drive time within half a probe step, and the programs the probe mirror
cannot time must be refused at load (tests/compiler/builder_programs.py says
the rules). A case in four runs under the default configuration of the
command module, the others under other silence units, envelope steps and
capture steps.

The run fails on any fault. `--show SEED` prints the builder calls of one
case and its faults.
"""
import argparse
import collections
import pathlib
import sys
import time

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent.parent / "tests" / "compiler"))

from builder_programs import CONFIGURATIONS, OTHER, Options, configured, run_case  # noqa: E402


def settings_of(seed):
    """Every fourth case runs under the default configuration, the others
    under one of the command module's other configurations."""
    return CONFIGURATIONS[seed % len(CONFIGURATIONS)]


def show(seed):
    settings = settings_of(seed)
    if settings:
        print("from corvane.compiler.kelvo import kelvo_config")
        print("\n".join(f"kelvo_config({name!r}, {value!r})" for name, value in settings.items()))
    with configured(settings):
        case = run_case(seed)
    print("\n".join(case.lines))
    for kind, text in case.faults:
        print(f"# {kind}: {text}")


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--count", type=int, default=4000, help="cases to run (default 4000)")
    parser.add_argument("--first", type=int, default=0, help="seed of the first case")
    parser.add_argument("--show", type=int, metavar="SEED", help="print the program of one case")
    args = parser.parse_args()
    if args.show is not None:
        show(args.show)
        return 0

    totals, faults, examples = collections.Counter(), collections.Counter(), {}
    start = time.perf_counter()
    for seed in range(args.first, args.first + args.count):
        with configured(settings_of(seed)):
            case = run_case(seed, Options())
        totals.update(case.counts)
        for kind, text in case.faults:
            faults[kind] += 1
            examples.setdefault(kind, []).append((seed, text))
    seconds = time.perf_counter() - start

    print(f"{args.count} cases in {seconds:.1f} s ({args.count / seconds:.0f} cases per second): "
          f"{totals['loads']} loads, {totals['refused']} refused as the rules say, "
          f"{totals['plays']} plays and {totals['captures']} captures checked")
    if faults[OTHER]:
        for seed, text in examples[OTHER][:20]:
            print(f"  seed {seed}: {text}")
        print(f"{faults[OTHER]} faults found; `{sys.argv[0]} --show SEED` prints a case")
        return 1
    print("no fault")
    return 0


if __name__ == "__main__":
    sys.exit(main())
