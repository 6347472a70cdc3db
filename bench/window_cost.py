"""What a time step costs as the window grows, on the data where windows take longest to
decide and, for comparison, on data where they decide early, for one or more builds of the
module side by side in one run.

    .venv/bin/python bench/window_cost.py                      # the module of this interpreter
    .venv/bin/python bench/window_cost.py before=$(bench/venv_of_commit.sh 2c38ad4) after=.venv/bin/python
    .venv/bin/python bench/window_cost.py --no-batch ...       # without the 1 GB batch

Each build is an interpreter with the module installed (LABEL=PYTHON, or a bare path); each
runs a worker of this script, and every cell of the table is timed in each worker in turn, in
ROUNDS rounds in opposite orders, the faster round counting (a cell cut short, below, runs in
the first alone), so that the ratios between builds come from the same run. A figure is the
CPU time per time step of `Monitor.update`, the call included: a time step is every sample at
one time (x and y together, or one of them where they are half a second apart), each signal
sampled once a second, w in samples. A cell whose window has not filled within BUDGET seconds
of CPU time stops there and shows ">=" with the cost of its last stretch, which only grows as
the window fills; its cost per RoSI output, taken at that fill, shows "~".

Then, unless --no-batch, result_memory.py's batch (one update_batch of 60 s at 100 Hz under
RoSI) in each build, one process at a time, each under an address-space cap of 2 GiB: a build
that needs more stops at the cap, and the table says so.
"""

import argparse
import json
import os
import random
import resource
import subprocess
import sys
import time
from dataclasses import dataclass
from pathlib import Path

WINDOWS = [10, 100, 1_000, 10_000]
ROUNDS = 3
BUDGET = 12.0  # CPU seconds for a cell's warm-up
TIMED_BUDGET = 1.0  # CPU seconds for its timed part, after the warm-up
TIMED_STEPS = 20_000
BATCH_CAP = 2 * 2**30
RESULT_MEMORY = Path(__file__).with_name("result_memory.py")


def holding(steps):
    """The left operand holds and the right one never does, as while waiting for an event."""
    return [(s, v, float(i)) for i in range(steps) for s, v in (("x", 1.0), ("y", -1.0))]


def rising_apart(steps):
    """x and y both rising, x above, y half a second after x: every candidate of an until beats
    the last, while y stays below 0. A time step is one sample."""
    return [("x", 1.0 + i * 1e-6, i * 0.5) if i % 2 == 0 else ("y", -1.0 + i * 1e-6, i * 0.5)
            for i in range(steps)]


def smooth_apart(steps):
    """python_bench.py's signals for Until: smooth, x and y half a second apart, where windows
    are long to decide. A time step is one sample."""
    from python_bench import samples

    return samples("U", 0, steps)


def random_xy(steps):
    r = random.Random(22)
    return [(s, r.uniform(-1.0, 1.0), float(i)) for i in range(steps) for s in ("x", "y")]


def random_x(steps):
    r = random.Random(5)
    return [("x", r.uniform(-1.0, 1.0), float(i)) for i in range(steps)]


@dataclass(frozen=True)
class Data:
    name: str
    trace: object  # time steps -> samples
    samples_per_step: int
    steps_per_second: int


HOLDING = Data("left holds, right never", holding, 2, 1)
RISING = Data("x and y both rising, x above, half a second apart", rising_apart, 1, 2)
SMOOTH = Data("python_bench.py's smooth x and y, half a second apart", smooth_apart, 1, 2)
RANDOM_XY = Data("random x and y", random_xy, 2, 1)
RANDOM_X = Data("random x", random_x, 1, 1)
UNTIL = "(x > 0) U[0, {w}] (y > 0)"


@dataclass(frozen=True)
class Row:
    formula: str
    semantics: str
    data: Data

    def label(self):
        return f"`{self.formula.format(w='w')}`, {self.semantics}, {self.data.name}"


ROWS = [
    Row(UNTIL, "DelayedQuantitative", HOLDING),
    Row(UNTIL, "EagerQualitative", HOLDING),
    Row(UNTIL, "DelayedQuantitative", RISING),
    Row(UNTIL, "EagerQualitative", RISING),
    Row(UNTIL, "DelayedQuantitative", RANDOM_XY),
    Row(UNTIL, "EagerQualitative", RANDOM_XY),
    Row(UNTIL, "DelayedQuantitative", SMOOTH),
    Row(UNTIL, "DelayedQualitative", SMOOTH),
    Row(UNTIL, "EagerQualitative", SMOOTH),
    Row("F[0, {w}](G[0, {w}](x > 0))", "EagerQualitative", RANDOM_X),
    Row("G[0, {w}](F[0, {w}](x > 0))", "EagerQualitative", RANDOM_X),
    Row(UNTIL, "Rosi", HOLDING),
    Row("G[0, {w}](x > 0)", "Rosi", Data("x holds", holding, 2, 1)),
]


