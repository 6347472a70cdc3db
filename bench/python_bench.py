"""Per-sample cost of the Python monitor against a bare built-in call, in one run.

    .venv/bin/python bench/python_bench.py

Prints one table: ns per sample of `Monitor.update(signal, v, t)` for G, F and U over windows
of 10 to 10,000 samples under the four semantics (under "Rosi" also per output step emitted),
of `update_batch` on 10^5 samples, and the ratio of each to `slice(a, b, c)`; then how far the
resident set grows over 10^7 samples. The machine's speed drifts with its load, so every row
times its own baseline in turn with itself, over a few rounds.
"""

import math
import resource
import time
import timeit

from tavrin_python import Monitor, parse_formula

SEMANTICS = ["DelayedQuantitative", "DelayedQualitative", "EagerQualitative", "Rosi"]
WINDOWS = [10, 100, 1_000, 10_000]
FORMULAS = {
    "G": "G[0, {w}](x > 0.5)",
    "F": "F[0, {w}](x > 0.5)",
    "U": "(x > 0) U[0, {w}] (y > 0)",
}
# Timed samples, after a warm-up long enough to fill the largest window: the figures are of
# the steady state that an endless stream lives in.
TIMED = 40_000
# RoSI repeats every open time in each update, so it gets fewer samples.
ROSI_TIMED_OUTPUTS = 400_000
BATCH = 100_000
REPEATS = 5
CHUNKS = 16
# The machine's speed drifts in phases of seconds: each row and its baseline are timed in this
# many rounds, and the fastest round of each counts, as the one least disturbed.
ROUNDS = 3
MEMORY_SAMPLES = 10_000_000
MEMORY_CHUNK = 100_000
MEMORY_WARM_UP = 1_000_000
TARGET_UPDATE, TARGET_BATCH, TARGET_ROSI, FLATNESS = 5.0, 2.0, 2.0, 0.25


def value(i):
    """A signal that crosses every threshold used here, so that windows keep changing verdict."""
    return 0.5 + math.sin(i * 0.05) + 0.3 * math.sin(i * 0.37)


def samples(formula_key, start, count):
    """(signal, value, time) with one sample per second; U alternates x and y half a second apart."""
    if formula_key != "U":
        return [("x", value(i), float(i)) for i in range(start, start + count)]
    return [("x" if i % 2 == 0 else "y", value(i) - 0.5, i * 0.5)
            for i in range(start, start + count)]


def best_seconds(statement, names, setup="pass"):
    return min(timeit.repeat(statement, setup, globals=names, repeat=REPEATS, number=1))


def loop_seconds(call, steps):
    start = time.perf_counter()
    for s, v, t in steps:
        call(s, v, t)
    return time.perf_counter() - start


def empty_seconds(steps):
    start = time.perf_counter()
    for s, v, t in steps:
        pass
    return time.perf_counter() - start


class Fastest:
    """The fastest stretch of a call and of the bare loop over the same stretches: on a busy
    machine the fastest stretch is the one least disturbed."""

    def __init__(self, call, steps, chunks):
        self.call, self.steps, self.size = call, steps, len(steps) // chunks
        self.loop = self.empty = math.inf

    def time(self, i):
        chunk = self.steps[i * self.size:(i + 1) * self.size]
        self.loop = min(self.loop, loop_seconds(self.call, chunk))
        self.empty = min(self.empty, empty_seconds(chunk))

    def ns(self):
        return (self.loop - self.empty) / self.size * 1e9


def best_chunk_ns(call, steps, chunks):
    """ns per call of `call` and of `slice`, the loop's own cost taken off. The two are timed in
    turn, stretch by stretch, so that both meet the same conditions; the baseline's stretches
    come from TIMED samples whatever the length of `steps`, since a stretch of a slow call is
    too short to time a fast one."""
    measured = Fastest(call, steps, chunks)
    baseline = Fastest(slice, samples("G", 0, TIMED), chunks)
    for i in range(chunks):
        measured.time(i)
        baseline.time(i)
    return measured.ns(), baseline.ns()


def fastest(rounds):
    """The fastest time of the call and of the baseline over rounds of (call ns, baseline ns)."""
    return min(ns for ns, _ in rounds), min(baseline for _, baseline in rounds)


