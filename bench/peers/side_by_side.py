"""tavrin side by side with other STL monitors for Python, like with like, in one run.

    bench/peers/make_venv.sh                                # once: the peers' private venv
    build/peers-venv/bin/python bench/peers/side_by_side.py

Every tool gets the same trace of N samples, one per second, and is timed over the whole of it
in the same kind of Python loop; the figure is CPU ns per time step (for U both signals of the
step) and its ratio to a bare `slice(a, b, c)` call. The machine's speed drifts with its load,
so every figure is timed in ROUNDS rounds, each followed by its own `slice` baseline, and the
median of the rounds is shown. The pairs compared:
  - our delayed robustness with RTAMT discrete time, pastified (its output at step t is the
    value at t - w), and with STLRom's final value at t - w;
  - our RoSI interval at t with STLRom's provisional interval at t;
  - Reelay's past-time historically / once / since: a floor, since past time needs no delay;
  - Argus, offline only, the whole trace at once over N: a floor, set against our update_batch.
A peer that is not installed is skipped. A run that passes BUDGET seconds of CPU time stops
there, and its figure (over the steps done, the window perhaps still filling) is marked ">="
when the median round was cut.
"""

import contextlib
import importlib.metadata
import math
import os
import platform
import sys
import time

from tavrin_python import Monitor, parse_formula

N = 20_000
WINDOWS = [10, 100, 1_000, 10_000]
BUDGET = 3.0
ROUNDS = 3
FORMULAS = ["G", "F", "U"]


def x_value(i):
    return 0.5 + math.sin(i * 0.05) + 0.3 * math.sin(i * 0.37)


def y_value(i):
    return math.sin(i * 0.031) - 0.2


TRACE = [(float(i), x_value(i), y_value(i)) for i in range(N)]


# Float constants throughout: Argus compares a float signal only with a float literal.
def ours_text(key, w):
    return {"G": f"G[0, {w}](x > 0.5)", "F": f"F[0, {w}](x > 0.5)",
            "U": f"(x > 0.0) U[0, {w}] (y > 0.0)"}[key]


# Figures and the budget are of the process's CPU time: on a shared machine the time spent
# waiting for a core would otherwise count as the tool's, and differently for every row.
def timed(step_of, trace=TRACE):
    """CPU ns per step of `step_of(t, x, y)` over the trace, and whether the budget cut it short."""
    start = time.process_time()
    done = 0
    for t, x, y in trace:
        step_of(t, x, y)
        done += 1
        # The clock is read every 16 steps, and at each of the first 16, where one step of a
        # slow tool can take seconds.
        if (done < 16 or done % 16 == 0) and time.process_time() - start > BUDGET:
            return (time.process_time() - start) / done * 1e9, True
    return (time.process_time() - start) / done * 1e9, False


def slice_ns():
    """The baseline, through the same loop and call of a step function as every tool."""
    return min(timed(lambda t, x, y: slice("x", x, t))[0] for _ in range(5))


# Our side.
def ours_update(key, w, semantics):
    monitor = Monitor(parse_formula(ours_text(key, w)), semantics=semantics)
    update = monitor.update
    if key == "U":
        def step(t, x, y):
            update("x", x, t)
            update("y", y, t)
    else:
        def step(t, x, y):
            update("x", x, t)
    return timed(step)


def ours_batch(key, w):
    # The input lists are made before the clock starts, here and for Argus alike.
    if key == "U":
        batch = [item for t, x, y in TRACE for item in (("x", x, t), ("y", y, t))]
    else:
        batch = [("x", x, t) for t, x, y in TRACE]
    # The best of a few fresh monitors: the first large batch of a process also pays for the
    # allocator fetching new pages, which is no cost of monitoring.
    best = math.inf
    for _ in range(3):
        monitor = Monitor(parse_formula(ours_text(key, w)), semantics="DelayedQuantitative")
        start = time.process_time()
        monitor.update_batch(batch)
        best = min(best, time.process_time() - start)
    return best / N * 1e9, False


