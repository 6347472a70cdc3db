"""Every point where the module calls back into Python fails in turn; so does, where the
interpreter offers a hook for it, every allocation of a call. The failure must come out as it
was raised (or as MemoryError), hold no reference to what the call was given, and leave the
objects as if the call had not been made."""

import gc
import json
import subprocess
import sys
import weakref

import pytest

from tavrin_python import Formula, Monitor, Variables, parse_formula

FORMULA = parse_formula("G[0, 1](x > 0) && F[0, 0.5](y < 1)")
PRIOR = [("x", 1.0, 0.0), ("y", 0.5, 0.0), ("x", 2.0, 1.0)]
LATER = [("y", 0.0, 2.0), ("x", -1.0, 3.0), ("y", 2.0, 4.0), ("x", 0.5, 5.0)]


class Injected(LookupError):
    """Raised by the callbacks; not a TypeError, which the module wraps."""


class Fails:
    """Fails in one of its conversion methods, and is tracked to show it is released."""

    def __init__(self, method):
        self.method = method

    def __float__(self):
        if self.method == "__float__":
            raise Injected("__float__")
        return 1.0

    def __index__(self):
        raise Injected("__index__")


class OnlyIndex:
    """A number only through __index__, which fails."""

    def __index__(self):
        raise Injected("__index__")


class FailingIterable:
    """Yields `good` steps, then fails in __iter__ (good = -1) or __next__."""

    def __init__(self, good, step):
        self.good = good
        self.step = step

    def __iter__(self):
        if self.good < 0:
            raise Injected("__iter__")
        return self.steps()

    def steps(self):
        for _ in range(self.good):
            yield self.step
        raise Injected("__next__")


def fed(monitor, steps):
    return [monitor.update(*step).verdicts() for step in steps]


def new_monitor(semantics):
    monitor = Monitor(FORMULA, semantics=semantics)
    fed(monitor, PRIOR)
    return monitor


BATCH_SHAPE = ("Batch must be a dict of {signal: [(value, timestamp), ..]} or an iterable of "
               "(signal, value, timestamp) tuples")


def assert_released(make_argument, call):
    """Calls `call` with a fresh argument; it must raise Injected (a batch that cannot be
    iterated at all raises the batch's ValueError instead) and keep no reference."""
    argument = make_argument()
    tracked = weakref.ref(argument)
    expected = ValueError if getattr(argument, "good", 0) < 0 and isinstance(
        argument, FailingIterable) and argument.step[0] == "x" else Injected
    with pytest.raises(expected) as info:
        call(argument)
    if expected is ValueError:
        assert info.value.args == (BATCH_SHAPE,)
    del info
    del argument
    gc.collect()
    assert tracked() is None, "the failing argument is still referenced"


def fails(method):
    return lambda: Fails(method)


# (name, make the failing argument, call the monitor with it)
MONITOR_CALLS = {
    "update value __float__": (fails("__float__"), lambda m, a: m.update("x", a, 9.0)),
    "update timestamp __float__": (fails("__float__"), lambda m, a: m.update("x", 1.0, a)),
    "update value __index__": (OnlyIndex, lambda m, a: m.update("x", a, 9.0)),
    "update timestamp __index__": (OnlyIndex, lambda m, a: m.update("y", 1.0, a)),
    "batch value __float__": (fails("__float__"),
                              lambda m, a: m.update_batch([("x", 1.0, 8.0), ("y", a, 9.0)])),
    "batch timestamp __index__": (OnlyIndex,
                                  lambda m, a: m.update_batch([("x", 1.0, 8.0), ("y", 1.0, a)])),
    "batch __iter__": (lambda: FailingIterable(-1, ("x", 1.0, 9.0)), Monitor.update_batch),
    "batch first __next__": (lambda: FailingIterable(0, ("x", 1.0, 9.0)), Monitor.update_batch),
    "batch later __next__": (lambda: FailingIterable(3, ("x", 1.0, 9.0)), Monitor.update_batch),
    "dict values __iter__": (lambda: FailingIterable(-1, (1.0, 9.0)),
                             lambda m, a: m.update_batch({"y": [(1.0, 8.0)], "x": a})),
    "dict values __next__": (lambda: FailingIterable(2, (1.0, 9.0)),
                             lambda m, a: m.update_batch({"x": a})),
    "dict pair __float__": (fails("__float__"), lambda m, a: m.update_batch({"x": [(a, 9.0)]})),
}
SEMANTICS = ["DelayedQualitative", "EagerQualitative", "DelayedQuantitative", "Rosi"]