def update_ns(text, semantics, key, w):
    """ns per update call in the steady state, output steps emitted per call, and the baseline."""
    rosi = semantics == "Rosi"
    warm_up = (w if rosi else 2 * w) + 100
    timed = max(100 * CHUNKS, ROSI_TIMED_OUTPUTS // w) if rosi else TIMED
    monitor = Monitor(parse_formula(text), semantics=semantics)
    monitor.update_batch(samples(key, 0, warm_up))
    # Each round goes on where the last one stopped, so that every step is new to the monitor.
    rounds = [best_chunk_ns(monitor.update, samples(key, warm_up + r * timed, timed), CHUNKS)
              for r in range(ROUNDS)]
    ns, baseline = fastest(rounds)
    steps = samples(key, warm_up, timed)
    counter = Monitor(parse_formula(text), semantics=semantics)
    counter.update_batch(samples(key, 0, warm_up))
    outputs = sum(counter.update(s, v, t).total_raw_outputs() for s, v, t in steps)
    return ns, outputs / timed, baseline


def batch_ns(text, semantics, key):
    """ns per sample of one update_batch over BATCH samples, output steps per sample, and the
    baseline timed right after the batches of the same round."""
    steps = samples(key, 0, BATCH)
    names = {"Monitor": Monitor, "F": parse_formula(text), "S": semantics, "STEPS": steps}
    rounds = []
    for _ in range(ROUNDS):
        seconds = best_seconds("update_batch(STEPS)", names,
                               setup="update_batch = Monitor(F, semantics=S).update_batch")
        rounds.append((seconds / BATCH * 1e9, slice_ns()))
    ns, baseline = fastest(rounds)
    outputs = Monitor(parse_formula(text), semantics=semantics).update_batch(steps).total_raw_outputs()
    return ns, outputs / BATCH, baseline


def slice_ns():
    """ns of a bare slice(a, b, c) call: in the same loop as the updates, the loop taken off."""
    return best_chunk_ns(slice, samples("G", 0, TIMED), CHUNKS)[0]


def mark(ratio, target):
    return "ok" if ratio <= target else "MISSED"


HEADER = (f"{'formula':28} {'semantics':20} {'slice ns':>9} {'ns/sample':>10} {'ratio':>7}"
          f" {'outputs/sample':>15} {'ns/output':>10} {'ratio':>7}  target")


def update_table():
    print("Monitor.update(signal, v, t): ns per sample and its ratio to slice(a, b, c)")
    print(HEADER)
    for key, pattern in FORMULAS.items():
        for semantics in SEMANTICS:
            ratios = []
            for w in WINDOWS:
                text = pattern.format(w=w)
                ns, outputs, baseline = update_ns(text, semantics, key, w)
                ratio = ns / baseline
                line = f"{text:28} {semantics:20} {baseline:9.1f} {ns:10.1f} {ratio:7.2f} {outputs:15.2f}"
                if semantics == "Rosi":
                    per_output = ns / outputs if outputs else math.inf
                    per_ratio = per_output / baseline
                    ratios.append(per_ratio)
                    line += f" {per_output:10.1f} {per_ratio:7.2f}  <= {TARGET_ROSI}x per output: {mark(per_ratio, TARGET_ROSI)}"
                else:
                    ratios.append(ratio)
                    line += f" {'':10} {'':7}  <= {TARGET_UPDATE}x: {mark(ratio, TARGET_UPDATE)}"
                print(line)
            spread = max(ratios) / min(ratios) - 1
            if semantics == "Rosi":
                # An update repeats every open time, so only the cost per output is compared.
                print(f"{'':28} {semantics:20} spread over w of the cost per output {spread * 100:5.1f} %")
                continue
            print(f"{'':28} {semantics:20} spread over w {spread * 100:5.1f} %"
                  f"  (flat within {FLATNESS:.0%}: {'ok' if spread <= FLATNESS else 'MISSED'})")


def batch_table():
    print(f"\nupdate_batch, {BATCH:,} samples: ns per sample and its ratio to slice(a, b, c)")
    print(HEADER)
    for key, pattern in FORMULAS.items():
        text = pattern.format(w=100)
        for semantics in SEMANTICS:
            ns, outputs, baseline = batch_ns(text, semantics, key)
            if semantics == "Rosi":
                # Held to the RoSI target, per output step, as the updates are.
                ratio = ns / outputs / baseline
                print(f"{text:28} {semantics:20} {baseline:9.1f} {ns:10.1f} {ns / baseline:7.2f} {outputs:15.2f}"
                      f" {ns / outputs:10.1f} {ratio:7.2f}  <= {TARGET_ROSI}x per output: {mark(ratio, TARGET_ROSI)}")
                continue
            ratio = ns / baseline
            print(f"{text:28} {semantics:20} {baseline:9.1f} {ns:10.1f} {ratio:7.2f} {outputs:15.2f} {'':10} {'':7}"
                  f"  <= {TARGET_BATCH}x: {mark(ratio, TARGET_BATCH)}")


def rss_kib():
    with open("/proc/self/status") as status:
        for line in status:
            if line.startswith("VmRSS:"):
                return int(line.split()[1])
    return resource.getrusage(resource.RUSAGE_SELF).ru_maxrss


def memory_line():
    text = FORMULAS["G"].format(w=10_000)
    monitor = Monitor(parse_formula(text), semantics="DelayedQuantitative")
    # The warm-up fills the window and lets the allocators settle: the batches' own lists take
    # and give back whole blocks of Python's allocator, which can move RSS by 1 MiB at a time.
    warm_up = MEMORY_WARM_UP // MEMORY_CHUNK
    chunks = warm_up + MEMORY_SAMPLES // MEMORY_CHUNK
    after_warm_up = None
    for chunk in range(chunks):
        if chunk == warm_up:
            after_warm_up = rss_kib()
        monitor.update_batch(samples("G", chunk * MEMORY_CHUNK, MEMORY_CHUNK))
    growth = rss_kib() - after_warm_up
    print(f"\nRSS over {MEMORY_SAMPLES:,} samples through {text}, after {MEMORY_WARM_UP:,}: grew"
          f" {growth} KiB  (< 1024 KiB: {'ok' if growth < 1024 else 'MISSED'})")


def main():
    update_table()
    batch_table()
    memory_line()


if __name__ == "__main__":
    main()
