"""Start-up: what the module holds after import, and how its classes present themselves."""

import shutil
import subprocess

import pytest

import tavrin_python
from tavrin_python import Formula, Monitor, MonitorOutput, Variables

MODULE_PATH = "tavrin_python.tavrin_python"


def test_all_lists_every_addition_in_order():
    assert tavrin_python.__all__ == ["__version__", "__doc__", "parse_formula", "Formula", "Variables",
                                     "MonitorOutput", "Monitor"]
    for name in tavrin_python.__all__:
        assert hasattr(tavrin_python, name)


@pytest.mark.skipif(shutil.which("nm") is None, reason="needs nm")
def test_the_init_function_is_the_only_exported_symbol():
    listing = subprocess.run(["nm", "-D", "--defined-only", tavrin_python.__file__],
                             check=True, capture_output=True, text=True).stdout
    assert [line.split()[-1] for line in listing.splitlines()] == ["PyInit_tavrin_python"]


def test_version():
    assert tavrin_python.__version__ == "0.2.1"


# Line number -> exact text; None marks a comment line whose words are free but which must
# be an interactive comment.
DOC_LINES = {
    1: "Online Signal Temporal Logic (STL) monitoring library.",
    2: "",
    3: "This library provides efficient online monitoring of STL formulas with multiple semantics:",
    4: "- DelayedQualitative/EagerQualitative: true/false evaluation",
    5: "- DelayedQuantitative: robustness as a single float value",
    6: "- Rosi: robustness as an interval (min, max)",
    7: "",
    8: "Example using parse_formula (recommended):",
    9: "-" * 41,
    10: ">>> import tavrin_python",
    11: None,
    12: ">>> phi = tavrin_python.parse_formula('G[0, 5](x > 0.5)')",
    13: ">>> # Create monitor with DelayedQuantitative semantics",
    14: ">>> monitor = tavrin_python.Monitor(phi, semantics='DelayedQuantitative')",
    15: ">>> # Feed data",
    16: ">>> output = monitor.update('x', 1.0, 0.0)",
    17: None,
    18: ">>> print(output)",
    19: ">>> # Access structured data",
    20: ">>> print(output.to_dict())",
    21: "",
    22: "Example using Formula builder methods:",
    23: "-" * 38,
    24: ">>> import tavrin_python",
    25: ">>> # Create formula: Always[0,5](x > 0.5)",
    26: ">>> phi = tavrin_python.Formula.always(0, 5, tavrin_python.Formula.gt('x', 0.5))",
    27: ">>> # Create monitor with DelayedQuantitative semantics",
    28: ">>> monitor = tavrin_python.Monitor(phi, semantics='DelayedQuantitative')",
    29: ">>> # Feed data",
    30: ">>> output = monitor.update('x', 1.0, 0.0)",
    31: None,
    32: ">>> print(str(output))  # Display format",
    33: ">>> print(repr(output)) # Debug format",
}


def test_module_doc():
    doc = tavrin_python.__doc__
    assert doc.endswith("\n")
    lines = doc[:-1].split("\n")
    assert len(lines) == 33
    for number, line in enumerate(lines, start=1):
        expected = DOC_LINES[number]
        if expected is None:
            assert line.startswith(">>> # ") and len(line) > len(">>> # "), number
        else:
            assert line == expected, number


@pytest.mark.parametrize("cls, name", [(Formula, "Formula"), (Variables, "Variables"),
                                       (MonitorOutput, "MonitorOutput"), (Monitor, "Monitor")])
def test_class_identity(cls, name):
    assert cls.__module__ == MODULE_PATH
    assert cls.__qualname__ == name
    assert cls.__name__ == name


def test_parse_formula_is_a_function_of_the_module():
    assert tavrin_python.parse_formula.__name__ == "parse_formula"
    assert tavrin_python.parse_formula.__module__ == "tavrin_python"
    assert tavrin_python.parse_formula.__self__ is tavrin_python


@pytest.mark.parametrize("cls", [Formula, Variables, MonitorOutput, Monitor])
def test_classes_cannot_be_subclassed(cls):
    with pytest.raises(TypeError):
        type("Derived", (cls,), {})


@pytest.mark.parametrize("cls", [Formula, MonitorOutput])
def test_classes_without_constructor_cannot_be_instantiated(cls):
    with pytest.raises(TypeError):
        cls()
    with pytest.raises(TypeError):
        cls.__new__(cls)


def test_class_docs():
    assert Formula.__doc__ is None
    assert Variables.__text_signature__ == "()"
    assert Variables.__doc__ == ""
    assert MonitorOutput.__doc__ is None
    assert Monitor.__text_signature__ == (
        '(formula, semantics="DelayedQuantitative", algorithm="Incremental", synchronization=None, '
        'signal_interpolation=None, variables=None, init_signals=None)')
    assert Monitor.__doc__ == ""


