"""One scenario under the four semantics: two signals and a variable threshold that changes
halfway. The expected verdicts are worked out by hand from the definitions."""

import pytest

from tavrin_python import Monitor, Variables, parse_formula

FORMULA = "G[0, 2](x < $limit) && F[0, 1](y > 0)"

# Samples at whole seconds: (time, x, y). The limit is 1 for the samples up to 2 s and 2 after.
TRACE = [(0, 0.5, -1.0), (1, 0.75, 2.0), (2, 0.5, -1.0), (3, 1.5, -0.5), (4, 1.25, -2.0),
         (5, 0.5, 3.0), (6, 1.0, 1.0)]
LIMIT_CHANGE = 3

# limit - x: 0.5, 0.25, 0.5, 0.5, 0.75, 1.5, 1.0 (with the limit kept at 1, the verdicts at 1 s
# and 4 s would be negative); y: -1, 2, -1, -0.5, -2, 3, 1.
# G over [t, t+2]: 0.25, 0.25, 0.5, 0.5, 0.75; F over [t, t+1]: 2, 2, -0.5, -0.5, 3.
# Their minimum is known through 4 s, the last time whose windows the trace covers.
ROBUSTNESS = [(0.0, 0.25), (1.0, 0.25), (2.0, -0.5), (3.0, -0.5), (4.0, 0.75)]
SETTLED = ROBUSTNESS[-1][0]

EXPECTED = {
    "DelayedQuantitative": ROBUSTNESS,
    "DelayedQualitative": [(t, v > 0) for t, v in ROBUSTNESS],
    "EagerQualitative": [(t, v > 0) for t, v in ROBUSTNESS],
    "Rosi": [(t, (v, v)) for t, v in ROBUSTNESS],
}


def samples():
    for time, x, y in TRACE:
        yield time, ("x", x, time)
        yield time, ("y", y, time)


def run(semantics):
    """Feeds the trace sample by sample; returns every result's verdicts, in order."""
    table = Variables()
    table.set("limit", 1.0)
    monitor = Monitor(parse_formula(FORMULA), semantics=semantics, variables=table)
    results = []
    for time, sample in samples():
        if time == LIMIT_CHANGE:
            table.set("limit", 2.0)
        results.append(monitor.update(*sample).verdicts())
    return results


def collected(results):
    """The last verdict given for each time, through the settled time."""
    last = {}
    for verdicts in results:
        last.update(verdicts)
    return sorted((t, v) for t, v in last.items() if t <= SETTLED)


@pytest.mark.parametrize("semantics", EXPECTED)
def test_verdicts_of_each_semantics(semantics):
    assert collected(run(semantics)) == EXPECTED[semantics]


@pytest.mark.parametrize("semantics", ["DelayedQuantitative", "DelayedQualitative"])
def test_delayed_verdicts_come_once_and_only_when_their_window_is_complete(semantics):
    times = [t for verdicts in run(semantics) for t, _ in verdicts]
    assert sorted(times) == times and len(set(times)) == len(times)
    fed_through = [time for time, _ in samples()]
    for index, verdicts in enumerate(run(semantics)):
        assert all(t + 2 <= fed_through[index] for t, _ in verdicts)


def test_eager_verdicts_come_no_later_and_never_change():
    delayed, eager = run("DelayedQualitative"), run("EagerQualitative")

    def first_seen(results):
        seen = {}
        for index, verdicts in enumerate(results):
            for t, v in verdicts:
                seen.setdefault(t, (index, v))
        return seen

    delayed_first, eager_first = first_seen(delayed), first_seen(eager)
    for t, (index, value) in delayed_first.items():
        assert eager_first[t][0] <= index and eager_first[t][1] == value
    for verdicts in eager:
        assert all(v == eager_first[t][1] for t, v in verdicts)


def test_rosi_intervals_only_narrow_onto_the_robustness():
    final = dict(ROBUSTNESS)
    history = {}
    for verdicts in run("Rosi"):
        for t, (lo, hi) in verdicts:
            assert lo <= hi
            if t in final:
                assert lo <= final[t] <= hi
            if t in history:
                assert history[t][0] <= lo and hi <= history[t][1]
            history[t] = (lo, hi)


@pytest.mark.parametrize("semantics", EXPECTED)
def test_batches_give_the_same_verdicts(semantics):
    table = Variables()
    table.set("limit", 1.0)
    monitor = Monitor(parse_formula(FORMULA), semantics=semantics, variables=table)
    steps = [sample for _, sample in samples()]
    before = [s for s in steps if s[2] < LIMIT_CHANGE]
    after = {"x": [(v, t) for s, v, t in steps if s == "x" and t >= LIMIT_CHANGE],
             "y": [(v, t) for s, v, t in steps if s == "y" and t >= LIMIT_CHANGE]}
    first = monitor.update_batch(reversed(before)).verdicts()
    table.set("limit", 2.0)
    second = monitor.update_batch(after).verdicts()
    assert collected([first, second]) == EXPECTED[semantics]


# With the limit held at 1: limit - x is 0.5, 0.25, 0.5, -0.5, -0.25, 0.5, 0, so G gives
# 0.25, -0.5, -0.5, -0.5, -0.25 and the minimum with F the same.
HELD_LIMIT = [(0.0, 0.25), (1.0, -0.5), (2.0, -0.5), (3.0, -0.5), (4.0, -0.25)]


@pytest.mark.parametrize("algorithm", ["Incremental", "Naive"])
@pytest.mark.parametrize("semantics, form", [("DelayedQuantitative", float),
                                             ("DelayedQualitative", lambda v: v > 0)])
def test_both_algorithms_with_a_constant_limit(algorithm, semantics, form):
    monitor = Monitor(parse_formula(FORMULA.replace("$limit", "1")), semantics=semantics,
                      algorithm=algorithm)
    results = [monitor.update(*sample).verdicts() for _, sample in samples()]
    assert collected(results) == [(t, form(v)) for t, v in HELD_LIMIT]


NAN = float("nan")

# Formula, steps, and the verdicts of each update, the same under both algorithms. In the
# first, x runs behind y, which the formula does not read; a window of NaN alone gives NaN.
ALGORITHMS_AGREE = [
    ("x > 0.5", [("x", 1.0, 0.0), ("y", 0.0, 1.0), ("y", 0.0, 2.0), ("x", 2.0, 1.0),
                 ("x", 3.0, 2.0)],
     [[(0.0, 0.5)], [], [], [(1.0, 1.5)], [(2.0, 2.5)]]),
    ("F[0, 1](x > 0)", [("x", NAN, 0.0), ("x", NAN, 0.5), ("x", NAN, 1.0)], [[], [], [(0.0, NAN)]]),
    ("G[0, 1](x > 0)", [("x", NAN, 0.0), ("x", NAN, 0.5), ("x", NAN, 1.0)], [[], [], [(0.0, NAN)]]),
    ("(x > 0) U[0, 1] (x > 1)", [("x", NAN, 0.0), ("x", NAN, 1.0)], [[], [(0.0, NAN)]]),
]


@pytest.mark.parametrize("algorithm", ["Incremental", "Naive"])
@pytest.mark.parametrize("formula, steps, expected", ALGORITHMS_AGREE)
def test_both_algorithms_give_the_same_verdicts(algorithm, formula, steps, expected):
    monitor = Monitor(parse_formula(formula), algorithm=algorithm)
    # The text form, since NaN equals nothing.
    assert repr([monitor.update(*step).verdicts() for step in steps]) == repr(expected)
