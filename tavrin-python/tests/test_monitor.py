"""Monitor construction, options, queries, reset, thread binding and re-entrant use."""

import subprocess
import sys
import warnings

import pytest

from tavrin_python import Formula, Monitor, Variables, parse_formula
from support import internal_failure_class, run_in_thread

X = parse_formula("x > 0")
V = Variables()

LINEAR_ROSI = ("Linear signal interpolation is not supported for RobustnessInterval. Use a "
               "qualitative semantics for linear interpolation or ZeroOrderHold otherwise")
LINEAR_QUANTITATIVE = ("Linear signal interpolation is not supported for DelayedQuantitative. Use "
                       "a qualitative semantics for linear interpolation or ZeroOrderHold otherwise.")
BAD_ALGORITHM = "Invalid algorithm. Use 'Incremental' or 'Naive'"
BAD_SYNCHRONIZATION = "Invalid synchronization. Use 'ZeroOrderHold', 'Linear', or 'None'"
BAD_INTERPOLATION = "Invalid signal_interpolation. Use 'ZeroOrderHold' or 'Linear'"
BAD_SEMANTICS = ("Invalid semantics. Use 'DelayedQualitative', 'EagerQualitative', "
                 "'DelayedQuantitative', or 'Rosi'")

# (positional, keywords, exception, text): binding first, then conversions in parameter order,
# then the option checks in their order, the builder last.
REFUSALS = [
    ((), {}, TypeError, "Monitor.__new__() missing 1 required positional argument: 'formula'"),
    ((X,) + ("a",) * 7, {}, TypeError,
     "Monitor.__new__() takes from 1 to 7 positional arguments but 8 were given"),
    ((X,), {"sync": "Linear"}, TypeError, "Monitor.__new__() got an unexpected keyword argument 'sync'"),
    ((X, "Rosi"), {"semantics": "Rosi"}, TypeError,
     "Monitor.__new__() got multiple values for argument 'semantics'"),
    (("x > 0",), {}, TypeError, "argument 'formula': 'str' object is not an instance of 'Formula'"),
    ((X,), {"semantics": None}, TypeError, "argument 'semantics': 'None' is not an instance of 'str'"),
    ((X,), {"algorithm": None}, TypeError, "argument 'algorithm': 'None' is not an instance of 'str'"),
    ((X,), {"semantics": 1, "algorithm": "bad"}, TypeError,
     "argument 'semantics': 'int' object is not an instance of 'str'"),
    ((X,), {"synchronization": 1}, TypeError,
     "argument 'synchronization': 'int' object is not an instance of 'str'"),
    ((X,), {"signal_interpolation": b"Linear"}, TypeError,
     "argument 'signal_interpolation': 'bytes' object is not an instance of 'str'"),
    ((X,), {"variables": {}}, TypeError,
     "argument 'variables': 'dict' object is not an instance of 'Variables'"),
    ((X,), {"init_signals": [], "algorithm": "bad"}, TypeError,
     "argument 'init_signals': 'list' object is not an instance of 'dict'"),
    ((X,), {"init_signals": {1: 0.0}}, TypeError,
     "argument 'init_signals': 'int' object is not an instance of 'str'"),
    ((X,), {"init_signals": {"x": "0"}}, TypeError,
     "argument 'init_signals': must be real number, not str"),
    ((X,), {"algorithm": "naive"}, ValueError, BAD_ALGORITHM),
    ((X,), {"algorithm": "bad", "semantics": "bad"}, ValueError, BAD_ALGORITHM),
    ((X,), {"synchronization": "bad", "semantics": "bad"}, ValueError, BAD_SYNCHRONIZATION),
    ((X,), {"synchronization": "linear", "signal_interpolation": "Linear"}, ValueError,
     BAD_SYNCHRONIZATION),
    ((X,), {"signal_interpolation": " Linear"}, ValueError, BAD_INTERPOLATION),
    ((X,), {"signal_interpolation": "None"}, ValueError, BAD_INTERPOLATION),
    ((X,), {"signal_interpolation": "bad", "semantics": "bad"}, ValueError, BAD_INTERPOLATION),
    ((X,), {"semantics": "rosi"}, ValueError, BAD_SEMANTICS),
    ((X,), {"semantics": "Rosi", "signal_interpolation": "Linear"}, ValueError, LINEAR_ROSI),
    ((X,), {"signal_interpolation": "Linear"}, ValueError, LINEAR_QUANTITATIVE),
    ((X,), {"signal_interpolation": "Linear", "algorithm": "Naive"}, ValueError, LINEAR_QUANTITATIVE),
    ((X,), {"semantics": "EagerQualitative", "algorithm": "Naive"}, ValueError,
     "Naive algorithm does not support RoSI/Eager evaluation"),
    ((X,), {"semantics": "Rosi", "algorithm": "Naive"}, ValueError,
     "Naive algorithm does not support RoSI/Eager evaluation"),
    ((X,), {"semantics": "EagerQualitative", "algorithm": "Naive", "signal_interpolation": "Linear"},
     ValueError, "Linear signal interpolation is not supported by the Naive algorithm."),
]


