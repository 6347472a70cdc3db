"""Repeated calls, on success and failure paths, must not keep memory."""

import gc
import os
import tracemalloc

import pytest

from tavrin_python import Formula, Variables, parse_formula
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


CALLS = {
    "builders": lambda: str(Formula.until(0.0, 1.0, Formula.and_(X, Formula.lt_var("y", "v")), X)),
    "parse": lambda: str(parse_formula("x > 1")),
    "variables": table_round,
    "parse error": swallow(lambda: parse_formula(""), ValueError),
    "binding refusal": swallow(lambda: Formula.gt("x", wrong=1), TypeError),
    "wrapped conversion": swallow(lambda: TABLE.set("a", RaisesTypeError()), TypeError),
    "overflow": swallow(lambda: Formula.gt("x", 10**400), OverflowError),
    "internal failure": swallow(lambda: Formula.eventually(-1.0, 1.0, X), FAILURE),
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
