"""Instructions per sample of the Python monitor path, counted by callgrind.

    .venv/bin/python bench/python_instructions.py [SEMANTICS [FORMULA ...]]

Timings on a shared machine move with its load; instruction counts do not, so this is the
figure to compare a change of the binding by. Every workload runs under
`valgrind --tool=callgrind` twice, over N and over 2N samples: the difference over N is the
cost of one sample in the steady state, with start-up and warm-up cancelling out. The same
loop without the call, and building the batch list alone, are counted the same way and taken
off, so a row is the call itself: the interpreter's part of the call, the binding and the
library; `slice(s, v, t)` is the baseline call. SEMANTICS defaults to DelayedQuantitative, the
formulas to those in FORMULAS. Needs valgrind on PATH.
"""

import concurrent.futures
import gc
import math
import os
import re
import subprocess
import sys

N = 20_000
WARM_UP = 300
FORMULAS = ["x > 0.5", "G[0, 100](x > 0.5)", "(x > 0) U[0, 100] (y > 0)"]
SEMANTICS = "DelayedQuantitative"


def steps(formula, start, count):
    """x alone one sample a second; a formula that also reads y gets x and y in turn, half a
    second apart, with the smooth data of python_bench.py."""
    if "y" not in formula:
        return [("x", 0.5 + ((i * 37) % 11 - 5) * 0.1, float(i))
                for i in range(start, start + count)]
    return [("x" if i % 2 == 0 else "y", math.sin(i * 0.05) + 0.3 * math.sin(i * 0.37), i * 0.5)
            for i in range(start, start + count)]


def workload(mode, formula, count, semantics):
    """Runs one workload in this process; called in the child that callgrind watches."""
    from tavrin_python import Monitor, parse_formula

    # Collections would visit every item of the growing lists, which is no cost of a sample.
    gc.disable()
    monitor = Monitor(parse_formula(formula), semantics=semantics)
    monitor.update_batch(steps(formula, 0, WARM_UP))
    items = steps(formula, WARM_UP, count)
    if mode == "update":
        update = monitor.update
        for s, v, t in items:
            update(s, v, t)
    elif mode == "verdicts":
        update = monitor.update
        for s, v, t in items:
            update(s, v, t).verdicts()
    elif mode == "batch":
        monitor.update_batch(items)
    elif mode == "slice":
        for s, v, t in items:
            slice(s, v, t)
    elif mode == "loop":
        for s, v, t in items:
            pass


def instructions(mode, formula, count, semantics):
    run = subprocess.run(
        ["valgrind", "--tool=callgrind", "--callgrind-out-file=/dev/null", sys.executable,
         __file__, "--workload", mode, formula, str(count), semantics],
        capture_output=True, text=True, check=True, env={**os.environ, "PYTHONHASHSEED": "0"})
    return int(re.search(r"Collected : (\d+)", run.stderr).group(1))


def per_sample(mode, formula, semantics):
    with concurrent.futures.ThreadPoolExecutor(2) as pool:
        once, twice = pool.map(lambda count: instructions(mode, formula, count, semantics),
                               [N, 2 * N])
    return (twice - once) / N


def main(semantics, formulas):
    # The list is built in every workload; "build" counts it alone, "loop" adds the loop. Each
    # formula has its own data, so its own two.
    jobs = [("slice", FORMULAS[0]), ("loop", FORMULAS[0]), ("build", FORMULAS[0])]
    for formula in formulas:
        jobs += [(mode, formula) for mode in ("loop", "build", "update", "verdicts", "batch")]
    jobs = list(dict.fromkeys(jobs))
    with concurrent.futures.ThreadPoolExecutor(2) as pool:
        counts = dict(zip(jobs, pool.map(lambda job: per_sample(*job, semantics), jobs)))
    loop = counts[("loop", FORMULAS[0])]
    print(f"callgrind instructions per sample, {semantics}, N = {N:,} and {2 * N:,}")
    print(f"{'the loop alone':44} {loop - counts[('build', FORMULAS[0])]:8.0f}")
    print(f"{'slice(s, v, t), the baseline':44} {counts[('slice', FORMULAS[0])] - loop:8.0f}")
    for formula in formulas:
        loop, build = counts[("loop", formula)], counts[("build", formula)]
        print(f"{'Monitor.update(s, v, t)  ' + formula:44} {counts[('update', formula)] - loop:8.0f}")
        print(f"{'  the same, then .verdicts()':44} {counts[('verdicts', formula)] - loop:8.0f}")
        print(f"{'update_batch, per sample ' + formula:44} {counts[('batch', formula)] - build:8.0f}")


if __name__ == "__main__":
    if sys.argv[1:2] == ["--workload"]:
        workload(sys.argv[2], sys.argv[3], int(sys.argv[4]), sys.argv[5])
    else:
        main(sys.argv[1] if len(sys.argv) > 1 else SEMANTICS, sys.argv[2:] or FORMULAS)
