"""Lowering kernel statements in a sweep: a kernel of realistic shape for
feedback experiments (a compile-time loop of 64 steps, each with register
arithmetic, a run-time if/else and a loop on a register; an endless loop
left by break; a run-time case table of 8 values) is parsed again and again
with new argument values. Prints kernels, statements and IR objects per
second.
"""
import ast
import time

from corvane.kelvo import kernel as K

STEPS = 64
KERNELS = 100
REPEATS = 5

SOURCE = """def feedback(steps: kv.Var, start: kv.Var = 0):
    state: kv.Reg = 0
    acc: kv.Reg = 0
    i: kv.Var = 0
    for i in np.arange(start, start + steps):
        acc = acc + i
        acc <<= 1
        if state == 1:
            acc += 3
        else:
            acc = 0
        while acc != 5:
            acc += 1
    while True:
        state = kv.receive(2)
        if state == 3:
            break
    match state:
""" + "".join(f"        case {value}:\n            acc = {value * 10}\n" for value in range(8))


def statements_per_kernel():
    tree = ast.parse(SOURCE)
    loop_body = sum(1 for _ in ast.walk(ast.Module(body=tree.body[0].body[3].body, type_ignores=[]))
                    if isinstance(_, ast.stmt))
    rest = sum(1 for node in ast.walk(tree) if isinstance(node, ast.stmt)) - loop_body
    return rest + STEPS * loop_body


def run():
    k = K.form_kernel(SOURCE, [STEPS])
    start = time.perf_counter()
    for i in range(KERNELS):
        k(STEPS, i)
    return time.perf_counter() - start, len(k.instruction_list)


def main():
    best, objects = min(run() for _ in range(REPEATS))
    statements = statements_per_kernel()
    print(f"lowering: {KERNELS / best:8.0f} kernels/s  {KERNELS * statements / best:10.0f} statements/s  "
          f"{KERNELS * objects / best:10.0f} IR objects/s  ({statements} statements, {objects} IR objects a kernel)")


if __name__ == "__main__":
    main()
