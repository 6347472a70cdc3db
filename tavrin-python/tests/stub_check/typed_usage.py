"""Typed use of the whole public surface, which `mypy --strict` must accept as it stands. Under
--strict an ignore that is not needed is an error, so each line of `refused` must stay refused.
Run as a program, it also checks that the values are of the types declared."""

from tavrin_python import Formula, Monitor, MonitorOutput, Variables, __version__, parse_formula

Value = bool | float | tuple[float, float]


def built_formulas() -> list[Formula]:
    x_high = Formula.gt("x", 0.5)
    y_low = Formula.lt("y", 1)
    near = Formula.and_(Formula.gt_var("x", "low"), Formula.lt_var("x", "high"))
    return [
        parse_formula("G[0, 2](x < $limit) && F[0, 1](y > 0)"),
        Formula.or_(Formula.true_(), Formula.not_(Formula.false_())),
        Formula.implies(near, Formula.always(0, 1.5, x_high)),
        Formula.eventually(0.0, 2, y_low),
        Formula.until(0, 3, x_high, y_low),
    ]


def shared_table() -> Variables:
    table = Variables()
    table.set("limit", 1)
    table.set("low", 0.25)
    table.set("high", 2.0)
    limit: float | None = table.get("limit")
    removed: float | None = table.remove("missing")
    known: bool = table.contains("limit")
    names: list[str] = table.names()
    assert limit == 1.0 and removed is None and known and sorted(names) == ["high", "limit", "low"]
    return table


def read(output: MonitorOutput) -> list[tuple[float, Value]]:
    signal: str | None = output.input_signal
    timestamp: float | None = output.input_timestamp
    value: float | None = output.input_value
    counts: tuple[bool, bool, int] = (output.has_verdicts(), output.is_pending(),
                                      output.total_raw_outputs())
    assert counts == (output.has_outputs(), output.is_empty(), output.total_outputs())
    for evaluation in output.to_dict()["evaluations"]:
        step: tuple[str, float, float] = (evaluation["sync_step_signal"],
                                          evaluation["sync_step_timestamp"],
                                          evaluation["sync_step_value"])
        for produced in evaluation["outputs"]:
            at: float = produced["timestamp"]
            given: Value = produced["value"]
            assert at >= 0.0 and isinstance(given, (bool, float, tuple)) and step[0]
    assert signal is None or (timestamp is not None and value is not None)
    assert output.finalize() == output.verdicts()
    return output.verdicts()


def run(formula: Formula, table: Variables) -> int:
    verdicts = 0
    for semantics in ["DelayedQuantitative", "DelayedQualitative", "EagerQualitative", "Rosi"]:
        monitor = Monitor(formula, semantics=semantics, algorithm="Incremental",
                          signal_interpolation="ZeroOrderHold", variables=table,
                          init_signals={"y": 0})
        verdicts += len(read(monitor.update("x", 0.5, 0)))
        verdicts += len(read(monitor.update_batch([("x", 0.75, 1.0), ("y", 2, 1.0)])))
        from_dict: dict[str, list[tuple[float, float]]] = {"x": [(0.5, 2.0)], "y": [(1.0, 2.0)]}
        verdicts += len(read(monitor.update_batch(from_dict)))
        identifiers: set[str] = monitor.get_signal_identifiers()
        depth: float = monitor.get_temporal_depth()
        texts: list[str] = [monitor.get_specification(), monitor.get_semantics(),
                            monitor.get_algorithm(), monitor.get_signal_interpolation()]
        assert identifiers <= {"x", "y"} and depth >= 0.0 and texts[1] == semantics
        assert monitor.get_variables().contains("limit")
        monitor.reset()
    return verdicts


def refused(monitor: Monitor, output: MonitorOutput) -> None:
    """Never run: each line is a mistake that the stub lets mypy find."""
    monitor.update(1, 0.5, 0.0)  # type: ignore[arg-type]
    monitor.update_batch([("x", "0.5", 0.0)])  # type: ignore[list-item]
    Monitor("G[0, 1](x > 0)")  # type: ignore[arg-type]
    Formula.always(0, 1, "x > 0")  # type: ignore[arg-type]
    output.input_value = 1.0  # type: ignore[misc]
    verdict: float = output.verdicts()[0][1]  # type: ignore[assignment]
    assert verdict


if __name__ == "__main__":
    table = shared_table()
    total = sum(run(formula, table) for formula in built_formulas())
    print(f"tavrin_python {__version__}: {total} verdicts")
