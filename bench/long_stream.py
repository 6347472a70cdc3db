"""Long streams: samples through G[0, 100](x > 0) && F[0, 10](y < 1) under each semantics.

Memory must stay flat once the windows are full, and the cost per sample steady. Reports, per
semantics, the resident set size and the memory that tracemalloc traces after warm-up and at
the end, and the cost per sample over each tenth of the stream. Run with the interpreter that
has the module installed (default 10^7 samples per semantics; fewer with --samples N):
    .venv/bin/python bench/long_stream.py
"""

import argparse
import math
import time
import tracemalloc

from tavrin_python import Monitor, parse_formula

FORMULA = "G[0, 100](x > 0) && F[0, 10](y < 1)"
SEMANTICS = ["DelayedQualitative", "EagerQualitative", "DelayedQuantitative", "Rosi"]
CHUNK = 10_000  # samples per batch
# RoSI repeats every open time of the G window (2,000 of them) with each sample, so a sample
# costs some 2,000 output steps: the stream is shorter and its batches smaller.
ROSI_SAMPLES = 100_000
ROSI_CHUNK = 100
TICK = 0.05  # seconds between two samples of a signal; the G window holds 2,000 of them


def resident_bytes():
    with open("/proc/self/statm") as statm:
        return int(statm.read().split()[1]) * 4096


def chunk(start, size=CHUNK):
    """Samples start .. start + size, x and y in turn, values swinging slowly across 0 and 1."""
    steps = []
    for i in range(start, start + size):
        tick = i // 2
        t = tick * TICK
        if i % 2 == 0:
            steps.append(("x", math.sin(t / 37.0) + 0.9, t))
        else:
            steps.append(("y", math.cos(t / 11.0) + 0.8, t))
    return steps


def feed(semantics, samples, at_warm_up):
    """Feeds the stream; calls at_warm_up once the first tenth is in, returns ns per sample
    over each tenth and the count of verdicts."""
    monitor = Monitor(parse_formula(FORMULA), semantics=semantics)
    size = ROSI_CHUNK if semantics == "Rosi" else CHUNK
    chunks = samples // size
    tenth = max(1, chunks // 10)
    tenths = []
    verdicts = 0
    started = time.perf_counter()
    for n in range(chunks):
        if n == tenth:
            at_warm_up()
        verdicts += len(monitor.update_batch(chunk(n * size, size)).verdicts())
        if (n + 1) % tenth == 0:
            now = time.perf_counter()
            tenths.append((now - started) / (tenth * size) * 1e9)
            started = now
    return tenths, verdicts


def run(semantics, samples):
    """Two passes: the cost and resident size without tracing, then the traced Python memory
    (tracing slows every allocation, so it has a pass of its own)."""
    rss = []
    tenths, verdicts = feed(semantics, samples, lambda: rss.append(resident_bytes()))
    rss_growth = resident_bytes() - rss[0]
    traced = []
    feed(semantics, samples,
         lambda: (tracemalloc.start(), traced.append(tracemalloc.get_traced_memory()[0])))
    traced_growth = tracemalloc.get_traced_memory()[0] - traced[0]
    tracemalloc.stop()
    return {
        "rss_warm_mb": rss[0] / 2**20, "rss_growth_kb": rss_growth / 1024,
        "traced_growth_kb": traced_growth / 1024, "verdicts": verdicts, "ns_per_sample": tenths,
    }


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--samples", type=int, default=10_000_000)
    samples = parser.parse_args().samples
    print(f"{FORMULA}, {samples} samples per semantics in batches of {CHUNK} "
          f"(Rosi: {min(samples, ROSI_SAMPLES)} in batches of {ROSI_CHUNK})")
    print("semantics            RSS after warm-up  RSS growth  traced growth  verdicts   "
          "ns/sample by tenth of the stream")
    for semantics in SEMANTICS:
        r = run(semantics, min(samples, ROSI_SAMPLES) if semantics == "Rosi" else samples)
        tenths = " ".join(f"{ns:.0f}" for ns in r["ns_per_sample"])
        print(f"{semantics:20} {r['rss_warm_mb']:10.1f} MB {r['rss_growth_kb']:8.0f} kB "
              f"{r['traced_growth_kb']:10.1f} kB {r['verdicts']:10} {tenths}", flush=True)


if __name__ == "__main__":
    main()
