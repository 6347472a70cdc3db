"""The Variables class."""

import pytest

from tavrin_python import Variables


@pytest.fixture
def table():
    return Variables()


def test_an_integer_is_stored_as_a_float(table):
    table.set("limit", 3)
    assert type(table.get("limit")) is float and table.get("limit") == 3.0
    assert str(table) == "Variables({limit: 3})"


def test_setting_again_replaces_the_value(table):
    table.set("x", 1.0)
    table.set(name="x", value=2.0)
    assert table.names() == ["x"]
    assert table.get(name="x") == 2.0
    assert table.remove("x") == 2.0
    assert table.remove("x") is None
    assert table.contains("x") is False


def test_missing_names_are_no_error(table):
    assert table.get("never") is None
    assert table.contains("never") is False
    assert table.remove("never") is None
    assert table.clear() is None
    assert table.names() == []


def test_clear_removes_every_entry(table):
    table.set("a", 1.0)
    table.set("b", 2.0)
    assert sorted(table.names()) == ["a", "b"]
    table.clear()
    assert table.names() == [] and str(table) == "Variables({})"
    table.set("a", 5.0)
    assert table.get("a") == 5.0


@pytest.mark.parametrize("value, text", [
    (2.5, "2.5"),
    (-1.0, "-1"),
    (1e21, "1000000000000000000000"),
    (-0.0, "-0"),
    (float("nan"), "NaN"),
    (float("inf"), "inf"),
    (float("-inf"), "-inf"),
])
def test_text_form_uses_plain_floats(table, value, text):
    table.set("v", value)
    assert str(table) == f"Variables({{v: {text}}})"
    assert repr(table) == str(table)


def test_text_form_lists_every_entry_in_table_order(table):
    assert str(table) == "Variables({})"
    table.set("limit", 2.5)
    table.set("offset", -1.0)
    entries = {"limit": "limit: 2.5", "offset": "offset: -1"}
    expected = "Variables({" + ", ".join(entries[name] for name in table.names()) + "})"
    assert str(table) == expected


def test_names_are_a_new_list_each_time(table):
    table.set("ü", 1.0)
    table.set("", 2.0)
    names = table.names()
    names.append("intruder")
    assert sorted(table.names()) == ["", "ü"]
    assert table.get("") == 2.0


def test_a_failed_set_changes_nothing(table):
    with pytest.raises(TypeError):
        table.set("a", "one")
    with pytest.raises(OverflowError):
        table.set("a", 10**400)
    assert table.contains("a") is False and table.names() == []


def test_each_object_has_its_own_table():
    first, second = Variables(), Variables()
    first.set("a", 1.0)
    assert second.get("a") is None


def test_calls_from_a_conversion_on_the_same_object_are_not_refused(table):
    class Reenters:
        def __float__(self):
            table.set("inner", 1.0)
            assert str(table) == "Variables({inner: 1})"
            table.clear()
            return 4.0

    table.set("outer", Reenters())
    assert table.names() == ["outer"] and table.get("outer") == 4.0
