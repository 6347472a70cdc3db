"""The boundary rules shared by every entry point: binding, conversion, failures, threads."""

import fractions
import subprocess
import sys
import threading

import pytest

import tavrin_python
from tavrin_python import Formula, Variables, parse_formula
from support import internal_failure_class, run_in_thread

F = Formula.gt("x", 0.0)
V = Variables()

# The binder's refusals, each with its whole text.
REFUSALS = [
    (lambda: Formula.gt("x"), "Formula.gt() missing 1 required positional argument: 'value'"),
    (lambda: Formula.gt(), "Formula.gt() missing 2 required positional arguments: 'signal' and 'value'"),
    (lambda: Formula.always(1.0),
     "Formula.always() missing 2 required positional arguments: 'end' and 'child'"),
    (lambda: Formula.until(),
     "Formula.until() missing 4 required positional arguments: 'start', 'end', 'left', and 'right'"),
    (lambda: Formula.until(0.0, left=F),
     "Formula.until() missing 2 required positional arguments: 'end' and 'right'"),
    (lambda: Formula.gt("x", 1.0, 2.0), "Formula.gt() takes 2 positional arguments but 3 were given"),
    (lambda: Formula.not_(F, F), "Formula.not_() takes 1 positional arguments but 2 were given"),
    (lambda: Formula.gt("x", value=1.0, signal="y"),
     "Formula.gt() got multiple values for argument 'signal'"),
    (lambda: Formula.gt("x", threshold=1.0),
     "Formula.gt() got an unexpected keyword argument 'threshold'"),
    (lambda: Formula.lt_var(signal="x", variable="v", extra=1),
     "Formula.lt_var() got an unexpected keyword argument 'extra'"),
    (lambda: V.set("a"), "Variables.set() missing 1 required positional argument: 'value'"),
    (lambda: V.get(), "Variables.get() missing 1 required positional argument: 'name'"),
    (lambda: V.get("a", "b"), "Variables.get() takes 1 positional arguments but 2 were given"),
    (lambda: V.contains("a", name="a"), "Variables.contains() got multiple values for argument 'name'"),
    (lambda: V.remove(key="a"), "Variables.remove() got an unexpected keyword argument 'key'"),
    (lambda: Variables(1), "Variables.__new__() takes 0 positional arguments but 1 was given"),
    (lambda: Variables(1, 2), "Variables.__new__() takes 0 positional arguments but 2 were given"),
    (lambda: Variables(x=1), "Variables.__new__() got an unexpected keyword argument 'x'"),
    (lambda: Variables.__new__(Variables, 1),
     "Variables.__new__() takes 0 positional arguments but 1 was given"),
    (lambda: parse_formula(), "parse_formula() missing 1 required positional argument: 'formula_str'"),
    (lambda: parse_formula("x", "y"), "parse_formula() takes 1 positional arguments but 2 were given"),
    (lambda: parse_formula(text="x"), "parse_formula() got an unexpected keyword argument 'text'"),
]


@pytest.mark.parametrize("call, message", REFUSALS, ids=[m for _, m in REFUSALS])
def test_binding_refusals(call, message):
    with pytest.raises(TypeError) as info:
        call()
    assert info.value.args == (message,)


@pytest.mark.parametrize("call", [
    lambda: Formula.true_(1),
    lambda: Formula.false_(x=1),
    lambda: V.names(1),
    lambda: V.clear(x=1),
])
def test_methods_without_parameters_are_refused_by_the_interpreter(call):
    with pytest.raises(TypeError):
        call()


def test_keywords_are_matched_by_content():
    dynamic = "".join(["sig", "nal"])

    class Key(str):
        pass

    assert str(Formula.gt(**{dynamic: "x", Key("value"): 2.0})) == "x > 2"
    assert str(Formula.until(start=1, end=2, left=F, right=Formula.true_())) == "(x > 0) U[1, 2] (True)"


class Outer:
    class Inner:
        pass


# Conversion failures that are TypeErrors: raised anew under the parameter's name, with the
# first error as the cause.
WRAPPED = [
    (lambda: Formula.gt(1, 1.0), "signal", "'int' object is not an instance of 'str'"),
    (lambda: Formula.gt(None, 1.0), "signal", "'None' is not an instance of 'str'"),
    (lambda: Formula.gt(Outer.Inner(), 1.0), "signal",
     "'Outer.Inner' object is not an instance of 'str'"),
    (lambda: Formula.gt("x", "1.0"), "value", "must be real number, not str"),
    (lambda: Formula.gt("x", None), "value", "must be real number, not NoneType"),
    (lambda: Formula.gt_var("x", b"v"), "variable", "'bytes' object is not an instance of 'str'"),
    (lambda: Formula.and_(F, "x > 1"), "right", "'str' object is not an instance of 'Formula'"),
    (lambda: Formula.not_(V), "child", "'Variables' object is not an instance of 'Formula'"),
    (lambda: Formula.always(0.0, 1.0, None), "child", "'None' is not an instance of 'Formula'"),
    (lambda: Formula.until(0.0, 1.0, F, 5), "right", "'int' object is not an instance of 'Formula'"),
    (lambda: Formula.eventually("0", 1.0, F), "start", "must be real number, not str"),
    (lambda: V.set(1, 1.0), "name", "'int' object is not an instance of 'str'"),
    (lambda: V.set("a", [1]), "value", "must be real number, not list"),
    (lambda: V.get(name=None), "name", "'None' is not an instance of 'str'"),
    (lambda: parse_formula(1), "formula_str", "'int' object is not an instance of 'str'"),
]


