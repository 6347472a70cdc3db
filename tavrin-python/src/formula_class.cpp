/*
 * Defines the Python `Formula` type and the module function `parse_formula`. Each static builder
 * binds its arguments through its own Signature, converts them with Arguments, builds a tavrin
 * formula tree and wraps it in a new object through new_formula. Builders that take other Formula
 * objects take them for reading and copy their trees with clone, so the new object owns a tree of
 * its own. str and repr print the tree's text form. The type is created on the first call to
 * FormulaClass::type, and Python code cannot instantiate it.
 */
#include "formula_class.hpp"

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "duration.hpp"
#include "interner.hpp"
#include "parser.hpp"

namespace tavrin_python {

namespace {

using tavrin::FormulaDefinition;
using tavrin::FormulaPtr;

// The contents are a FormulaPtr; this dereferences it to reach the tree, which stays usable only
// while the Taken guard is alive.
const FormulaDefinition& definition(const Taken<FormulaClass>& formula) {
  return *formula.contents();
}

// One parameter, required because `required` defaults to N; its keyword object is interned on the
// first call and kept in the Signature.
Signature<1> parse_formula_signature{"parse_formula()", {"formula_str"}};

Ref parse_formula(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  Arguments bound(parse_formula_signature);
  if (!bound.bind(args, nargs, kwnames)) return {};
  const auto text = bound.text(0);
  if (!text) return {};
  // `parsed` holds either the tree or an error; the error's text becomes the ValueError message.
  auto parsed = tavrin::parse_formula(*text);
  if (!parsed) {
    Ref message = new_text(parsed.error().to_string());
    if (message) PyErr_SetObject(PyExc_ValueError, message.get());
    return {};
  }
  return new_formula(std::move(*parsed));
}

// gt(signal, value), lt(signal, value), gt_var(signal, variable), lt_var(signal, variable)
template <class Comparison>
Ref comparison(Signature<2>& signature, PyObject* const* args, Py_ssize_t nargs,
               PyObject* kwnames) {
  Arguments<2> bound(signature);
  if (!bound.bind(args, nargs, kwnames)) return {};
  const auto signal = bound.text(0);
  if (!signal) return {};
  // A Comparison with a member named threshold takes a number as its second argument, so gt('x',
  // 0.5) builds GreaterThan{intern('x'), 0.5}; any other Comparison takes a variable name as text
  // instead.
  if constexpr (requires { Comparison::threshold; }) {
    const auto value = bound.number(1);
    if (!value) return {};
    return new_formula(FormulaDefinition::make(Comparison{tavrin::intern(*signal), *value}));
  } else {
    const auto variable = bound.text(1);
    if (!variable) return {};
    // Braced initialisation runs in order: the signal is interned before the variable.
    return new_formula(
        FormulaDefinition::make(Comparison{tavrin::intern(*signal), tavrin::intern(*variable)}));
  }
}

// and_(left, right), or_(left, right), implies(left, right)
template <class Connective>
Ref connective(Signature<2>& signature, PyObject* const* args, Py_ssize_t nargs,
               PyObject* kwnames) {
  Arguments<2> bound(signature);
  if (!bound.bind(args, nargs, kwnames)) return {};
  // Both operands are taken for reading, so and_(f, f) works: f's counter goes from 0 to 1 to 2
  // and returns to 0 when the guards are destroyed at return.
  const auto left = bound.instance<FormulaClass>(0, Access::read);
  if (!left) return {};
  const auto right = bound.instance<FormulaClass>(1, Access::read);
  if (!right) return {};
  // Both trees are cloned while the two guards are still held, so the new formula shares no tree
  // with its arguments.
  FormulaPtr left_copy = definition(*left).clone();
  FormulaPtr right_copy = definition(*right).clone();
  return new_formula(
      FormulaDefinition::make(Connective{std::move(left_copy), std::move(right_copy)}));
}

// The `start` and `end` of a temporal builder, its first two parameters. They are read with
// the other arguments but converted to durations only once every argument is bound, so that a
// wrong argument type is reported before a bound that cannot be converted.
struct Seconds {
  double start;
  double end;
};

// Both bounds pass through to_double, so an int such as 5 is read as 5.0, and a TypeError is
// reported as "argument 'start': ..." or "argument 'end': ...".
template <std::size_t N>
std::optional<Seconds> interval_seconds(const Arguments<N>& bound) {
  const auto start = bound.number(0);
  if (!start) return std::nullopt;
  const auto end = bound.number(1);
  if (!end) return std::nullopt;
  return Seconds{*start, *end};
}

struct Interval {
  tavrin::Duration start;
  tavrin::Duration end;
};

// The start is converted on its own line first, so when neither bound can be converted, the
// start's failure is the one reported.
Interval to_interval(Seconds seconds) {
  const tavrin::Duration start = tavrin::duration_from_secs(seconds.start);
  return {start, tavrin::duration_from_secs(seconds.end)};
}

// always(start, end, child), eventually(start, end, child)
template <class Temporal>
Ref unary_temporal(Signature<3>& signature, PyObject* const* args, Py_ssize_t nargs,
                   PyObject* kwnames) {
  // The order is bind, read both bounds as numbers, take the child, and only then convert to
  // durations. A call with a str as child and an unconvertible end therefore reports the child's
  // TypeError.
  Arguments<3> bound(signature);
  if (!bound.bind(args, nargs, kwnames)) return {};
  const auto seconds = interval_seconds(bound);
  if (!seconds) return {};
  const auto child = bound.instance<FormulaClass>(2, Access::read);
  if (!child) return {};
  const Interval interval = to_interval(*seconds);
  return new_formula(
      FormulaDefinition::make(Temporal{definition(*child).clone(), interval.start, interval.end}));
}

// These signatures stay at namespace scope and are not const because binding stores the interned
// keyword names in them; each call name prefixes that builder's refusal texts, and every parameter
// is required.
Signature<2> gt_signature{"Formula.gt()", {"signal", "value"}};
Signature<2> lt_signature{"Formula.lt()", {"signal", "value"}};
Signature<2> gt_var_signature{"Formula.gt_var()", {"signal", "variable"}};
Signature<2> lt_var_signature{"Formula.lt_var()", {"signal", "variable"}};
Signature<2> and_signature{"Formula.and_()", {"left", "right"}};
Signature<2> or_signature{"Formula.or_()", {"left", "right"}};
Signature<1> not_signature{"Formula.not_()", {"child"}};
Signature<2> implies_signature{"Formula.implies()", {"left", "right"}};
Signature<3> always_signature{"Formula.always()", {"start", "end", "child"}};
Signature<3> eventually_signature{"Formula.eventually()", {"start", "end", "child"}};
Signature<4> until_signature{"Formula.until()", {"start", "end", "left", "right"}};

Ref gt(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  return comparison<FormulaDefinition::GreaterThan>(gt_signature, args, nargs, kwnames);
}

Ref lt(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  return comparison<FormulaDefinition::LessThan>(lt_signature, args, nargs, kwnames);
}

// METH_NOARGS static methods: the unused self is never read, and these builders take no input.
Ref true_(PyObject*) { return new_formula(FormulaDefinition::make(FormulaDefinition::True{})); }

Ref false_(PyObject*) { return new_formula(FormulaDefinition::make(FormulaDefinition::False{})); }

Ref gt_var(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  return comparison<FormulaDefinition::GreaterThanVar>(gt_var_signature, args, nargs, kwnames);
}

Ref lt_var(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  return comparison<FormulaDefinition::LessThanVar>(lt_var_signature, args, nargs, kwnames);
}

Ref and_(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  return connective<FormulaDefinition::And>(and_signature, args, nargs, kwnames);
}

Ref or_(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  return connective<FormulaDefinition::Or>(or_signature, args, nargs, kwnames);
}

// With a single operand, not_ needs no shared template; its child is taken for reading and cloned.
Ref not_(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  Arguments bound(not_signature);
  if (!bound.bind(args, nargs, kwnames)) return {};
  const auto child = bound.instance<FormulaClass>(0, Access::read);
  if (!child) return {};
  return new_formula(FormulaDefinition::make(FormulaDefinition::Not{definition(*child).clone()}));
}

Ref implies(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  return connective<FormulaDefinition::Implies>(implies_signature, args, nargs, kwnames);
}

Ref always(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  return unary_temporal<FormulaDefinition::Globally>(always_signature, args, nargs, kwnames);
}

Ref eventually(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  return unary_temporal<FormulaDefinition::Eventually>(eventually_signature, args, nargs, kwnames);
}

Ref until(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  Arguments bound(until_signature);
  if (!bound.bind(args, nargs, kwnames)) return {};
  const auto seconds = interval_seconds(bound);
  if (!seconds) return {};
  // The operands are taken only after both bounds have been read as numbers, keeping the same
  // order of reported errors as always and eventually.
  const auto left = bound.instance<FormulaClass>(2, Access::read);
  if (!left) return {};
  const auto right = bound.instance<FormulaClass>(3, Access::read);
  if (!right) return {};
  const Interval interval = to_interval(*seconds);
  FormulaPtr left_copy = definition(*left).clone();
  FormulaPtr right_copy = definition(*right).clone();
  return new_formula(FormulaDefinition::make(FormulaDefinition::Until{
      std::move(left_copy), std::move(right_copy), interval.start, interval.end}));
}

// The text form of the tree between `before` and `after`.
Ref text_form(PyObject* self, std::string_view before, std::string_view after) {
  const auto formula = take<FormulaClass>(self, Access::read);
  if (!formula) return {};
  std::string text(before);
  definition(*formula).write_text(text);
  text += after;
  return new_text(text);
}

Ref str(PyObject* self) { return text_form(self, "", ""); }

Ref repr(PyObject* self) { return text_form(self, "Formula(", ")"); }

// Every builder is METH_STATIC and is called on the class. The "name(args)\n--\n\n" docstring form
// lets the interpreter derive each builder's text signature, and the all-null entry ends the
// table.
PyMethodDef methods[] = {
    fastcall_method<gt>("gt", "gt(signal, value)\n--\n\n", METH_STATIC),
    fastcall_method<lt>("lt", "lt(signal, value)\n--\n\n", METH_STATIC),
    noargs_method<true_>("true_", "true_()\n--\n\n", METH_STATIC),
    noargs_method<false_>("false_", "false_()\n--\n\n", METH_STATIC),
    fastcall_method<gt_var>("gt_var", "gt_var(signal, variable)\n--\n\n", METH_STATIC),
    fastcall_method<lt_var>("lt_var", "lt_var(signal, variable)\n--\n\n", METH_STATIC),
    fastcall_method<and_>("and_", "and_(left, right)\n--\n\n", METH_STATIC),
    fastcall_method<or_>("or_", "or_(left, right)\n--\n\n", METH_STATIC),
    fastcall_method<not_>("not_", "not_(child)\n--\n\n", METH_STATIC),
    fastcall_method<implies>("implies", "implies(left, right)\n--\n\n", METH_STATIC),
    fastcall_method<always>("always", "always(start, end, child)\n--\n\n", METH_STATIC),
    fastcall_method<eventually>("eventually", "eventually(start, end, child)\n--\n\n", METH_STATIC),
    fastcall_method<until>("until", "until(start, end, left, right)\n--\n\n", METH_STATIC),
    {nullptr, nullptr, 0, nullptr},
};

// No constructor or vectorcall is installed; dealloc<FormulaClass> destroys the FormulaPtr before
// the memory is freed.
PyType_Slot slots[] = {
    {Py_tp_methods, methods},
    {Py_tp_str, reinterpret_cast<void*>(&unary_entry<str>)},
    {Py_tp_repr, reinterpret_cast<void*>(&unary_entry<repr>)},
    {Py_tp_dealloc, reinterpret_cast<void*>(&dealloc<FormulaClass>)},
    {0, nullptr},
};

// The dotted name sets the type's module to tavrin_python.tavrin_python and its name to Formula.
// An object's size is that of Instance<FormulaClass>, and there are no variable-size items.
PyType_Spec spec = {
    "tavrin_python.tavrin_python.Formula",
    sizeof(Instance<FormulaClass>),
    0,
    Py_TPFLAGS_DEFAULT | Py_TPFLAGS_IMMUTABLETYPE | Py_TPFLAGS_DISALLOW_INSTANTIATION,
    slots,
};

}  // namespace

// The result is cached after the first success; when create_type returns null, `created` stays
// null and the next call tries again.
PyTypeObject* FormulaClass::type() {
  static PyTypeObject* created = nullptr;
  if (created == nullptr) created = create_type(spec);
  return created;
}

// create reserves the memory before filling it. On failure, the result is empty with an exception
// set, and the tree is destroyed along with the parameter.
Ref new_formula(FormulaPtr definition) { return create<FormulaClass>(std::move(definition)); }

// A module-level function rather than a static method, so there is no METH_STATIC; add_function
// registers it under its own name.
PyMethodDef parse_formula_method =
    fastcall_method<parse_formula>("parse_formula", "parse_formula(formula_str)\n--\n\n");

}  // namespace tavrin_python
