"""Instructions per sample of the Python monitor path, counted by callgrind.

    .venv/bin/python bench/python_instructions.py

Timings on a shared machine move with its load; instruction counts do not, so this is the
figure to compare a change of the binding by. Every workload runs under
`valgrind --tool=callgrind` twice, over N and over 2N samples: the difference over N is the
cost of one sample in the steady state, with start-up and warm-up cancelling out. The same
loop without the call, and building the batch list alone, are counted the same way and taken
off, so a row is the call itself: the interpreter's part of the call, the binding and the
library; `slice(s, v, t)` is the baseline call. Needs valgrind on PATH.
"""

import concurrent.futures
import gc
import os
import re
import subprocess
import sys

N = 20_000
WARM_UP = 300
FORMULAS = ["x > 0.5", "G[0, 100](x > 0.5)"]
SEMANTICS = "DelayedQuantitative"


def steps(start, count):
    return [("x", 0.5 + ((i * 37) % 11 - 5) * 0.1, float(i)) for i in range(start, start + count)]


def workload(mode, formula, count):
    """Runs one workload in this process; called in the child that callgrind watches."""
    from tavrin_python import Monitor, parse_formula

    # Collections would visit every item of the growing lists, which is no cost of a sample.
    gc.disable()
    monitor = Monitor(parse_formula(formula), semantics=SEMANTICS)
    monitor.update_batch(steps(0, WARM_UP))
    items = steps(WARM_UP, count)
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


def instructions(mode, formula, count):
    run = subprocess.run(
        ["valgrind", "--tool=callgrind", "--callgrind-out-file=/dev/null", sys.executable,
         __file__, "--workload", mode, formula, str(count)],
        capture_output=True, text=True, check=True, env={**os.environ, "PYTHONHASHSEED": "0"})
    return int(re.search(r"Collected : (\d+)", run.stderr).group(1))


def per_sample(mode, formula):
    with concurrent.futures.ThreadPoolExecutor(2) as pool:
        once, twice = pool.map(lambda count: instructions(mode, formula, count), [N, 2 * N])
    return (twice - once) / N


def main():
    # The list is built in every workload; "build" counts it alone, "loop" adds the loop.
    jobs = [("loop", FORMULAS[0]), ("build", FORMULAS[0]), ("slice", FORMULAS[0])]
    jobs += [(mode, formula) for formula in FORMULAS for mode in ("update", "verdicts", "batch")]
    with concurrent.futures.ThreadPoolExecutor(2) as pool:
        counts = dict(zip(jobs, pool.map(lambda job: per_sample(*job), jobs)))
    loop, build = counts[jobs[0]], counts[jobs[1]]
    print(f"callgrind instructions per sample, {SEMANTICS}, N = {N:,} and {2 * N:,}")
    print(f"{'the loop alone':44} {loop - build:8.0f}")
    print(f"{'slice(s, v, t), the baseline':44} {counts[jobs[2]] - loop:8.0f}")
    for formula in FORMULAS:
        print(f"{'Monitor.update(s, v, t)  ' + formula:44} {counts[('update', formula)] - loop:8.0f}")
        print(f"{'  the same, then .verdicts()':44} {counts[('verdicts', formula)] - loop:8.0f}")
        print(f"{'update_batch, per sample ' + formula:44} {counts[('batch', formula)] - build:8.0f}")


if __name__ == "__main__":
    if sys.argv[1:2] == ["--workload"]:
        workload(sys.argv[2], sys.argv[3], int(sys.argv[4]))
    else:
        main()