@pytest.mark.parametrize("args, kwargs, error, message", REFUSALS, ids=[r[3] for r in REFUSALS])
def test_construction_refusals(args, kwargs, error, message):
    with warnings.catch_warnings(record=True) as caught:
        warnings.simplefilter("always")
        with pytest.raises(error) as info:
            Monitor(*args, **kwargs)
    assert type(info.value) is error and info.value.args == (message,)
    assert caught == []


def test_new_binds_like_the_class():
    with pytest.raises(TypeError, match=r"^Monitor.__new__\(\) got an unexpected keyword"):
        Monitor.__new__(Monitor, X, other=1)
    assert repr(Monitor.__new__(Monitor, X, "Rosi")).startswith("Monitor(semantics='Rosi'")


@pytest.mark.parametrize("kwargs, shown", [
    ({}, ("DelayedQuantitative", "Incremental", "ZeroOrderHold")),
    ({"semantics": "Rosi"}, ("Rosi", "Incremental", "ZeroOrderHold")),
    ({"semantics": "EagerQualitative", "signal_interpolation": "Linear"},
     ("EagerQualitative", "Incremental", "Linear")),
    ({"semantics": "DelayedQualitative", "algorithm": "Naive"},
     ("DelayedQualitative", "Naive", "ZeroOrderHold")),
])
def test_options_are_kept_as_given(kwargs, shown):
    monitor = Monitor(X, **kwargs)
    semantics, algorithm, interpolation = shown
    assert repr(monitor) == (f"Monitor(semantics='{semantics}', algorithm='{algorithm}', "
                             f"signal_interpolation='{interpolation}')")
    assert (monitor.get_semantics(), monitor.get_algorithm(), monitor.get_signal_interpolation()) == shown


def test_text_form_names_the_library_semantics():
    text = str(Monitor(X, semantics="Rosi"))
    assert text == ("STL Monitor Configuration:\n  Specification: x > 0\n  Algorithm: Incremental\n"
                    "  Semantics: RobustnessInterval\n  Signal interpolation: ZeroOrderHold\n"
                    "  Temporal Depth: 0ns\n")


# ---- The deprecated synchronization keyword and method

SYNC = "synchronization='{}' is deprecated; use signal_interpolation='{}' instead"


@pytest.mark.parametrize("kwargs, warned, interpolation", [
    ({"synchronization": "None"}, SYNC.format("None", "ZeroOrderHold"), "ZeroOrderHold"),
    ({"synchronization": "ZeroOrderHold"}, SYNC.format("ZeroOrderHold", "ZeroOrderHold"),
     "ZeroOrderHold"),
    ({"synchronization": "Linear", "semantics": "DelayedQualitative"}, SYNC.format("Linear", "Linear"),
     "Linear"),
    ({"synchronization": "Linear", "signal_interpolation": "ZeroOrderHold"},
     SYNC.format("Linear", "Linear"), "ZeroOrderHold"),
    ({"synchronization": None}, None, "ZeroOrderHold"),
])
def test_synchronization_keyword_warns_and_maps(kwargs, warned, interpolation):
    with warnings.catch_warnings(record=True) as caught:
        warnings.simplefilter("always")
        monitor = Monitor(X, **kwargs)
    assert [(w.category, str(w.message)) for w in caught] == (
        [(DeprecationWarning, warned)] if warned else [])
    assert all(w.filename == __file__ for w in caught)
    assert monitor.get_signal_interpolation() == interpolation
    with warnings.catch_warnings(record=True) as caught:
        warnings.simplefilter("always")
        assert monitor.get_synchronization_strategy() == interpolation
    assert [(w.category, str(w.message), w.filename) for w in caught] == [(
        DeprecationWarning,
        "get_synchronization_strategy() is deprecated; use get_signal_interpolation()", __file__)]