# The peers, each through its public Python API only.
def rtamt_update(key, w):
    import rtamt
    spec = rtamt.StlDiscreteTimeSpecification()
    spec.declare_var("x", "float")
    spec.declare_var("y", "float")
    spec.spec = {"G": f"always[0:{w}](x > 0.5)", "F": f"eventually[0:{w}](x > 0.5)",
                 "U": f"(x > 0) until[0:{w}] (y > 0)"}[key]
    spec.parse()
    spec.pastify()
    update = spec.update
    if key == "U":
        return timed(lambda t, x, y: update(int(t), [("x", x), ("y", y)]))
    return timed(lambda t, x, y: update(int(t), [("x", x)]))


def stlrom_driver(key, w):
    import stlrom
    driver = stlrom.STLDriver()
    body = {"G": f"alw_[0, {w}] (x[t] > 0.5)", "F": f"ev_[0, {w}] (x[t] > 0.5)",
            "U": f"(x[t] > 0) until_[0, {w}] (y[t] > 0)"}[key]
    driver.parse_string(f"signal x, y\nphi := {body}\n")
    return driver


def stlrom_final(key, w):
    driver = stlrom_driver(key, w)

    def step(t, x, y):
        driver.add_sample([t, x, y])
        if t >= w:
            driver.get_online_rob("phi", t - w)
    return timed(step)


def stlrom_interval(key, w):
    driver = stlrom_driver(key, w)

    def step(t, x, y):
        driver.add_sample([t, x, y])
        driver.get_online_rob("phi", t)
    return timed(step)


def reelay_update(key, w):
    import reelay
    pattern = {"G": f"historically[0:{w}]{{x > 0.5}}", "F": f"once[0:{w}]{{x > 0.5}}",
               "U": f"{{x > 0}} since[0:{w}] {{y > 0}}"}[key]
    monitor = reelay.discrete_timed_monitor(pattern=pattern, semantics="robustness",
                                            condense=False)
    update = monitor.update
    return timed(lambda t, x, y: update({"time": int(t), "x": x, "y": y}))


def argus_offline(key, w):
    import argus
    xs = [(t, x) for t, x, y in TRACE]
    ys = [(t, y) for t, x, y in TRACE]
    start = time.process_time()
    signals = {"x": argus.FloatSignal.from_samples(xs, interpolation_method="constant")}
    if key == "U":
        signals["y"] = argus.FloatSignal.from_samples(ys, interpolation_method="constant")
    expr = argus.parse_expr(ours_text(key, w))
    argus.eval_robust_semantics(expr, argus.Trace(signals))
    return (time.process_time() - start) / N * 1e9, False


# (label, run, peer module, which of ours it is set against)
PEERS = [
    ("RTAMT discrete time, pastified, update", rtamt_update, "rtamt", "delayed"),
    ("STLRom final value at t - w", stlrom_final, "stlrom", "delayed"),
    ("STLRom provisional interval at t", stlrom_interval, "stlrom", "rosi"),
    ("Reelay past time (floor: no delay)", reelay_update, "reelay", "delayed"),
    ("Argus offline, whole trace / N (floor)", argus_offline, "argus", "batch"),
]
DISTRIBUTIONS = {"rtamt": "rtamt", "stlrom": "stlrom", "reelay": "reelay",
                 "argus": "argus-temporal-logic"}


@contextlib.contextmanager
def native_output_discarded():
    """What a peer's native code writes to the process's stdout and stderr (STLRom traces its
    signals there, a Rust panic prints its backtrace) goes to /dev/null, so that the table
    stays readable; the failure itself is still reported in the table."""
    sys.stdout.flush()
    sys.stderr.flush()
    saved = [os.dup(1), os.dup(2)]
    discard = os.open(os.devnull, os.O_WRONLY)
    try:
        os.dup2(discard, 1)
        os.dup2(discard, 2)
        yield
    finally:
        os.dup2(saved[0], 1)
        os.dup2(saved[1], 2)
        for fd in [*saved, discard]:
            os.close(fd)


