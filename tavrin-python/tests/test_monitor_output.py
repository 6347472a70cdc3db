"""MonitorOutput: verdicts, counts, input properties, dictionary, text and debug forms."""

import math
import struct
import warnings

import pytest

from tavrin_python import Formula, Monitor, parse_formula

X = parse_formula("x > 0")

SUMMARY = ["has_verdicts", "total_raw_outputs", "is_pending", "verdicts"]
ALIASES = {"has_outputs": "has_verdicts", "total_outputs": "total_raw_outputs",
           "is_empty": "is_pending", "finalize": "verdicts"}


def summary(result):
    return [getattr(result, name)() for name in SUMMARY]


@pytest.mark.parametrize("semantics, value", [
    ("DelayedQuantitative", 1.5),
    ("DelayedQualitative", True),
    ("EagerQualitative", True),
    ("Rosi", (1.5, 1.5)),
])
def test_one_verdict_per_value_kind(semantics, value):
    result = Monitor(X, semantics=semantics).update("x", 1.5, 1.5)
    assert summary(result) == [True, 1, False, [(1.5, value)]]
    [(time, got)] = result.verdicts()
    assert type(time) is float and type(got) is type(value)
    assert result.to_dict() == {
        "input_signal": "x", "input_timestamp": 1.5, "input_value": 1.5,
        "evaluations": [{"sync_step_signal": "x", "sync_step_timestamp": 1.5,
                         "sync_step_value": 1.5, "outputs": [{"timestamp": 1.5, "value": value}]}]}


def test_false_verdicts_are_booleans():
    result = Monitor(X, semantics="DelayedQualitative").update("x", -1.0, 1e-9)
    assert result.verdicts() == [(1e-9, False)] and result.verdicts()[0][1] is False
    assert str(result) == "t=1ns: false"


def test_a_rejected_sample_has_its_input_and_no_evaluations(capfd):
    monitor = Monitor(X)
    monitor.update("x", 1.0, 2.0)
    result = monitor.update("x", 3.0, 1.0)
    assert summary(result) == [False, 0, True, []]
    assert (result.input_signal, result.input_timestamp, result.input_value) == ("x", 1.0, 3.0)
    assert result.to_dict() == {"input_signal": "x", "input_timestamp": 1.0, "input_value": 3.0,
                                "evaluations": []}
    assert str(result) == "No verdicts available"
    assert capfd.readouterr().err == ("Warning: Ignoring step for signal 'x' at 1s. Timestamp must be "
                                      "strictly increasing (last: 2s).\n")


def test_key_order_of_the_dictionary_form():
    result = Monitor(X).update("x", 1.0, 0.0).to_dict()
    assert list(result) == ["input_signal", "input_timestamp", "input_value", "evaluations"]
    assert list(result["evaluations"][0]) == [
        "sync_step_signal", "sync_step_timestamp", "sync_step_value", "outputs"]
    assert list(result["evaluations"][0]["outputs"][0]) == ["timestamp", "value"]


def test_text_and_debug_forms():
    result = Monitor(parse_formula("!(x > 0)")).update_batch([("x", 2.0, 0.0), ("x", -0.5, 1.5)])
    assert str(result) == "t=0ns: -2.0\nt=1.5s: 0.5"
    assert repr(result) == (
        'MonitorOutput { input: Some(Step { signal: "x", value: -0.5, timestamp: 1.5s }), '
        'evaluations: [SyncStepResult { sync_step: Step { signal: "x", value: 2.0, timestamp: 0ns }, '
        'outputs: [Step { signal: "output", value: -2.0, timestamp: 0ns }] }, '
        'SyncStepResult { sync_step: Step { signal: "x", value: -0.5, timestamp: 1.5s }, '
        'outputs: [Step { signal: "output", value: 0.5, timestamp: 1.5s }] }] }')


def test_deprecated_aliases_answer_the_same_without_a_warning():
    results = [Monitor(X).update("x", 1.0, 0.0), Monitor(X).update_batch([])]
    with warnings.catch_warnings():
        warnings.simplefilter("error")
        for result in results:
            for alias, name in ALIASES.items():
                assert getattr(result, alias)() == getattr(result, name)()


def test_results_are_independent_of_their_monitor():
    monitor = Monitor(Formula.not_(X), semantics="Rosi")
    result = monitor.update("x", 2.0, 1.0)
    monitor.update("x", 3.0, 2.0)
    monitor.reset()
    del monitor
    assert result.verdicts() == [(1.0, (-2.0, -2.0))]
    assert result.verdicts() is not result.verdicts()
    assert result.to_dict() is not result.to_dict()


def test_nan_values_cross_as_nan():
    [(_, value)] = Monitor(X).update("x", float("nan"), 0.0).verdicts()
    assert math.isnan(value)


