"""Monitor.update_batch: every accepted and refused shape; a failed batch changes nothing."""

import collections
import signal
import sys
import threading
import time

import pytest

from tavrin_python import Monitor, parse_formula
from support import internal_failure_class

X = parse_formula("x > 0")
BATCH_SHAPE = ("Batch must be a dict of {signal: [(value, timestamp), ..]} or an iterable of "
               "(signal, value, timestamp) tuples")
NOT_A_TRIPLE = "Each step must be a tuple of (signal, value, timestamp)"
NOT_A_PAIR = "Each step must be a (value, timestamp)"

Sample = collections.namedtuple("Sample", "signal value timestamp")


class Name(str):
    pass


class Batch(dict):
    pass


def fed(result):
    """What reached the operator tree: (signal, timestamp, value) per evaluation."""
    return [(e["sync_step_signal"], e["sync_step_timestamp"], e["sync_step_value"])
            for e in result.to_dict()["evaluations"]]


def last(result):
    return (result.input_signal, result.input_timestamp, result.input_value)


def generator():
    yield ("x", 1.0, 1.0)
    yield ("x", 2.0, 0.5)


# (batch, steps in the order processed, the result's input)
ACCEPTED = {
    "list": ([("x", 1.0, 1.0), ("x", 2, 0)], [("x", 0.0, 2.0), ("x", 1.0, 1.0)], ("x", 1.0, 1.0)),
    "tuple of tuple subclasses": ((Sample("x", 1.0, 2.0), Sample(Name("x"), 0.5, 1.5)),
                                  [("x", 1.5, 0.5), ("x", 2.0, 1.0)], ("x", 2.0, 1.0)),
    "generator": (generator(), [("x", 0.5, 2.0), ("x", 1.0, 1.0)], ("x", 1.0, 1.0)),
    "equal times keep batch order": ([("y", 1.0, 1.0), ("x", 2.0, 1.0), ("z", 3.0, 0.5)],
                                     [("z", 0.5, 3.0), ("y", 1.0, 1.0), ("x", 1.0, 2.0)],
                                     ("x", 1.0, 2.0)),
    "dict": ({"x": [(1.0, 0.0), (2.0, 1.0)], "y": [(0.5, 0.5)]},
             [("x", 0.0, 1.0), ("y", 0.5, 0.5), ("x", 1.0, 2.0)], ("x", 1.0, 2.0)),
    "dict subclass with iterables": (Batch(x=iter([(1.0, 3.0)]), y=((2.0, 3.0),)),
                                     [("x", 3.0, 1.0), ("y", 3.0, 2.0)], ("y", 3.0, 2.0)),
}


@pytest.mark.parametrize("name", ACCEPTED)
def test_accepted_shapes_run_in_stable_time_order(name, capfd):
    batch, steps, given = ACCEPTED[name]
    result = Monitor(X).update_batch(batch)
    assert fed(result) == steps and last(result) == given
    assert capfd.readouterr().err == ""


@pytest.mark.parametrize("empty", [[], (), {}, iter([]), {"x": []}])
def test_empty_batch_touches_nothing(empty):
    monitor = Monitor(X)
    result = monitor.update_batch(empty)
    assert last(result) == (None, None, None) and result.to_dict()["evaluations"] == []
    assert str(result) == "No verdicts available"
    assert repr(result) == "MonitorOutput { input: None, evaluations: [] }"
    assert monitor.update("x", 1.0, 5.0).verdicts() == [(5.0, 1.0)]


def test_late_steps_of_a_batch_are_rejected(capfd):
    monitor = Monitor(X)
    monitor.update("x", 1.0, 1.0)
    result = monitor.update_batch([("x", 2.0, 2.0), ("x", 3.0, 1.0), ("x", 4.0, 2.0)])
    assert fed(result) == [("x", 2.0, 2.0)]
    assert capfd.readouterr().err.count("Timestamp must be strictly increasing") == 2


class RaisingFloat:
    def __float__(self):
        raise ArithmeticError("no number")


def raising_steps():
    yield ("x", 1.0, 2.0)
    raise LookupError("iterator failed")


def growing_batch():
    batch = {}

    def values():
        batch["y"] = []
        yield (1.0, 2.0)

    batch["x"] = values()
    return batch


def batch_with_a_replaced_key():
    batch = {}

    def values():
        del batch["x"]
        batch["y"] = [(1.0, 3.0)]
        yield (1.0, 2.0)

    batch["x"] = values()
    return batch