def feed(update, samples, budget):
    """Feeds samples until they end or `budget` CPU seconds have passed. Returns the samples fed,
    the seconds spent, whether the budget cut it, and the seconds and samples of the last
    quarter of the budget, the stretch where a window filling up costs most."""
    start = time.process_time()
    checks = [(start, 0)]
    done = 0
    for s, v, t in samples:
        update(s, v, t)
        done += 1
        # The clock is read every 16 samples, and at each of the first 16, where one sample of a
        # slow build can take seconds.
        if done < 16 or done % 16 == 0:
            now = time.process_time()
            checks.append((now, done))
            if now - start > budget:
                since, fed = next((c for c in reversed(checks) if c[0] <= now - budget / 4),
                                  checks[0])
                return done, now - start, True, (now - since, done - fed)
    seconds = time.process_time() - start
    return done, seconds, False, (seconds, done)


def cell(index, w):
    """One cell in this worker: seconds per time step, whether cut, outputs per time step."""
    from tavrin_python import Monitor, parse_formula

    row = ROWS[index]
    monitor = Monitor(parse_formula(row.formula.format(w=w)), semantics=row.semantics)
    # The delayed forms emit a time once its window has passed, so two windows fill their
    # state; RoSI's open times are all there once one window has.
    windows = 1 if row.semantics == "Rosi" else 2
    warm_up = (windows * w + 10) * row.data.steps_per_second
    per_step = row.data.samples_per_step
    trace = row.data.trace(warm_up + TIMED_STEPS + 4)
    update = monitor.update
    fed, _, cut, (seconds, samples) = feed(update, trace[:warm_up * per_step], BUDGET)
    if not cut:
        fed, seconds, _, _ = feed(update, trace[warm_up * per_step:-4 * per_step], TIMED_BUDGET)
        samples = fed
        fed += warm_up * per_step
    # Outputs are counted on a few samples after the timed ones, so that the count costs the
    # timed calls nothing.
    counted = trace[fed:fed + 2 * per_step]
    outputs = sum(update(s, v, t).total_raw_outputs() for s, v, t in counted)
    return {"seconds": seconds / samples * per_step, "cut": cut,
            "outputs": outputs / len(counted) * per_step}


def worker():
    """Answers each line "row w" on stdin with one JSON line of `cell`."""
    for line in sys.stdin:
        index, w = map(int, line.split())
        print(json.dumps(cell(index, w)), flush=True)


@dataclass
class Build:
    label: str
    python: str

    def start(self):
        self.process = subprocess.Popen([self.python, __file__, "--worker"], text=True,
                                        stdin=subprocess.PIPE, stdout=subprocess.PIPE)

    def cell(self, index, w):
        self.process.stdin.write(f"{index} {w}\n")
        self.process.stdin.flush()
        return json.loads(self.process.stdout.readline())

    def stop(self):
        self.process.stdin.close()
        self.process.wait()


def parse_build(text):
    label, _, python = text.rpartition("=")
    return Build(label or python, python)


def mark(figure):
    """">=" for a lower bound, "~" for a figure taken while the window was still filling."""
    return ">=" if figure["cut"] else "~" if figure.get("filling") else ""


def duration(figure):
    seconds = figure["seconds"]
    for unit, scale in (("s", 1.0), ("ms", 1e-3), ("us", 1e-6)):
        if seconds >= scale:
            return f"{mark(figure)}{seconds / scale:,.3g} {unit}"
    return f"{mark(figure)}{seconds * 1e9:,.0f} ns"


def ratio(after, before):
    """after / before: a bound where one of them is a lower bound, else rough or exact."""
    value = after["seconds"] / before["seconds"]
    rough = (after["cut"] and before["cut"]) or after.get("filling") or before.get("filling")
    bound = "~" if rough else ">=" if after["cut"] else "<=" if before["cut"] else ""
    return f"{bound}{value:.3g}x"


def spread(figures):
    """The largest figure over w against the smallest, as the window grows."""
    values = [f["seconds"] for f in figures]
    marks = {mark(f) for f in figures} - {""}
    return f"{min(marks, default='')}{max(values) / min(values):.2f}"


