"""Random Python objects as arguments to every function and method of tavrin_python.

Each input drives one call; it must end in a result or in one of the exceptions that the module
documents (TypeError, ValueError, RuntimeError, InternalFailure, or the exception that one of
the argument's own methods raised), and every object must stay usable afterwards. Run with the
options of libFuzzer, for example -max_total_time=20 or -runs=5000, and a corpus folder.
"""

import math
import sys
import warnings
from pathlib import Path

import atheris

import tavrin_python
from tavrin_python import Formula, Monitor, MonitorOutput, Variables, parse_formula

sys.path.insert(0, str(Path(__file__).resolve().parents[1] / "tavrin-python" / "tests"))
from support import internal_failure_class  # noqa: E402


class Raised(Exception):
    """What the fuzzer's own objects raise from the methods the module calls back."""


INTERNAL_FAILURE = internal_failure_class()
DOCUMENTED = (TypeError, ValueError, RuntimeError, Raised, INTERNAL_FAILURE)

SEMANTICS = ["DelayedQualitative", "EagerQualitative", "DelayedQuantitative", "Rosi"]
WORDS = SEMANTICS + ["Incremental", "Naive", "ZeroOrderHold", "Linear", "x", "y", "a", "",
                     "x > 0", "G[0, 1](x > a)", "\udcff", "é" * 3, "F[0, 1e400](x > 0)"]
KEYWORDS = ["semantics", "algorithm", "synchronization", "signal_interpolation", "variables",
            "init_signals", "formula", "name", "value", "signal", "timestamp", "batch", "default",
            "bogus"]
FLOATS = [0.0, -0.0, 1.0, -1.0, 0.5, math.nan, math.inf, -math.inf, 1e308, 5e-324, 1.8e19,
          9.2e18, 1e-9, 2.0**64]


class Pool:
    """The live objects that calls may receive and that must stay usable."""

    def __init__(self):
        self.variables = Variables()
        self.variables.set("a", 0.5)
        self.formulas = [parse_formula("x > 0"), parse_formula("G[0, 1](x > a) && F[0, 2](y < 1)"),
                         Formula.until(0.0, 1.0, Formula.gt("x", 0.0), Formula.lt("y", 1.0))]
        self.monitors = [Monitor(self.formulas[1], semantics=s, variables=self.variables)
                         for s in SEMANTICS]
        self.outputs = [self.monitors[0].update("x", 1.0, 0.0)]

    def everything(self):
        return [self.variables, *self.formulas, *self.monitors, *self.outputs]

    def check_usable(self):
        self.variables.names()
        for formula in self.formulas:
            str(formula)
        self.variables.set("a", 0.5)
        for monitor in self.monitors:
            str(monitor)
            monitor.reset()
            output = monitor.update("x", 0.5, 0.0)
            assert isinstance(output, MonitorOutput), output
            monitor.update_batch([("y", 0.5, 1.0), ("x", 1.0, 2.0)]).verdicts()
        for output in self.outputs:
            output.to_dict()
            str(output)
            repr(output)


POOL = Pool()


def evil_objects(data):
    """Objects whose methods that the module calls back fail, lie or call back into it."""

    class BadFloat:
        def __float__(self):
            raise Raised("__float__")

    class WrongFloat:
        def __float__(self):
            return "not a float"

    class BadIndex:
        def __index__(self):
            raise Raised("__index__")

    class BadIter:
        def __init__(self, good):
            self.good = good

        def __iter__(self):
            for _ in range(self.good):
                yield ("x", 1.0, 5.0)
            raise Raised("__iter__")

    class BadLen(list):
        def __len__(self):
            raise Raised("__len__")

    class BadStr(str):
        def __hash__(self):
            raise Raised("__hash__")

        def __eq__(self, other):
            raise Raised("__eq__")

    class CallsBack:
        def __float__(self):
            POOL.monitors[data.ConsumeIntInRange(0, 3)].update("x", 1.0, 100.0)
            return 1.0

    class GrowingDict(dict):
        def items(self):
            self["z"] = [(1.0, 1.0)]
            return super().items()

    return [BadFloat(), WrongFloat(), BadIndex(), BadIter(data.ConsumeIntInRange(0, 3)),
            BadLen([("x", 1.0, 1.0)]), BadStr("x"), CallsBack(), GrowingDict(x=[(1.0, 2.0)]),
            object(), print, type]


def random_object(data, depth=0):
    kind = data.ConsumeIntInRange(0, 15 if depth < 2 else 9)
    if kind == 0:
        return data.PickValueInList(FLOATS)
    if kind == 1:
        return data.ConsumeFloat()
    if kind == 2:
        return data.ConsumeInt(data.ConsumeIntInRange(1, 12))
    if kind == 3:
        return data.PickValueInList(WORDS)
    if kind == 4:
        return data.ConsumeUnicodeNoSurrogates(data.ConsumeIntInRange(0, 12))
    if kind == 5:
        return data.PickValueInList([None, True, False, b"x", bytearray(b"x"), 2**70, -1, ()])
    if kind in (6, 7):
        return data.PickValueInList(POOL.everything())
    if kind in (8, 9):
        return data.PickValueInList(evil_objects(data))
    if kind == 10:
        return (data.PickValueInList(["x", "y", "a"]), random_object(data, depth + 1),
                random_object(data, depth + 1))
    if kind == 11:
        return [random_object(data, depth + 1) for _ in range(data.ConsumeIntInRange(0, 4))]
    if kind == 12:
        return {data.PickValueInList(["x", "y", 1, None]): random_object(data, depth + 1)
                for _ in range(data.ConsumeIntInRange(0, 3))}
    if kind == 13:
        return ((random_object(data, depth + 1), random_object(data, depth + 1)),)
    if kind == 14:
        return iter([random_object(data, depth + 1) for _ in range(data.ConsumeIntInRange(0, 3))])
    return {data.PickValueInList(["x", "y"]) for _ in range(data.ConsumeIntInRange(0, 2))}


def callables(data):
    """Every function and method of the module, bound to a pool object where it needs one."""
    monitor = data.PickValueInList(POOL.monitors)
    output = data.PickValueInList(POOL.outputs)
    formula = data.PickValueInList(POOL.formulas)
    table = POOL.variables
    found = [parse_formula, Formula, Variables, Monitor, MonitorOutput]
    found += [getattr(Formula, name) for name in dir(Formula) if not name.startswith("_")]
    for instance in (monitor, output, formula, table):
        found += [getattr(instance, name) for name in dir(type(instance))
                  if not name.startswith("_") and callable(getattr(instance, name))]
        found += [instance.__str__, instance.__repr__]
    return found


def test_one_input(raw):
    data = atheris.FuzzedDataProvider(raw)
    target = data.PickValueInList(callables(data))
    args = [random_object(data) for _ in range(data.ConsumeIntInRange(0, 4))]
    kwargs = {data.PickValueInList(KEYWORDS): random_object(data)
              for _ in range(data.ConsumeIntInRange(0, 2))}
    try:
        result = target(*args, **kwargs)
    except DOCUMENTED:
        result = None
    if isinstance(result, MonitorOutput) and len(POOL.outputs) < 8:
        POOL.outputs.append(result)
    str(result)
    POOL.check_usable()


def main():
    warnings.simplefilter("ignore")
    sys.setrecursionlimit(10_000)
    atheris.Setup(sys.argv, test_one_input)
    atheris.Fuzz()


if __name__ == "__main__":
    main()
