"""parse_formula and the builders of Formula."""

import pytest

from tavrin_python import Formula, parse_formula
from support import internal_failure_class

X = Formula.gt("x", 0.0)
Y = Formula.lt("y", 3.0)

TEXTS = [
    (lambda: X, "x > 0"),
    (lambda: Formula.lt("x", -2.5), "x < -2.5"),
    (lambda: Formula.gt_var("x", "lim"), "x > $lim"),
    (lambda: Formula.lt_var(signal="y", variable="lim"), "y < $lim"),
    (lambda: Formula.true_(), "True"),
    (lambda: Formula.false_(), "False"),
    (lambda: Formula.and_(X, Y), "(x > 0) ∧ (y < 3)"),
    (lambda: Formula.or_(Formula.gt("a", 1), Formula.true_()), "(a > 1) v (True)"),
    (lambda: Formula.not_(Formula.lt("x", 1)), "¬(x < 1)"),
    (lambda: Formula.implies(X, Y), "(x > 0) → (y < 3)"),
    (lambda: Formula.always(0, 5, X), "G[0, 5](x > 0)"),
    (lambda: Formula.eventually(0.0, 2.5, Formula.and_(Formula.gt("x", 1), Formula.lt_var("y", "lim"))),
     "F[0, 2.5]((x > 1) ∧ (y < $lim))"),
    (lambda: Formula.until(1.0, 2.0, X, Y), "(x > 0) U[1, 2] (y < 3)"),
    (lambda: Formula.eventually(0.1, 1e-9, X), "F[0.1, 0.000000001](x > 0)"),
]


@pytest.mark.parametrize("build, text", TEXTS, ids=[t for _, t in TEXTS])
def test_builders_and_their_texts(build, text):
    formula = build()
    assert type(formula) is Formula
    assert str(formula) == text
    assert repr(formula) == f"Formula({text})"


@pytest.mark.parametrize("threshold, text", [
    (1, "x > 1"),
    (-0.0, "x > -0"),
    (float("inf"), "x > inf"),
    (float("nan"), "x > NaN"),
    (1e21, "x > 1000000000000000000000"),
])
def test_thresholds_in_plain_float_form(threshold, text):
    assert str(Formula.gt("x", threshold)) == text


def test_parsed_and_built_formulas_print_alike_but_are_distinct():
    parsed = parse_formula("x > 1")
    built = Formula.gt("x", 1.0)
    assert str(parsed) == str(built) == "x > 1"
    assert parsed != built and parsed == parsed
    assert hash(parsed) != hash(built)


def test_parse_errors_are_value_errors_with_the_error_text():
    with pytest.raises(ValueError) as info:
        parse_formula("")
    assert info.value.args == ('Parse error at position 0: Unexpected token: "end of input"',)


def test_parse_of_a_bound_too_large_is_an_internal_failure():
    with pytest.raises(internal_failure_class()) as info:
        parse_formula("F[0, 18446744073709551616](x > 1)")
    assert info.value.args == ("cannot convert float seconds to Duration: value is either too big or NaN",)


def test_any_text_is_a_name():
    assert str(Formula.gt("", 0.5)) == " > 0.5"
    assert str(Formula.lt_var("x y", "")) == "x y < $"
    assert str(Formula.gt("ü→", 1)) == "ü→ > 1"


def test_builders_keep_a_start_later_than_the_end():
    assert str(Formula.always(2.0, 1.0, X)) == "G[2, 1](x > 0)"
    with pytest.raises(ValueError):
        parse_formula("G[2, 1](x > 0)")


NEGATIVE = "cannot convert float seconds to Duration: value is negative"
TOO_BIG = "cannot convert float seconds to Duration: value is either too big or NaN"


@pytest.mark.parametrize("build, message", [
    (lambda: Formula.eventually(-1.0, 1.0, X), NEGATIVE),
    (lambda: Formula.always(0.0, -1e-300, X), NEGATIVE),
    (lambda: Formula.eventually(0.0, float("nan"), X), TOO_BIG),
    (lambda: Formula.eventually(0.0, float("inf"), X), TOO_BIG),
    (lambda: Formula.until(2.0**64, 1.0, X, Y), TOO_BIG),
    (lambda: Formula.until(-1.0, float("nan"), X, Y), NEGATIVE),
])
def test_bounds_that_are_no_durations_are_internal_failures(build, message):
    with pytest.raises(internal_failure_class()) as info:
        build()
    assert info.value.args == (message,)


def test_bounds_round_to_the_nearest_nanosecond():
    assert str(Formula.eventually(1e-10, 1.0, X)) == "F[0, 1](x > 0)"
    assert str(Formula.eventually(0.0, 2.0**64 - 2048, X)) == "F[0, 18446744073709550000](x > 0)"


def test_argument_types_are_checked_before_bounds_are_converted():
    with pytest.raises(TypeError) as info:
        Formula.eventually(-1.0, 1.0, 5)
    assert info.value.args == ("argument 'child': 'int' object is not an instance of 'Formula'",)


def test_operands_are_copied():
    left = Formula.gt("a", 1)
    both = Formula.and_(left, left)
    assert str(both) == "(a > 1) ∧ (a > 1)"
    nested = Formula.until(0, 1, both, left)
    del left, both
    assert str(nested) == "((a > 1) ∧ (a > 1)) U[0, 1] (a > 1)"


def test_builders_can_be_called_on_an_instance():
    assert str(X.lt("z", 4)) == "z < 4"
    assert str(X.true_()) == "True"


def test_deep_compositions_neither_crash_nor_recurse():
    formula = X
    for _ in range(3000):
        formula = Formula.not_(formula)
    text = str(formula)
    assert text.startswith("¬(¬(") and text.endswith("x > 0" + ")" * 3000)
    del formula
