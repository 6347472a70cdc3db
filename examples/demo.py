"""Monitors one small drive under the four semantics side by side.

The property: for the next 2 s the speed stays under the limit, and within 1 s the gap to the
car ahead opens beyond 10 m. The limit is a variable: it drops from 30 to 20 when the car
enters a school zone at 3 s, and every monitor sees the change at its next sample.
"""

import tavrin_python
from tavrin_python import Monitor, Variables, parse_formula

SEMANTICS = ["DelayedQuantitative", "DelayedQualitative", "EagerQualitative", "Rosi"]
FORMULA = "G[0, 2](speed < $limit) && F[0, 1](gap > 10)"
# (time in s, speed, gap in m)
DRIVE = [(0, 25, 8), (1, 28, 14), (2, 24, 9), (3, 18, 7), (4, 19, 12), (5, 22, 15), (6, 17, 11)]
SCHOOL_ZONE = 3


def shown(value):
    if isinstance(value, tuple):
        return "[{:g}, {:g}]".format(*value)
    return f"{value:g}" if isinstance(value, float) else str(value)


def run(semantics, limits):
    """Feeds the drive sample by sample; for each verdict time, the last value given and the
    input time at which the first value for it came."""
    limits.set("limit", 30)
    monitor = Monitor(parse_formula(FORMULA), semantics=semantics, variables=limits)
    verdicts = {}
    for time, speed, gap in DRIVE:
        if time == SCHOOL_ZONE:
            limits.set("limit", 20)
        for signal, value in (("speed", speed), ("gap", gap)):
            for at, verdict in monitor.update(signal, value, time).verdicts():
                first = verdicts.get(at, (None, time))[1]
                verdicts[at] = (verdict, first)
    return monitor, verdicts


def main():
    print(f"tavrin_python {tavrin_python.__version__}")
    print(f"Formula: {parse_formula(FORMULA)}")
    print("Drive (time: speed, gap): " + ", ".join(f"{t}s: {s}, {g}" for t, s, g in DRIVE))
    print(f"Limit: 30, then 20 from {SCHOOL_ZONE}s on\n")

    runs = {semantics: run(semantics, Variables()) for semantics in SEMANTICS}
    times = sorted({t for _, verdicts in runs.values() for t in verdicts})
    width = 22
    print(("verdict at".ljust(12) + "".join(s.ljust(width) for s in SEMANTICS)).rstrip())
    for t in times:
        cells = []
        for _, verdicts in runs.values():
            if t in verdicts:
                value, first = verdicts[t]
                cells.append(f"{shown(value)} (from {first}s)")
            else:
                cells.append("-")
        print((f"{t:g}s".ljust(12) + "".join(c.ljust(width) for c in cells)).rstrip())
    print("\n(from Ns): the input time at which a first value for that time came out; the delayed\n"
          "semantics wait for the whole 2 s window, the eager one answers as soon as the answer\n"
          "is certain (for 2s, 4s and 5s before the window is complete), and Rosi gives an\n"
          "interval at once and narrows it as samples arrive.")

    monitor, _ = runs["Rosi"]
    print(f"\nThe Rosi monitor after the drive:\n{monitor}")


if __name__ == "__main__":
    main()
