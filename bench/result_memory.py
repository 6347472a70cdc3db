"""What a large result costs: one update_batch of 60 s at 100 Hz, x and y sampled together,
through G[0,30](x<120) && G[0,30](y<4780) under RoSI, which repeats every open time of the
windows with each sample and so returns some 27 million raw outputs.

Reports the process's peak resident size, the bytes the held result adds per raw output, and
the time of verdicts() and str() on it. Each case runs in a process of its own, so that one
peak does not hide another. Run with the interpreter that has the module installed:
    .venv/bin/python bench/result_memory.py
"""

import argparse
import json
import math
import resource
import subprocess
import sys
import time

FORMULA = "G[0,30](x<120) && G[0,30](y<4780)"
RATE = 100  # samples per second of each signal


def resident_bytes():
    with open("/proc/self/statm") as statm:
        return int(statm.read().split()[1]) * 4096


def batch(seconds):
    """x and y at the same times, x near 120 and y near 4780, each swinging across its bound."""
    steps = []
    for i in range(seconds * RATE):
        t = i / RATE
        steps.append(("x", 118.0 + 4.0 * math.sin(t / 3.0), t))
        steps.append(("y", 4770.0 + 25.0 * math.cos(t / 7.0), t))
    return steps


def measure(seconds):
    from tavrin_python import Monitor, parse_formula

    steps = batch(seconds)
    monitor = Monitor(parse_formula(FORMULA), semantics="Rosi")
    before = resident_bytes()
    started = time.perf_counter()
    result = monitor.update_batch(steps)
    update_s = time.perf_counter() - started
    held = resident_bytes() - before
    raw = result.total_raw_outputs()
    started = time.perf_counter()
    verdicts = result.verdicts()
    verdicts_s = time.perf_counter() - started
    started = time.perf_counter()
    text = str(result)
    str_s = time.perf_counter() - started
    return {
        "raw_outputs": raw, "verdicts": len(verdicts), "text_bytes": len(text),
        "update_batch_s": update_s, "held_bytes_per_raw_output": held / raw,
        "verdicts_s": verdicts_s, "str_s": str_s,
        "peak_rss_gb": resource.getrusage(resource.RUSAGE_SELF).ru_maxrss * 1024 / 1e9,
    }


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--seconds", type=int, default=60)
    parser.add_argument("--child", action="store_true", help=argparse.SUPPRESS)
    args = parser.parse_args()
    if args.child:
        print(json.dumps(measure(args.seconds)))
        return
    run = subprocess.run([sys.executable, __file__, "--child", "--seconds", str(args.seconds)],
                         check=True, capture_output=True, text=True)
    r = json.loads(run.stdout)
    print(f"{FORMULA}, Rosi, one update_batch of {args.seconds} s at {RATE} Hz, x and y together")
    print(f"  raw outputs                {r['raw_outputs']:,} ({r['verdicts']:,} verdicts)")
    print(f"  peak RSS                   {r['peak_rss_gb']:.2f} GB")
    print(f"  held bytes per raw output  {r['held_bytes_per_raw_output']:.1f}")
    print(f"  update_batch               {r['update_batch_s']:.2f} s")
    print(f"  verdicts()                 {r['verdicts_s']:.2f} s")
    print(f"  str()                      {r['str_s']:.2f} s")


if __name__ == "__main__":
    main()