@pytest.mark.parametrize("call, parameter, message", WRAPPED, ids=[f"{p}: {m}" for _, p, m in WRAPPED])
def test_conversion_type_errors_name_the_parameter(call, parameter, message):
    with pytest.raises(TypeError) as info:
        call()
    assert info.value.args == (f"argument '{parameter}': {message}",)
    cause = info.value.__cause__
    assert type(cause) is TypeError and cause.args == (message,)


def test_first_failing_parameter_wins():
    with pytest.raises(TypeError, match="^argument 'signal'"):
        Formula.gt(1, "not a number")


class Raises:
    def __init__(self, error):
        self.error = error

    def __float__(self):
        raise self.error


def test_conversion_errors_of_other_types_pass_through_unchanged():
    raised = ValueError("no float here")
    with pytest.raises(ValueError) as info:
        Formula.gt("x", Raises(raised))
    assert info.value is raised
    with pytest.raises(OverflowError) as info:
        Formula.gt("x", 10**400)
    assert info.value.args == ("int too large to convert to float",)
    assert info.value.__cause__ is None
    with pytest.raises(UnicodeEncodeError):
        Formula.gt("\udc80", 1.0)


def test_type_error_from_float_is_wrapped_with_it_as_cause():
    raised = TypeError("refused")
    with pytest.raises(TypeError) as info:
        V.set("a", Raises(raised))
    assert info.value.args == ("argument 'value': refused",)
    assert info.value.__cause__ is raised


class WithFloat:
    def __float__(self):
        return 2.5


class WithIndex:
    def __index__(self):
        return 7


class FloatSubclass(float):
    pass


class BadFloat:
    def __float__(self):
        return 1


@pytest.mark.parametrize("value, expected", [
    (3, 3.0),
    (True, 1.0),
    (-0.0, -0.0),
    (FloatSubclass(1.25), 1.25),
    (WithFloat(), 2.5),
    (WithIndex(), 7.0),
    (fractions.Fraction(1, 4), 0.25),
    (2**53 + 1, 9007199254740992.0),
])
def test_numbers_are_converted_to_float(value, expected):
    table = Variables()
    table.set("a", value)
    got = table.get("a")
    assert type(got) is float and repr(got) == repr(expected)


def test_float_conversion_returning_a_non_float_is_a_wrapped_type_error():
    with pytest.raises(TypeError, match=r"^argument 'value': .*__float__ returned non-float"):
        Formula.gt("x", BadFloat())


class TextWithOwnStr(str):
    def __str__(self):
        return "something else"


def test_str_subclasses_are_read_by_content():
    assert str(Formula.gt(TextWithOwnStr("x"), 1)) == "x > 1"
    table = Variables()
    table.set(TextWithOwnStr("a"), 1.0)
    assert table.get("a") == 1.0 and table.names() == ["a"]
    assert type(table.names()[0]) is str
    assert str(parse_formula(TextWithOwnStr("x > 1"))) == "x > 1"


# ---- Internal failures

def test_internal_failure_is_a_base_exception_only():
    failure = internal_failure_class()
    assert failure.__bases__ == (BaseException,)
    assert not issubclass(failure, Exception)
    assert failure.__name__ == "InternalFailure"
    assert "BaseException" in failure.__doc__
    assert internal_failure_class() is failure


def test_internal_failure_class_is_made_by_the_first_failure():
    script = """
import tavrin_python
from tavrin_python import Formula
def made():
    return [c for c in BaseException.__subclasses__() if c.__name__ == "InternalFailure"]
assert made() == [], made()
try:
    Formula.eventually(-1.0, 1.0, Formula.true_())
except BaseException as error:
    assert made() == [type(error)], made()
"""
    subprocess.run([sys.executable, "-c", script], check=True, capture_output=True)


def test_internal_failure_is_not_caught_by_except_exception():
    with pytest.raises(BaseException) as info:
        try:
            Formula.eventually(-1.0, 1.0, F)
        except Exception:
            pytest.fail("an Exception handler caught the internal failure")
    assert info.value.args == ("cannot convert float seconds to Duration: value is negative",)
    assert str(info.value) == "cannot convert float seconds to Duration: value is negative"