def test_warning_comes_before_a_bad_signal_interpolation():
    with warnings.catch_warnings(record=True) as caught:
        warnings.simplefilter("always")
        with pytest.raises(ValueError, match=f"^{BAD_INTERPOLATION}$"):
            Monitor(X, synchronization="Linear", signal_interpolation="bad")
    assert [str(w.message) for w in caught] == [SYNC.format("Linear", "Linear")]


def test_deprecations_under_warnings_as_errors():
    script = """
import tavrin_python as t
made = []
try:
    made.append(t.Monitor(t.parse_formula("x > 0"), synchronization="Linear",
                          semantics="DelayedQualitative"))
except DeprecationWarning as error:
    assert str(error) == "synchronization='Linear' is deprecated; use signal_interpolation='Linear' instead"
assert made == []
monitor = t.Monitor(t.parse_formula("x > 0"))
try:
    monitor.get_synchronization_strategy()
except DeprecationWarning as error:
    assert str(error).startswith("get_synchronization_strategy() is deprecated")
else:
    raise AssertionError("no error")
assert monitor.update("x", 1.0, 0.0).verdicts() == [(0.0, 1.0)]
"""
    subprocess.run([sys.executable, "-W", "error", "-c", script], check=True)


# ---- Queries

def test_queries():
    assert Monitor(X).get_temporal_depth() == 0.0
    assert Monitor(X).get_signal_identifiers() == {"x"}
    assert Monitor(Formula.true_()).get_signal_identifiers() == set()
    assert Monitor(parse_formula("!(x > 1)")).get_specification() == "¬(x > 1)"


def test_temporal_depth():
    monitor = Monitor(parse_formula("G[0, 5](x > 0.5)"))
    assert monitor.get_temporal_depth() == 5.0
    assert str(monitor).endswith("  Temporal Depth: 5s\n")


def test_variables_are_shared():
    table = Variables()
    first = Monitor(Formula.gt_var("x", "limit"), variables=table)
    second = Monitor(Formula.gt_var("x", "limit"), variables=table)
    table.set("limit", 2.0)
    assert first.update("x", 3.0, 0.0).verdicts() == [(0.0, 1.0)]
    assert second.update("x", 1.0, 0.0).verdicts() == [(0.0, -1.0)]
    through = first.get_variables()
    assert through is not first.get_variables()
    through.set("limit", 10.0)
    assert table.get("limit") == 10.0
    assert second.update("x", 4.0, 1.0).verdicts() == [(1.0, -6.0)]
    assert str(first).endswith("  Variables:\n    $limit = 10\n")


def test_missing_variable_is_an_internal_failure_and_the_monitor_stays_usable(capfd):
    table = Variables()
    monitor = Monitor(Formula.gt_var("x", "limit"), variables=table)
    with pytest.raises(internal_failure_class()):
        monitor.update("x", 1.0, 0.0)
    table.set("limit", 0.0)
    assert monitor.update("x", 1.0, 1.0).verdicts() == [(1.0, 1.0)]
    capfd.readouterr()


def test_variable_comparison_under_naive_is_an_internal_failure(capfd):
    with pytest.raises(internal_failure_class()) as info:
        Monitor(Formula.gt_var("x", "limit"), algorithm="Naive", semantics="DelayedQualitative")
    assert info.value.args == ("Variable predicates are not supported in the naive algorithm. "
                               "Use Algorithm::Incremental instead.",)
    capfd.readouterr()