def installed(module):
    try:
        __import__(module)
    except Exception:
        return False
    return True


def version(module):
    try:
        return importlib.metadata.version(DISTRIBUTIONS.get(module, module))
    except importlib.metadata.PackageNotFoundError:
        return "?"


# Every baseline of the run, for the range printed at its end.
BASELINES = []


def measured(run):
    """The median of ROUNDS rounds of `run()`, each followed by its own `slice` baseline:
    (ns per step, its ratio to the baseline, whether the run was cut short), all of one round."""
    rounds = []
    for _ in range(ROUNDS):
        ns, cut = run()
        rounds.append((ns / slice_ns(), ns, cut))
    ratio, ns, cut = sorted(rounds)[len(rounds) // 2]
    BASELINES.append(ns / ratio)
    return ns, ratio, cut


def cell(ns, ratio, cut):
    mark = ">=" if cut else ""
    return f"{mark}{ns:,.0f} ({ratio:,.1f})"


def machine():
    model = "?"
    try:
        with open("/proc/cpuinfo") as info:
            model = next(line.split(":", 1)[1].strip() for line in info
                         if line.startswith("model name"))
    except (OSError, StopIteration):
        pass
    return f"{model}, {os.cpu_count()} logical cores, Python {platform.python_version()}"


def main():
    print(f"machine: {machine()}, load average {os.getloadavg()[0]:.1f} at the start")
    print(f"tavrin_python {version('tavrin_python')}; peers: "
          + ", ".join(f"{DISTRIBUTIONS[m]} {version(m) if installed(m) else 'absent'}"
                      for m in DISTRIBUTIONS))
    print(f"N = {N:,} samples one second apart; CPU ns per time step, the median of {ROUNDS} rounds"
          " (ratio to slice(a, b, c) timed after each round); speed-up = the peer's ratio over"
          " ours\n")
    header = "| tool | formula | " + " | ".join(f"w = {w:,}" for w in WINDOWS) + " |"
    print(header)
    print("|---" * (2 + len(WINDOWS)) + "|")
    for key in FORMULAS:
        ours = {
            "delayed": [measured(lambda: ours_update(key, w, "DelayedQuantitative"))
                        for w in WINDOWS],
            "rosi": [measured(lambda: ours_update(key, w, "Rosi")) for w in WINDOWS],
            "batch": [measured(lambda: ours_batch(key, w)) for w in WINDOWS],
        }
        labels = {"delayed": "tavrin DelayedQuantitative, update",
                  "rosi": "tavrin Rosi, update", "batch": "tavrin update_batch"}
        for kind, label in labels.items():
            print(f"| {label} | {key} | "
                  + " | ".join(cell(*figure) for figure in ours[kind]) + " |")
        for label, run, module, against in PEERS:
            if not installed(module):
                print(f"| {label} | {key} | " + " | ".join("absent" for _ in WINDOWS) + " |")
                continue
            figures = []
            for (_, ours_ratio, _), w in zip(ours[against], WINDOWS):
                try:
                    with native_output_discarded():
                        ns, ratio, cut = measured(lambda: run(key, w))
                except (KeyboardInterrupt, SystemExit):
                    raise
                except BaseException as error:  # a peer's native panic is no Exception
                    figures.append(f"failed: {type(error).__name__}")
                    continue
                figures.append(f"{cell(ns, ratio, cut)}, {'>=' if cut else ''}"
                               f"{ratio / ours_ratio:,.1f}x")
            print(f"| {label} | {key} | " + " | ".join(figures) + " |")
    print(f"\nslice(a, b, c) after the rounds: {min(BASELINES):.0f} to {max(BASELINES):.0f} ns;"
          f" load average {os.getloadavg()[0]:.1f} at the end")


if __name__ == "__main__":
    main()