def per_output(figure):
    """A cut figure's outputs were counted as its window filled: no bound, but a rough cost."""
    seconds = figure["seconds"] / figure["outputs"] if figure["outputs"] else float("inf")
    return {"seconds": seconds, "cut": False, "filling": figure["cut"]}


def update_table(builds):
    figures = {}
    for r in range(ROUNDS):
        order = builds if r % 2 == 0 else builds[::-1]
        for index in range(len(ROWS)):
            for w in WINDOWS:
                for build in order:
                    best = figures.get((index, w, build.label))
                    # A cut cell is a lower bound, which another round would only repeat.
                    if best is not None and best["cut"]:
                        continue
                    figure = build.cell(index, w)
                    if best is None or figure["seconds"] < best["seconds"]:
                        figures[(index, w, build.label)] = figure
    print(f"`Monitor.update`, CPU time per time step (the call included), the faster of {ROUNDS}"
          f" rounds; w in samples; \">=\": the window not yet full after {BUDGET:.0f} s, \"~\": per"
          " output while it filled; spread: the largest over w / the smallest\n")
    print("| case | build | " + " | ".join(f"w = {w:,}" for w in WINDOWS) + " | spread |")
    print("|---" * (3 + len(WINDOWS)) + "|")
    for index, row in enumerate(ROWS):
        lines = [("", lambda f: f)]
        if row.semantics == "Rosi":
            lines = [(", per update", lambda f: f), (", per output step", per_output)]
        for suffix, of in lines:
            label = row.label() + suffix
            for build in builds:
                cells = [of(figures[(index, w, build.label)]) for w in WINDOWS]
                print(f"|{' ' + label if label else ''} | {build.label} | "
                      + " | ".join(duration(c) for c in cells)
                      + f" | {spread(cells)} |")
                label = ""
            if len(builds) > 1:
                first, last = builds[0].label, builds[-1].label
                print(f"| | {last} / {first} | " + " | ".join(
                    ratio(of(figures[(index, w, last)]), of(figures[(index, w, first)]))
                    for w in WINDOWS) + " | |")


def capped():
    resource.setrlimit(resource.RLIMIT_AS, (BATCH_CAP, BATCH_CAP))


def batch_table(builds, seconds_list):
    print(f"\nresult_memory.py: one `update_batch` of S s at 100 Hz, x and y together,"
          f" `G[0,30](x<120) && G[0,30](y<4780)`, Rosi; one process at a time, each capped at"
          f" {BATCH_CAP / 2**30:.0f} GiB of address space\n")
    print("| S | build | raw outputs | peak RSS | held bytes per raw output | update_batch"
          " | verdicts() |")
    print("|---" * 7 + "|")
    for seconds in seconds_list:
        for build in builds:
            run = subprocess.run([build.python, str(RESULT_MEMORY), "--child", "--seconds",
                                  str(seconds)], capture_output=True, text=True,
                                 preexec_fn=capped)
            if run.returncode != 0:
                last = (run.stderr.strip().splitlines() or [f"exit {run.returncode}"])[-1]
                print(f"| {seconds} | {build.label} | stopped at the cap: {last} | | | | |")
                continue
            r = json.loads(run.stdout)
            print(f"| {seconds} | {build.label} | {r['raw_outputs']:,} | {r['peak_rss_gb']:.2f} GB"
                  f" | {r['held_bytes_per_raw_output']:.1f} | {r['update_batch_s']:.2f} s"
                  f" | {r['verdicts_s']:.2f} s |", flush=True)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("builds", nargs="*", help="LABEL=PYTHON or PYTHON; default: this one")
    parser.add_argument("--no-batch", action="store_true", help="skip the 1 GB batch")
    parser.add_argument("--batch-seconds", type=int, nargs="+", default=[20, 60])
    parser.add_argument("--worker", action="store_true", help=argparse.SUPPRESS)
    args = parser.parse_args()
    if args.worker:
        worker()
        return
    builds = [parse_build(b) for b in args.builds] or [Build("this build", sys.executable)]
    print(f"load average {os.getloadavg()[0]:.1f} at the start; builds: "
          + ", ".join(f"{b.label} ({b.python})" for b in builds) + "\n")
    for build in builds:
        build.start()
    try:
        update_table(builds)
    finally:
        for build in builds:
            build.stop()
    if not args.no_batch:
        batch_table(builds, args.batch_seconds)
    print(f"\nload average {os.getloadavg()[0]:.1f} at the end")


if __name__ == "__main__":
    main()