def test_internal_failure_is_not_a_module_attribute():
    failure = internal_failure_class()
    assert not hasattr(tavrin_python, "InternalFailure")
    assert all(getattr(tavrin_python, name) is not failure for name in dir(tavrin_python))
    assert failure.__module__ != "tavrin_python"


def test_internal_failure_writes_a_diagnostic(capfd):
    with pytest.raises(internal_failure_class()):
        Formula.always(0.0, float("nan"), F)
    err = capfd.readouterr().err
    assert "cannot convert float seconds to Duration: value is either too big or NaN" in err
    assert str(threading.get_native_id()) in err


def test_objects_stay_usable_after_an_internal_failure():
    with pytest.raises(internal_failure_class()):
        Formula.until(0.0, float("inf"), F, F)
    assert str(Formula.until(0.0, 1.0, F, F)) == "(x > 0) U[0, 1] (x > 0)"
    assert str(F) == "x > 0"


# The diagnostic shows each message as far as UTF-8 can carry it; the exception keeps it whole.
@pytest.mark.parametrize("message, shown", [
    ("raised by __float__", "raised by __float__"),
    ("lone \udc80 surrogate", "lone \\udc80 surrogate"),
])
def test_internal_failure_raised_by_a_callback_is_raised_anew(message, shown, capfd):
    failure = internal_failure_class()
    raised = failure(message)
    with pytest.raises(failure) as info:
        Formula.gt("x", Raises(raised))
    assert info.value is not raised
    assert info.value.args == (message,)
    err = capfd.readouterr().err
    assert "Traceback" in err and "__float__" in err and shown in err


class ProvokesFailure:
    def __float__(self):
        Formula.eventually(-1.0, 1.0, F)
        return 0.0


def test_internal_failure_of_a_nested_call_ends_the_outer_call(capfd):
    with pytest.raises(internal_failure_class()) as info:
        V.set("nested", ProvokesFailure())
    assert info.value.args == ("cannot convert float seconds to Duration: value is negative",)
    assert not V.contains("nested")
    capfd.readouterr()


# ---- Thread binding

SENT = "tavrin_python::PyVariables is unsendable, but sent to another thread"


@pytest.mark.parametrize("call", [
    lambda table: table.set("a", 1.0),
    lambda table: table.get("a"),
    lambda table: table.contains("a"),
    lambda table: table.names(),
    lambda table: table.remove("a"),
    lambda table: table.clear(),
    str,
    repr,
    lambda table: table.set(1, "not a number"),
], ids=["set", "get", "contains", "names", "remove", "clear", "str", "repr",
        "thread before conversion"])
def test_variables_refuse_calls_from_another_thread(call, capfd):
    table = Variables()
    table.set("a", 2.0)
    kind, error = run_in_thread(lambda: call(table))
    assert kind == "error" and type(error) is internal_failure_class()
    assert SENT in str(error)
    assert table.get("a") == 2.0
    assert SENT in capfd.readouterr().err


def test_arguments_are_bound_before_the_thread_is_checked():
    table = Variables()
    kind, error = run_in_thread(lambda: table.get())
    assert kind == "error" and type(error) is TypeError




def test_formulas_are_not_bound_to_threads():
    kind, made = run_in_thread(lambda: Formula.and_(F, Formula.lt("y", 1.0)))
    assert kind == "value" and str(made) == "(x > 0) ∧ (y < 1)"
    assert run_in_thread(lambda: str(Formula.not_(made))) == ("value", "¬((x > 0) ∧ (y < 1))")


@pytest.fixture
def unraisable(monkeypatch):
    seen = []
    monkeypatch.setattr(sys, "unraisablehook", lambda report: seen.append(
        (report.exc_type, str(report.exc_value))))
    return seen


def test_variables_dropped_on_another_thread_report_unraisable(unraisable):
    holder = [Variables()]
    holder[0].set("a", 1.0)
    run_in_thread(holder.clear)
    assert unraisable == [
        (RuntimeError, "tavrin_python::PyVariables is unsendable, but is being dropped on another thread")]


def test_variables_belong_to_the_thread_that_made_them(unraisable):
    kind, table = run_in_thread(lambda: Variables())
    assert kind == "value"
    with pytest.raises(internal_failure_class(), match="unsendable, but sent to another thread"):
        table.names()
    del table
    assert [kind for kind, _ in unraisable] == [RuntimeError]


def test_objects_dropped_on_their_own_thread_report_nothing(unraisable):
    def make_and_drop():
        Variables().set("a", 1.0)
        Formula.not_(F)

    make_and_drop()
    run_in_thread(make_and_drop)
    holder = [Formula.true_()]
    run_in_thread(holder.clear)
    assert unraisable == []
