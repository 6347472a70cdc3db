"""Per-sample cost of the Python monitor against a bare built-in call, in one run.

    .venv/bin/python bench/python_bench.py

Prints one table: ns per sample of `Monitor.update(signal, v, t)` for G, F and U over windows
of 10 to 10,000 samples under the four semantics (under "Rosi" also per output step emitted),
of `update_batch` on 10^5 samples, and the ratio of each to `slice(a, b, c)`; then how far the
resident set grows over 10^7 samples.
"""

import math
import resource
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
BATCH = 100_000
REPEATS = 5
MEMORY_SAMPLES = 10_000_000
MEMORY_CHUNK = 100_000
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


def loop_seconds(body, steps, names):
    """Seconds for `body` over `steps` in a plain loop, less the loop alone."""
    names = {**names, "STEPS": steps}
    empty = best_seconds("for s, v, t in STEPS: pass", names)
    return best_seconds(f"for s, v, t in STEPS: {body}", names) - empty


def warmed_monitor(text, semantics, key, warm_up):
    monitor = Monitor(parse_formula(text), semantics=semantics)
    monitor.update_batch(samples(key, 0, warm_up))
    return monitor


def update_ns(text, semantics, key, w):
    """ns per update call in the steady state, and output steps emitted per call."""
    warm_up = 2 * w + 100
    steps = samples(key, warm_up, TIMED)
    # A fresh warmed monitor per repeat: timestamps must keep growing.
    monitors = iter([warmed_monitor(text, semantics, key, warm_up) for _ in range(REPEATS + 1)])
    names = {"monitors": monitors, "STEPS": steps}
    empty = best_seconds("for s, v, t in STEPS: pass", names)
    taken = best_seconds("for s, v, t in STEPS: update(s, v, t)", names,
                         setup="update = next(monitors).update")
    counter = next(monitors)
    outputs = sum(counter.update(s, v, t).total_raw_outputs() for s, v, t in steps)
    return (taken - empty) / TIMED * 1e9, outputs / TIMED


def batch_ns(text, semantics, key):
    steps = samples(key, 0, BATCH)
    names = {"Monitor": Monitor, "F": parse_formula(text), "S": semantics, "STEPS": steps}
    return best_seconds("update_batch(STEPS)", names,
                        setup="update_batch = Monitor(F, semantics=S).update_batch") / BATCH * 1e9


def baselines():
    """ns of slice(a, b, c) in the same loop as the updates (loop taken off), and called alone."""
    steps = samples("G", 0, TIMED)
    in_loop = loop_seconds("slice(s, v, t)", steps, {}) / TIMED * 1e9
    timer = timeit.Timer("slice(a, b, c)", globals={"a": "x", "b": 1.0, "c": 0.5})
    count, _ = timer.autorange()
    alone = min(timer.repeat(repeat=REPEATS, number=count)) / count * 1e9
    return in_loop, alone


def mark(ratio, target):
    return "ok" if ratio <= target else "MISSED"


def update_table(baseline):
    print(f"\nMonitor.update(signal, v, t): ns per sample (ratio to slice(a, b, c) = {baseline:.1f} ns)")
    print(f"{'formula':28} {'semantics':20} {'ns/sample':>10} {'ratio':>7} {'outputs/sample':>15}"
          f" {'ns/output':>10} {'ratio':>7}  target")
    for key, pattern in FORMULAS.items():
        for semantics in SEMANTICS:
            ratios = []
            for w in WINDOWS:
                text = pattern.format(w=w)
                ns, outputs = update_ns(text, semantics, key, w)
                ratio = ns / baseline
                ratios.append(ratio)
                line = f"{text:28} {semantics:20} {ns:10.1f} {ratio:7.2f} {outputs:15.2f}"
                if semantics == "Rosi":
                    per_output = ns / outputs if outputs else math.inf
                    per_ratio = per_output / baseline
                    line += f" {per_output:10.1f} {per_ratio:7.2f}  <= {TARGET_ROSI}x per output: {mark(per_ratio, TARGET_ROSI)}"
                else:
                    line += f" {'':10} {'':7}  <= {TARGET_UPDATE}x: {mark(ratio, TARGET_UPDATE)}"
                print(line)
            spread = max(ratios) / min(ratios) - 1
            print(f"{'':28} {semantics:20} spread over w {spread * 100:5.1f} %"
                  f"  (flat within {FLATNESS:.0%}: {'ok' if spread <= FLATNESS else 'MISSED'})")


def batch_table(baseline):
    print(f"\nupdate_batch, {BATCH:,} samples: ns per sample (ratio to slice(a, b, c) alone = {baseline:.1f} ns)")
    for key, pattern in FORMULAS.items():
        text = pattern.format(w=100)
        for semantics in SEMANTICS:
            ns = batch_ns(text, semantics, key)
            ratio = ns / baseline
            print(f"{text:28} {semantics:20} {ns:10.1f} {ratio:7.2f}  <= {TARGET_BATCH}x: {mark(ratio, TARGET_BATCH)}")


def rss_kib():
    with open("/proc/self/status") as status:
        for line in status:
            if line.startswith("VmRSS:"):
                return int(line.split()[1])
    return resource.getrusage(resource.RUSAGE_SELF).ru_maxrss


def memory_line():
    text = FORMULAS["G"].format(w=10_000)
    monitor = Monitor(parse_formula(text), semantics="DelayedQuantitative")
    chunks = MEMORY_SAMPLES // MEMORY_CHUNK
    # The first chunks fill the window and warm the allocator; growth is counted after them.
    after_warm_up = None
    for chunk in range(chunks):
        monitor.update_batch(samples("G", chunk * MEMORY_CHUNK, MEMORY_CHUNK))
        if chunk == 1:
            after_warm_up = rss_kib()
    growth = rss_kib() - after_warm_up
    print(f"\nRSS over {MEMORY_SAMPLES:,} samples through {text}: grew {growth} KiB after the first"
          f" {2 * MEMORY_CHUNK:,}  (< 1024 KiB: {'ok' if growth < 1024 else 'MISSED'})")


def main():
    in_loop, alone = baselines()
    print(f"baseline slice(a, b, c): {in_loop:.1f} ns in the update loop, {alone:.1f} ns alone")
    update_table(in_loop)
    batch_table(alone)
    memory_line()


if __name__ == "__main__":
    main()