@pytest.mark.parametrize("semantics", SEMANTICS)
@pytest.mark.parametrize("name", MONITOR_CALLS)
def test_failing_callbacks_of_a_monitor_change_nothing(name, semantics, capfd):
    make_argument, call = MONITOR_CALLS[name]
    monitor, twin = new_monitor(semantics), new_monitor(semantics)
    for _ in range(2):
        assert_released(make_argument, lambda argument: call(monitor, argument))
    assert fed(monitor, LATER) == fed(twin, LATER)
    monitor.reset()
    twin.reset()
    assert fed(monitor, PRIOR + LATER) == fed(twin, PRIOR + LATER)
    capfd.readouterr()


# (name, make the failing argument, call with it, what must be as before)
OTHER_CALLS = {
    "Variables.set __float__": (fails("__float__"), lambda t, a: t.set("a", a)),
    "Variables.set __index__": (OnlyIndex, lambda t, a: t.set("b", a)),
    "Formula.gt __float__": (fails("__float__"), lambda t, a: Formula.gt("x", a)),
    "Formula.lt __index__": (OnlyIndex, lambda t, a: Formula.lt("x", a)),
    "Formula.eventually start": (fails("__float__"),
                                 lambda t, a: Formula.eventually(a, 1.0, Formula.true_())),
    "Formula.always end": (OnlyIndex, lambda t, a: Formula.always(0.0, a, Formula.true_())),
    "Formula.until start": (fails("__float__"), lambda t, a: Formula.until(
        a, 1.0, Formula.true_(), Formula.false_())),
    "Monitor init_signals value": (fails("__float__"), lambda t, a: Monitor(
        FORMULA, variables=t, init_signals={"x": 1.0, "y": a})),
}


@pytest.mark.parametrize("name", OTHER_CALLS)
def test_failing_callbacks_elsewhere_change_nothing(name):
    make_argument, call = OTHER_CALLS[name]
    table = Variables()
    table.set("a", 0.5)
    assert_released(make_argument, lambda argument: call(table, argument))
    assert sorted(table.names()) == ["a"] and table.get("a") == 0.5
    monitor = Monitor(parse_formula("x > a"), variables=table)
    assert monitor.update("x", 1.0, 0.0).verdicts() == [(0.0, 0.5)]


# ---- Allocation failures, through the interpreter's test hook of its allocators

testcapi = pytest.importorskip("_testcapi")

# (name, prepare, the call whose allocations fail one after the other)
ALLOCATING = {
    "update": (lambda m: None, lambda m, o: m.update("y", 0.0, 2.0)),
    "update_batch": (lambda m: None, lambda m, o: m.update_batch([("y", 0.0, 2.0), ("x", 1.0, 3.0)])),
    "verdicts": (lambda m: m.update("y", 0.0, 2.0), lambda m, o: o.verdicts()),
    "to_dict": (lambda m: m.update("y", 0.0, 2.0), lambda m, o: o.to_dict()),
    "str of an output": (lambda m: m.update("y", 0.0, 2.0), lambda m, o: str(o)),
    "repr of an output": (lambda m: m.update("y", 0.0, 2.0), lambda m, o: repr(o)),
    "get_signal_identifiers": (lambda m: None, lambda m, o: m.get_signal_identifiers()),
    "get_specification": (lambda m: None, lambda m, o: m.get_specification()),
    "new monitor": (lambda m: None, lambda m, o: Monitor(FORMULA, semantics="Rosi")),
    "parse_formula": (lambda m: None, lambda m, o: parse_formula("G[0, 1](x > 0) -> y < a")),
}