@pytest.mark.parametrize("seconds, message", [
    (-1.0, "cannot convert float seconds to Duration: value is negative"),
    (float("nan"), "cannot convert float seconds to Duration: value is either too big or NaN"),
])
def test_bad_timestamp_is_an_internal_failure_and_the_next_update_works(seconds, message, capfd):
    monitor = Monitor(X)
    assert monitor.update("x", 1.0, 1.0).verdicts() == [(1.0, 1.0)]
    with pytest.raises(BaseException) as info:
        try:
            monitor.update("x", 2.0, seconds)
        except Exception:
            pytest.fail("an Exception handler caught the internal failure")
    assert type(info.value) is internal_failure_class() and info.value.args == (message,)
    assert monitor.update("x", 3.0, 2.0).verdicts() == [(2.0, 3.0)]
    assert message in capfd.readouterr().err


def test_update_converts_numbers_and_checks_arguments():
    monitor = Monitor(X)
    assert monitor.update("x", 2, 1).verdicts() == [(1.0, 2.0)]
    with pytest.raises(TypeError) as info:
        monitor.update("x", "2", 2.0)
    assert info.value.args == ("argument 'value': must be real number, not str",)
    with pytest.raises(TypeError) as info:
        monitor.update("x", 1.0)
    assert info.value.args == ("Monitor.update() missing 1 required positional argument: 'timestamp'",)
    with pytest.raises(TypeError) as info:
        monitor.update("x", 1.0, 2.0, 3.0)
    assert info.value.args == ("Monitor.update() takes 3 positional arguments but 4 were given",)
    assert monitor.update(timestamp=2.5, value=-1, signal="x").verdicts() == [(2.5, -1.0)]


class Text(str):
    pass


def test_signal_names_are_told_apart_by_text_whatever_the_object():
    # The monitor recognises the str object it saw last; equal texts in other objects, a str
    # subclass and a name that follows another must all still resolve by their text.
    formula = parse_formula("x > 2 && y < 3")
    names = ["x", "".join(["x"]), Text("y"), "y", "x", Text("x")]
    steps = [(name, float(i), float(i)) for i, name in enumerate(names)]
    by_update = Monitor(formula)
    updated = [by_update.update(*step).verdicts() for step in steps]
    plain = Monitor(formula)
    assert updated == [plain.update(str(name), v, t).verdicts() for name, v, t in steps]
    batched = Monitor(formula).update_batch(steps).verdicts()
    assert batched == Monitor(formula).update_batch([(str(n), v, t) for n, v, t in steps]).verdicts()
    assert by_update.get_signal_identifiers() == {"x", "y"}


def test_reset_returns_to_the_built_state(capfd):
    monitor = Monitor(X)
    monitor.update("x", 1.0, 5.0)
    assert monitor.update("x", 1.0, 4.0).is_pending()
    assert "Timestamp must be strictly increasing" in capfd.readouterr().err
    assert monitor.reset() is None
    assert monitor.update("x", 2.0, 1.0).verdicts() == [(1.0, 2.0)]
    assert capfd.readouterr().err == ""
    assert monitor.get_signal_identifiers() == {"x"}


# ---- Thread binding

SENT = "tavrin_python::Monitor is unsendable, but sent to another thread"


@pytest.mark.parametrize("call", [
    lambda m: m.update("x", 1.0, 0.0),
    lambda m: m.update_batch([]),
    lambda m: m.reset(),
    lambda m: m.get_semantics(),
    str,
], ids=["update", "update_batch", "reset", "get_semantics", "str"])
def test_monitor_refuses_calls_from_another_thread(call, capfd):
    monitor = Monitor(X)
    kind, error = run_in_thread(lambda: call(monitor))
    assert kind == "error" and type(error) is internal_failure_class() and SENT in str(error)
    assert monitor.update("x", 1.0, 0.0).verdicts() == [(0.0, 1.0)]
    capfd.readouterr()


def test_variables_of_another_thread_are_refused(capfd, monkeypatch):
    monkeypatch.setattr(sys, "unraisablehook", lambda report: None)
    _, table = run_in_thread(Variables)
    with pytest.raises(internal_failure_class(), match="PyVariables is unsendable, but sent"):
        Monitor(X, variables=table)
    del table
    capfd.readouterr()


