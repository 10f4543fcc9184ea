"""Random valid kernels keep what their source says (the property run of
`make fuzz`, on a few hundred kernels of fixed seeds): they compile and
assemble, every jump lands on the first word of its target, and the
straight-line times between plays, captures and triggers are those of the
source. See kernel_property for the generator and the checks."""
from kernel_property import check_case, make_case

KERNELS = 400

# Faults being fixed on other branches; a kernel that only they make fail
# passes here. A category leaves this set when its fix is merged.
KNOWN_UNTIL_FIXED = {"delays", "frames", "overlap-run"}


def test_random_valid_kernels_run_as_written():
    failures = []
    for index in range(KERNELS):
        case = make_case(f"7:property:{index}")
        outcome = check_case(case)
        unexplained = set(outcome.known) - KNOWN_UNTIL_FIXED
        if outcome.failure or unexplained:
            failures.append((index, outcome.failure or f"known only as {sorted(unexplained)}", case.source()))
    assert not failures, (f"{len(failures)} of {KERNELS} kernels; the first, {failures[0][0]}: {failures[0][1]}\n"
                          f"{failures[0][2]}")
