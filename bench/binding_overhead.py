"""Times calls into tavrin_python against plain built-in calls of the same arity.

Run with the interpreter that has the module installed:
    .venv/bin/python bench/binding_overhead.py
"""

import timeit

from tavrin_python import Formula, Monitor, parse_formula

CASES = [
    # (label, statement, baseline label, baseline statement)
    ("Formula.gt('x', 1.0)", "gt('x', 1.0)", "pow(2.0, 1.0)", "pow(2.0, 1.0)"),
    ("Formula.gt(signal='x', value=1.0)", "gt(signal='x', value=1.0)", "pow(2.0, 1.0)",
     "pow(2.0, 1.0)"),
    ("parse_formula('x > 1')", "parse('x > 1')", "abs(-1.5)", "abs(-1.5)"),
]
NAMES = {"gt": Formula.gt, "parse": parse_formula}

SEMANTICS = ["DelayedQuantitative", "DelayedQualitative", "EagerQualitative", "Rosi"]
SAMPLES = 100_000
X = parse_formula("x > 0")
# Timestamps must grow from call to call, so every update runs in a loop over fresh times;
# the loop's own cost is measured alone and taken off both sides.
TIMES = [i * 1e-3 for i in range(SAMPLES)]
BATCH = [("x", float(i % 7 - 3), t) for i, t in enumerate(TIMES)]
BASELINE = "slice(a, b, c)"
# Setup code runs in the timed function, so both sides read their operands as fast locals.
BASELINE_SETUP = "a, b, c = 'x', 1.0, 0.5"


def per_call_ns(statement, names=NAMES, setup="pass"):
    timer = timeit.Timer(statement, setup, globals=names)
    count, _ = timer.autorange()
    return min(timer.repeat(repeat=7, number=count)) / count * 1e9


def per_item_ns(statement, setup, names):
    """The best of several runs of a statement over SAMPLES items, per item."""
    best = min(timeit.repeat(statement, setup, globals=names, repeat=7, number=1))
    return best / SAMPLES * 1e9


def loop_ns(body, setup="pass", names=None):
    """The cost of `body` inside a loop over TIMES, less the cost of the loop alone."""
    names = {**(names or {}), "TIMES": TIMES}
    empty = per_item_ns("for t in TIMES: pass", "pass", names)
    return per_item_ns(f"for t in TIMES: {body}", setup, names) - empty


def row(label, measured, base_label, baseline, target=None):
    ratio = measured / baseline
    verdict = "" if target is None else f"   target <= {target}x: {'met' if ratio <= target else 'MISSED'}"
    print(f"{label:54} {measured:7.1f} ns   {base_label:16} {baseline:6.1f} ns   "
          f"ratio {ratio:5.2f}{verdict}")


def monitor_cases():
    names = {"Monitor": Monitor, "X": X, "BATCH": BATCH}
    slice_in_loop = loop_ns("slice('x', 1.0, t)")
    slice_alone = per_call_ns(BASELINE, names, BASELINE_SETUP)
    for semantics in SEMANTICS:
        names["S"] = semantics
        measured = loop_ns("update('x', 1.0, t)", "update = Monitor(X, semantics=S).update", names)
        row(f"Monitor.update('x', v, t) {semantics}", measured, "slice(a, b, c)", slice_in_loop, 5)
    for semantics in SEMANTICS:
        names["S"] = semantics
        measured = per_item_ns("update_batch(BATCH)",
                               "update_batch = Monitor(X, semantics=S).update_batch", names)
        row(f"update_batch of 10^5, per sample {semantics}", measured, BASELINE, slice_alone, 2)
    for semantics in SEMANTICS:
        names["made"] = Monitor(X, semantics=semantics).update("x", 1.0, 0.0)
        measured = per_call_ns("result.verdicts()", names, "result = made")
        row(f"MonitorOutput.verdicts() {semantics}", measured, BASELINE, slice_alone, 3)


def main():
    for label, statement, base_label, base_statement in CASES:
        row(label, per_call_ns(statement), base_label, per_call_ns(base_statement))
    monitor_cases()


if __name__ == "__main__":
    main()
