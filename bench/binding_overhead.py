"""Times calls into tavrin_python against plain built-in calls of the same arity.

Run with the interpreter that has the module installed:
    .venv/bin/python bench/binding_overhead.py
"""

import timeit

from tavrin_python import Formula, parse_formula

CASES = [
    # (label, statement, baseline label, baseline statement)
    ("Formula.gt('x', 1.0)", "gt('x', 1.0)", "pow(2.0, 1.0)", "pow(2.0, 1.0)"),
    ("Formula.gt(signal='x', value=1.0)", "gt(signal='x', value=1.0)", "pow(2.0, 1.0)",
     "pow(2.0, 1.0)"),
    ("parse_formula('x > 1')", "parse('x > 1')", "abs(-1.5)", "abs(-1.5)"),
]
NAMES = {"gt": Formula.gt, "parse": parse_formula}


def per_call_ns(statement):
    timer = timeit.Timer(statement, globals=NAMES)
    count, _ = timer.autorange()
    return min(timer.repeat(repeat=7, number=count)) / count * 1e9


def main():
    for label, statement, base_label, base_statement in CASES:
        measured = per_call_ns(statement)
        baseline = per_call_ns(base_statement)
        print(f"{label:36} {measured:7.1f} ns   {base_label:14} {baseline:6.1f} ns   "
              f"ratio {measured / baseline:5.2f}")


if __name__ == "__main__":
    main()