# (make the batch, exception type, its text or None for an exception raised as it is)
REFUSED = {
    "not iterable": (lambda: 5, ValueError, BATCH_SHAPE),
    "None": (lambda: None, ValueError, BATCH_SHAPE),
    "text": (lambda: "ab", ValueError, NOT_A_TRIPLE),
    "list steps": (lambda: [("x", 1.0, 2.0), ["x", 1.0, 3.0]], ValueError, NOT_A_TRIPLE),
    "pair": (lambda: [("x", 1.0)], ValueError, NOT_A_TRIPLE),
    "int signal": (lambda: [(1, 1.0, 2.0)], TypeError, "'int' object is not an instance of 'str'"),
    "text value": (lambda: [("x", "1", 2.0)], TypeError, "must be real number, not str"),
    "None timestamp": (lambda: [("x", 1.0, None)], TypeError, "must be real number, not NoneType"),
    "float raises": (lambda: [("x", RaisingFloat(), 2.0)], ArithmeticError, "no number"),
    "iterator raises": (raising_steps, LookupError, "iterator failed"),
    "int key": (lambda: {"x": [(1.0, 2.0)], 1: [(1.0, 3.0)]}, ValueError,
                "Signal names must be strings"),
    "value not iterable": (lambda: {"x": 1.0}, TypeError, "'float' object is not iterable"),
    "triple in dict": (lambda: {"x": [(1.0, 2.0, 3.0)]}, ValueError, NOT_A_PAIR),
    "list in dict": (lambda: {"x": [[1.0, 2.0]]}, ValueError, NOT_A_PAIR),
    "text timestamp in dict": (lambda: {"x": [(1.0, "2")]}, TypeError, "must be real number, not str"),
}


def untouched(monitor):
    """After x at 1 s, the monitor still takes x at 1.5 s and gives its verdict."""
    return monitor.update("x", 7.0, 1.5).verdicts() == [(1.5, 7.0)]


@pytest.mark.parametrize("name", REFUSED)
def test_refused_batches_leave_the_monitor_as_it_was(name, capfd):
    make, error, message = REFUSED[name]
    monitor = Monitor(X)
    monitor.update("x", 1.0, 1.0)
    with pytest.raises(error) as info:
        monitor.update_batch(make())
    assert type(info.value) is error and info.value.args == (message,)
    assert info.value.__cause__ is None
    assert untouched(monitor)
    assert capfd.readouterr().err == ""


@pytest.mark.parametrize("make, message", [
    (lambda: [("x", 1.0, 2.0), ("x", 1.0, -1.0)],
     "cannot convert float seconds to Duration: value is negative"),
    (lambda: {"x": [(1.0, 2.0), (1.0, float("inf"))]},
     "cannot convert float seconds to Duration: value is either too big or NaN"),
    (growing_batch, "dictionary changed size during iteration"),
    (batch_with_a_replaced_key, "dictionary keys changed during iteration"),
], ids=["negative", "infinite", "dict grows", "dict keys change"])
def test_internal_failures_while_reading_leave_the_monitor_as_it_was(make, message, capfd):
    monitor = Monitor(X)
    monitor.update("x", 1.0, 1.0)
    with pytest.raises(internal_failure_class()) as info:
        monitor.update_batch(make())
    assert info.value.args == (message,)
    assert untouched(monitor)
    assert message in capfd.readouterr().err


def test_internal_failure_raised_while_iterating_is_not_taken_for_a_bad_shape(capfd):
    failure = internal_failure_class()

    class Steps:
        def __iter__(self):
            raise failure("raised by __iter__")

    monitor = Monitor(X)
    monitor.update("x", 1.0, 1.0)
    with pytest.raises(failure) as info:
        monitor.update_batch(Steps())
    assert info.value.args == ("raised by __iter__",)
    assert untouched(monitor)
    assert "raised by __iter__" in capfd.readouterr().err


# ---- A long batch: other threads run while the library works, and an interrupt is seen

def test_other_threads_run_while_the_library_processes_a_batch():
    monitor = Monitor(parse_formula("G[0, 10](F[0, 1](x > 0.5))"))
    batch = [("x", float(k % 3), k * 0.01) for k in range(600_000)]
    count = 0
    stop = False

    def counting():
        nonlocal count
        while not stop:
            count += 1

    # Short slices bound what the counter gains while this thread runs Python code around
    # the call, the only time it can run if the call holds the interpreter.
    interval = sys.getswitchinterval()
    sys.setswitchinterval(1e-4)
    thread = threading.Thread(target=counting)
    thread.start()
    try:
        start = count
        time.sleep(0.05)
        rate = (count - start) / 0.05
        before, began = count, time.perf_counter()
        monitor.update_batch(batch)
        counted, elapsed = count - before, time.perf_counter() - began
    finally:
        stop = True
        thread.join()
        sys.setswitchinterval(interval)
    assert elapsed > 0.05, "the batch is too short to show anything"
    # While the call holds the interpreter, the counter gains a few milliseconds' worth at most.
    assert counted > 0.1 * rate * elapsed


def test_an_interrupt_while_a_batch_is_read_drops_the_batch(capfd):
    monitor = Monitor(X)
    monitor.update("x", 1.0, 1.0)
    # Millions of items take tens of milliseconds to read, all of it in C.
    batch = [("x", 2.0, 5.0)] * 3_000_000

    def interrupt(signum, frame):
        raise KeyboardInterrupt

    previous = signal.signal(signal.SIGALRM, interrupt)
    try:
        signal.setitimer(signal.ITIMER_REAL, 0.002)
        with pytest.raises(KeyboardInterrupt):
            monitor.update_batch(batch)
    finally:
        signal.setitimer(signal.ITIMER_REAL, 0)
        signal.signal(signal.SIGALRM, previous)
    assert untouched(monitor)
    assert capfd.readouterr().err == ""
