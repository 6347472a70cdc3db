"""Repeated calls, on success and failure paths, must not keep memory."""

import gc
import os
import subprocess
import sys
import tracemalloc
import warnings

import pytest

from tavrin_python import Formula, Monitor, Variables, parse_formula
from support import internal_failure_class

X = Formula.gt("x", 0.0)
TABLE = Variables()
FAILURE = internal_failure_class()


def swallow(call, *errors):
    def run():
        try:
            call()
        except errors:
            pass
    return run


def table_round():
    table = Variables()
    table.set("a", 1.5)
    table.get("a")
    table.names()
    str(table)
    table.remove("a")


class RaisesTypeError:
    def __float__(self):
        raise TypeError("no")


MONITOR = Monitor(X, semantics="Rosi")


def monitor_round():
    monitor = Monitor(Formula.not_(X), variables=TABLE, init_signals={"x": 1.0})
    result = monitor.update("x", 1.5, 1.0)
    result.verdicts()
    result.to_dict()
    str(result)
    repr(result)
    monitor.update_batch([("x", 1.0, 2.0), ("x", 2.0, 3.0)]).verdicts()
    monitor.update_batch({"x": [(1.0, 4.0)]}).to_dict()
    monitor.get_signal_identifiers()
    monitor.get_variables()
    str(monitor)
    monitor.reset()


def rosi_round():
    MONITOR.update("x", 1.0, 1.0).verdicts()
    MONITOR.reset()


def failing_steps():
    yield ("x", 1.0, 1.0)
    raise LookupError("no more")


def deprecation_as_error():
    with warnings.catch_warnings():
        warnings.simplefilter("error")
        Monitor(X, synchronization="None")


CALLS = {
    "builders": lambda: str(Formula.until(0.0, 1.0, Formula.and_(X, Formula.lt_var("y", "v")), X)),
    "parse": lambda: str(parse_formula("x > 1")),
    "variables": table_round,
    "parse error": swallow(lambda: parse_formula(""), ValueError),
    "binding refusal": swallow(lambda: Formula.gt("x", wrong=1), TypeError),
    "wrapped conversion": swallow(lambda: TABLE.set("a", RaisesTypeError()), TypeError),
    "overflow": swallow(lambda: Formula.gt("x", 10**400), OverflowError),
    "internal failure": swallow(lambda: Formula.eventually(-1.0, 1.0, X), FAILURE),
    "monitor": monitor_round,
    "interval results": rosi_round,
    "construction refusal": swallow(lambda: Monitor(X, init_signals={"x": 0.0}, semantics="bad"),
                                    ValueError),
    "deprecation as error": swallow(deprecation_as_error, DeprecationWarning),
    "batch refusal": swallow(lambda: MONITOR.update_batch([("x", 1.0, 1.0), ("x", 1.0)]), ValueError),
    "batch iterator raises": swallow(lambda: MONITOR.update_batch(failing_steps()), LookupError),
    "timestamp failure": swallow(lambda: MONITOR.update("x", 1.0, -1.0), FAILURE),
}


def resident_bytes():
    with open("/proc/self/statm") as statm:
        return int(statm.read().split()[1]) * os.sysconf("SC_PAGE_SIZE")


def run(call, rounds):
    for _ in range(rounds):
        call()
    gc.collect()


@pytest.mark.parametrize("name", CALLS)
def test_python_memory_settles(name, capfd):
    call = CALLS[name]
    run(call, 200)
    tracemalloc.start()
    try:
        run(call, 200)
        before, _ = tracemalloc.get_traced_memory()
        run(call, 2000)
        after, _ = tracemalloc.get_traced_memory()
    finally:
        tracemalloc.stop()
    capfd.readouterr()
    assert after - before < 8 * 1024


@pytest.mark.parametrize("name", CALLS)
def test_resident_memory_settles(name, capfd):
    call = CALLS[name]
    run(call, 20000)
    before = resident_bytes()
    run(call, 50000)
    after = resident_bytes()
    capfd.readouterr()
    assert after - before < 512 * 1024


# Monitors and variable tables in reference cycles, which the collector frees on whichever
# thread happens to allocate: a worker thread allocates all the time.
COLLECTED_ON_ANOTHER_THREAD = """
import gc, os, sys, threading
import tavrin_python as tp

def resident():
    with open("/proc/self/statm") as statm:
        return int(statm.read().split()[1]) * os.sysconf("SC_PAGE_SIZE")

class Node:
    pass

def cycle():
    node = Node()
    node.me = node
    node.table = tp.Variables()
    node.table.set("a", 0.0)
    node.monitor = tp.Monitor(FORMULA, variables=node.table)
    node.monitor.update_batch(BATCH)

def work():
    while not stopped:
        [[i] for i in range(1000)]

FORMULA = tp.parse_formula("G[0, 1000](x > a)")
BATCH = [("x", 1.0, float(k)) for k in range(500)]
rounds = int(sys.argv[1])
reports = []
sys.unraisablehook = lambda report: reports.append(str(report.exc_value))
stopped = False
worker = threading.Thread(target=work)
worker.start()
for _ in range(rounds // 10):
    cycle()
gc.collect()
before = resident()
for _ in range(rounds):
    cycle()
stopped = True
worker.join()
gc.collect()
print(len(reports), resident() - before)
"""


def collect_on_another_thread(rounds):
    """(reports of objects dropped on another thread, resident growth in bytes)."""
    done = subprocess.run([sys.executable, "-c", COLLECTED_ON_ANOTHER_THREAD, str(rounds)],
                          capture_output=True, text=True, timeout=300)
    assert done.returncode == 0, done.stderr
    reports, growth = done.stdout.split()
    return int(reports), int(growth)


def test_objects_collected_on_another_thread_are_reported_and_freed():
    # Under LeakSanitizer the child's exit status shows whether anything stayed unfreed.
    reports, _ = collect_on_another_thread(300)
    assert reports > 0, "no object was collected on the worker thread"


def test_resident_memory_settles_when_objects_are_collected_on_another_thread():
    reports, growth = collect_on_another_thread(3000)
    assert reports > 0
    assert growth < 4 * 1024 * 1024