def test_outputs_are_not_bound_to_threads():
    output = Monitor(X).update("x", 1.0, 0.0)
    assert run_in_thread(output.verdicts) == ("value", [(0.0, 1.0)])


def test_monitor_dropped_on_another_thread_reports_unraisable(monkeypatch):
    seen = []
    monkeypatch.setattr(sys, "unraisablehook", lambda report: seen.append(
        (report.exc_type, str(report.exc_value))))
    holder = [Monitor(X)]
    run_in_thread(holder.clear)
    assert seen == [(RuntimeError,
                     "tavrin_python::Monitor is unsendable, but is being dropped on another thread")]


# ---- Re-entrant use: Python code that the monitor runs calls back into it

class CallsBack:
    def __init__(self, call):
        self.call = call

    def __float__(self):
        self.call()
        return 1.0


@pytest.mark.parametrize("call, message", [
    (lambda m: m.get_semantics(), "Already mutably borrowed"),
    (lambda m: str(m), "Already mutably borrowed"),
    (lambda m: m.update("x", 1.0, 0.0), "Already borrowed"),
    (lambda m: m.reset(), "Already borrowed"),
])
def test_update_refuses_callbacks_into_the_monitor(call, message):
    monitor = Monitor(X)
    with pytest.raises(RuntimeError) as info:
        monitor.update("x", CallsBack(lambda: call(monitor)), 0.0)
    assert info.value.args == (message,)
    assert monitor.update("x", 1.0, 0.0).verdicts() == [(0.0, 1.0)]


@pytest.mark.parametrize("call, message", [
    (lambda m: m.get_specification(), "Already mutably borrowed"),
    (lambda m: m.update("x", 1.0, 0.0), "Already borrowed"),
    (lambda m: m.get_signal_identifiers(), "Already borrowed"),
])
def test_batch_iterator_callbacks_are_refused(call, message):
    monitor = Monitor(X)

    def steps():
        yield ("x", 1.0, 0.0)
        call(monitor)
        yield ("x", 2.0, 1.0)

    with pytest.raises(RuntimeError) as info:
        monitor.update_batch(steps())
    assert info.value.args == (message,)
    assert monitor.update("x", 3.0, 0.0).verdicts() == [(0.0, 3.0)]


def test_a_reading_call_refuses_a_modifying_callback():
    monitor = Monitor(X)
    refused = []

    def show(*_):
        try:
            monitor.reset()
        except RuntimeError as error:
            refused.append(str(error))
        monitor.get_semantics()

    with warnings.catch_warnings():
        warnings.simplefilter("always")
        warnings.showwarning = show
        assert monitor.get_synchronization_strategy() == "ZeroOrderHold"
    assert refused == ["Already borrowed"]


# ---- Initial signal values

class Changes:
    def __init__(self, change):
        self.change = change

    def __float__(self):
        self.change()
        return 0.0


def test_init_signals_changed_while_read_is_an_internal_failure(capfd):
    values = {}
    values["x"] = Changes(lambda: values.update(y=1.0))
    with pytest.raises(internal_failure_class()) as info:
        Monitor(X, init_signals=values)
    assert info.value.args == ("dictionary changed size during iteration",)
    capfd.readouterr()


def test_init_signals_of_a_one_signal_formula_are_ignored():
    result = Monitor(X, init_signals={"x": 1, "y": 2.0}).update("x", 3.0, 1.0)
    assert [e["sync_step_timestamp"] for e in result.to_dict()["evaluations"]] == [1.0]


@pytest.mark.parametrize("init_signals, released", [
    (None, [("x", 0.0), ("y", 0.0)]),
    ({"y": 2, "z": -1.0}, [("x", 0.0), ("y", 2.0), ("z", -1.0)]),
])
def test_initial_values_are_released_at_time_zero(init_signals, released):
    monitor = Monitor(parse_formula("x > 0 && y > 0"), init_signals=init_signals)
    for _ in range(2):
        result = monitor.update("x", 1.0, 1.0)
        steps = [(e["sync_step_signal"], e["sync_step_timestamp"], e["sync_step_value"])
                 for e in result.to_dict()["evaluations"]]
        assert steps == [(name, 0.0, value) for name, value in released] + [("x", 1.0, 1.0)]
        monitor.reset()