def test_a_step_that_gives_nothing_yet_is_not_pending():
    result = Monitor(parse_formula("F[0, 1](x > 0)")).update("x", 1.0, 0.0)
    assert summary(result) == [False, 0, False, []]


def test_repeated_times_are_counted_each_and_the_last_one_wins():
    monitor = Monitor(parse_formula("F[0, 1](x > 0)"), semantics="Rosi")
    result = monitor.update_batch([("x", -1.0, 0.0), ("x", -2.0, 0.5), ("x", 3.0, 1.0),
                                   ("x", 0.5, 2.0)])
    outputs = [(o["timestamp"], o["value"])
               for e in result.to_dict()["evaluations"] for o in e["outputs"]]
    assert result.total_raw_outputs() == len(outputs) > len({t for t, _ in outputs})
    assert result.verdicts() == sorted(dict(outputs).items())


@pytest.mark.parametrize("semantics", ["DelayedQuantitative", "EagerQualitative", "Rosi"])
@pytest.mark.parametrize("text", ["x > 0", "G[0, 1](x > 0)", "F[0, 2](x > 0) && y < 1",
                                  "(x > 0) U[0, 1] (y > 0)"])
def test_verdicts_keep_the_last_output_of_each_time_in_ascending_time(text, semantics):
    # Updates that give one output, batches that give several, and times that come again.
    steps = [(name, (i * 7 % 5) - 2.0, i * 0.25) for i, name in enumerate("xyxxyxyyx")]
    monitor = Monitor(parse_formula(text), semantics=semantics)
    results = [monitor.update(*step) for step in steps[:4]] + [monitor.update_batch(steps[4:])]
    for result in results:
        outputs = [(o["timestamp"], o["value"])
                   for e in result.to_dict()["evaluations"] for o in e["outputs"]]
        assert result.verdicts() == sorted(dict(outputs).items())


def bits(value):
    """The exact bits of a verdict value, so that NaN and the sign of zero compare too."""
    if isinstance(value, tuple):
        return tuple(bits(v) for v in value)
    return struct.pack("<d", value) if isinstance(value, float) else value


SPECIAL = [float("nan"), -0.0, 0.0, math.inf, -math.inf, 5e-324, -2.5]


@pytest.mark.parametrize("semantics, kind", [
    ("DelayedQuantitative", lambda r: r),
    ("Rosi", lambda r: (r, r)),
    ("DelayedQualitative", lambda r: r > 0),
])
def test_values_cross_bit_for_bit_in_every_form(semantics, kind):
    # x > 0 gives x - 0, which keeps every bit of x, NaN and the sign of zero included.
    steps = [("x", v, float(i)) for i, v in enumerate(SPECIAL)]
    expected = [(t, kind(v)) for _, v, t in steps]
    singles = [Monitor(X, semantics=semantics).update(*step) for step in steps]
    batch = Monitor(X, semantics=semantics).update_batch(steps)
    got = [v for result in singles for v in result.verdicts()]
    assert [bits(v) for v in got] == [bits(v) for v in expected]
    assert [bits(v) for v in batch.verdicts()] == [bits(v) for v in expected]
    outputs = [(o["timestamp"], o["value"])
               for e in batch.to_dict()["evaluations"] for o in e["outputs"]]
    assert [bits(v) for v in outputs] == [bits(v) for v in expected]
    assert str(batch) == "\n".join(str(single) for single in singles)


def test_a_large_batch_is_its_updates_one_by_one():
    # A RoSI window repeats every open time with each step: hundreds of outputs per step,
    # held out of line, with times that come again across steps.
    steps = [(name, math.sin(i / 7.0) + (0.5 if name == "y" else 0.0), i * 0.01)
             for i in range(600) for name in "xy"]
    text = "G[0, 2](x < 0.9) && G[0, 2](y < 1.4)"
    batch = Monitor(parse_formula(text), semantics="Rosi").update_batch(steps)
    monitor = Monitor(parse_formula(text), semantics="Rosi")
    singles = [monitor.update(*step) for step in steps]
    evaluations = batch.to_dict()["evaluations"]
    assert evaluations == [e for single in singles for e in single.to_dict()["evaluations"]]
    outputs = [(o["timestamp"], o["value"]) for e in evaluations for o in e["outputs"]]
    assert batch.total_raw_outputs() == len(outputs) > 100 * len(steps)
    assert batch.verdicts() == sorted(dict(outputs).items())
    last_line = {}
    for single in filter(lambda r: r.has_verdicts(), singles):
        last_line.update(zip((t for t, _ in single.verdicts()), str(single).split("\n")))
    assert str(batch) == "\n".join(last_line[t] for t, _ in batch.verdicts())