def failing_allocation(call, nth, results):
    """Runs call with the nth allocation failing; True if the call allocated that many, else
    its result is appended to `results`."""
    testcapi.set_nomemory(nth, nth + 1)
    try:
        result = call()
    except MemoryError:
        return True
    finally:
        testcapi.remove_mem_hooks()
    results.append(result)
    return False


@pytest.mark.parametrize("semantics", ["DelayedQuantitative", "Rosi"])
@pytest.mark.parametrize("name", ALLOCATING)
def test_failing_allocations_raise_memory_error_and_change_nothing(name, semantics, capfd):
    prepare, call = ALLOCATING[name]
    monitor, twin = new_monitor(semantics), new_monitor(semantics)
    output = prepare(monitor)
    expected = call(twin, prepare(twin))
    references = sys.getrefcount(monitor), sys.getrefcount(output)
    hits = 0
    results = []
    for nth in range(200):
        gc.collect()
        if not failing_allocation(lambda: call(monitor, output), nth, results):
            break
        hits += 1
    assert hits > 0, "no allocation failed"
    gc.collect()
    assert (sys.getrefcount(monitor), sys.getrefcount(output)) == references
    if name in ("update", "update_batch"):
        # Every failed call left the monitor as it was, so the call that went through was
        # its first and gave what the twin's did.
        assert results[0].to_dict() == expected.to_dict()
    else:
        assert type(call(monitor, output)) is type(expected)
    assert fed(monitor, LATER) == fed(twin, LATER)
    capfd.readouterr()


# ---- A real shortage: the address space runs out while samples stream in

ADDRESS_SPACE_RUNS_OUT = """
import json, resource, sys
import tavrin_python as tp

def vm_size():
    with open("/proc/self/statm") as statm:
        return int(statm.read().split()[0]) * resource.getpagesize()

def step(k):
    return ("x" if k % 3 else "y", (k % 7) / 7, k * 0.01)

def outputs(monitor, first, count):
    return [monitor.update(*step(k)).to_dict() for k in range(first, first + count)]

formula, semantics, batch = tp.parse_formula(sys.argv[1]), sys.argv[2], int(sys.argv[3])
monitor = tp.Monitor(formula, semantics=semantics)
kept = []
soft, hard = resource.getrlimit(resource.RLIMIT_AS)
resource.setrlimit(resource.RLIMIT_AS, (vm_size() + 6 * 2**20, hard))
given = 0
try:
    while True:
        kept.append(monitor.update_batch([step(k) for k in range(given, given + batch)]))
        given += batch
except MemoryError:
    pass
finally:
    resource.setrlimit(resource.RLIMIT_AS, (soft, hard))
del kept
try:
    after = outputs(monitor, given, 300)
except BaseException as error:
    outcome = [type(error).__name__, str(error)]
    monitor.reset()
    same = outputs(monitor, 0, 300) == outputs(tp.Monitor(formula, semantics=semantics), 0, 300)
else:
    twin = tp.Monitor(formula, semantics=semantics)
    for first in range(0, given, batch):
        twin.update_batch([step(k) for k in range(first, first + batch)])
    outcome = ["taken up again", ""]
    same = after == outputs(twin, given, 300)
print(json.dumps([given, outcome, same]))
"""
REFUSAL = ("the monitor ran out of memory during an earlier update and refuses further samples "
           "until it is reset")


@pytest.mark.parametrize("semantics", SEMANTICS)
@pytest.mark.parametrize("formula, batch", [
    ("G[0, 2](x > 0.2) && F[0, 1](y < 0.5)", 1),
    ("G[0, 100000](x > 0.2) || F[0, 1](y < 0.5)", 1000),
])
def test_address_space_running_out_never_leads_to_a_wrong_verdict(formula, batch, semantics):
    done = subprocess.run(
        [sys.executable, "-c", ADDRESS_SPACE_RUNS_OUT, formula, semantics, str(batch)],
        capture_output=True, text=True, timeout=300)
    assert done.returncode == 0, done.stderr
    _, (kind, message), same = json.loads(done.stdout)
    assert kind == "taken up again" or (kind == "InternalFailure" and message == REFUSAL)
    assert same