# Every documented callable carries its text signature and no further text.
SIGNATURES = [
    (tavrin_python.parse_formula, "(formula_str)"),
    (Formula.gt, "(signal, value)"),
    (Formula.lt, "(signal, value)"),
    (Formula.true_, "()"),
    (Formula.false_, "()"),
    (Formula.gt_var, "(signal, variable)"),
    (Formula.lt_var, "(signal, variable)"),
    (Formula.and_, "(left, right)"),
    (Formula.or_, "(left, right)"),
    (Formula.not_, "(child)"),
    (Formula.implies, "(left, right)"),
    (Formula.always, "(start, end, child)"),
    (Formula.eventually, "(start, end, child)"),
    (Formula.until, "(start, end, left, right)"),
    (Variables.set, "($self, name, value)"),
    (Variables.get, "($self, name)"),
    (Variables.contains, "($self, name)"),
    (Variables.names, "($self)"),
    (Variables.remove, "($self, name)"),
    (Variables.clear, "($self)"),
    (Monitor.update, "($self, signal, value, timestamp)"),
    (Monitor.get_signal_identifiers, "($self)"),
    (Monitor.get_variables, "($self)"),
    (Monitor.get_specification, "($self)"),
    (Monitor.get_algorithm, "($self)"),
    (Monitor.get_semantics, "($self)"),
    (Monitor.get_signal_interpolation, "($self)"),
    (Monitor.get_temporal_depth, "($self)"),
    (Monitor.update_batch, "($self, steps)"),
    (MonitorOutput.to_dict, "($self)"),
    (MonitorOutput.has_verdicts, "($self)"),
    (MonitorOutput.total_raw_outputs, "($self)"),
    (MonitorOutput.is_pending, "($self)"),
    (MonitorOutput.verdicts, "($self)"),
]


@pytest.mark.parametrize("callable_, signature", SIGNATURES, ids=lambda x: getattr(x, "__name__", x))
def test_text_signatures(callable_, signature):
    assert callable_.__text_signature__ == signature
    assert callable_.__doc__ is None


def test_class_members_in_table_order():
    builders = ["gt", "lt", "true_", "false_", "gt_var", "lt_var", "and_", "or_", "not_",
                "implies", "always", "eventually", "until"]
    assert [name for name in vars(Formula) if not name.startswith("__")] == builders
    methods = ["set", "get", "contains", "names", "remove", "clear"]
    assert [name for name in vars(Variables) if not name.startswith("__")] == methods
    methods = ["update", "get_signal_identifiers", "get_variables", "get_specification",
               "get_algorithm", "get_semantics", "get_synchronization_strategy",
               "get_signal_interpolation", "get_temporal_depth", "update_batch", "reset"]
    assert [name for name in vars(Monitor) if not name.startswith("__")] == methods
    members = ["to_dict", "has_verdicts", "total_raw_outputs", "is_pending", "has_outputs",
               "total_outputs", "is_empty", "verdicts", "finalize",
               "input_signal", "input_timestamp", "input_value"]
    assert [name for name in vars(MonitorOutput) if not name.startswith("__")] == members


RESET_DOC = """Resets the monitor to its initial state, clearing all internal caches and
evaluation buffers. The formula, semantics, algorithm, signal
interpolation, and variables are preserved.

Use this to reuse a monitor across multiple independent traces without
rebuilding it from scratch.

Example:
    >>> monitor = Monitor(formula)
    >>> for signal, value, ts in trace_1:
    ...     monitor.update(signal, value, ts)
    >>> monitor.reset()
    >>> for signal, value, ts in trace_2:
    ...     monitor.update(signal, value, ts)"""

# Members whose documentation goes on after the signature.
DESCRIPTIONS = [
    (Monitor.reset, "($self)", RESET_DOC),
    (Monitor.get_synchronization_strategy, "($self)",
     "Deprecated alias for [`Monitor::get_signal_interpolation`].\n\n"
     'Reports the interpolation in force, so it answers "ZeroOrderHold" or "Linear" and\n'
     'never "None", whichever spelling the monitor was built with.'),
    (MonitorOutput.has_outputs, "($self)", "Deprecated: use has_verdicts() instead."),
    (MonitorOutput.total_outputs, "($self)", "Deprecated: use total_raw_outputs() instead."),
    (MonitorOutput.is_empty, "($self)", "Deprecated: use is_pending() instead."),
    (MonitorOutput.finalize, "($self)", "Deprecated: use verdicts() instead."),
    (MonitorOutput.input_signal, None,
     "Signal name of the last input step, or `None` for an empty batch."),
    (MonitorOutput.input_timestamp, None,
     "Timestamp of the last input step, or `None` for an empty batch."),
    (MonitorOutput.input_value, None, "Value of the last input step, or `None` for an empty batch."),
]


@pytest.mark.parametrize("member, signature, doc", DESCRIPTIONS, ids=lambda x: getattr(x, "__name__", None))
def test_descriptions(member, signature, doc):
    assert getattr(member, "__text_signature__", None) == signature
    assert member.__doc__ == doc
