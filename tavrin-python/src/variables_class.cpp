/*
 * Binds the shared variable table to Python as the `Variables` type. Each method binds its
 * arguments against a `Signature`, takes the instance for reading, converts the name and any
 * value, and then calls the table. The table's answer becomes a Python object: None, a float, a
 * bool, a list or a str. `get`, `contains` and `remove` share `by_name` and differ only in the
 * lambda passed as its template argument. Every failure path returns an empty `Ref` at once, so
 * the table is never touched after an argument fails to convert.
 */
#include "variables_class.hpp"

#include <optional>
#include <string>

#include "text_forms.hpp"

namespace tavrin_python {

namespace {

// Every call takes the object for reading: the table changes through the shared handle.

Ref none() { return Ref::borrow(Py_None); }

Ref float_or_none(std::optional<double> value) {
  // An absent value becomes None. After set("limit", 2.5), get("limit") gives 2.5, while get of an
  // unknown name gives None.
  return value ? Ref::steal(PyFloat_FromDouble(*value)) : none();
}

Signature<0> new_signature{"Variables.__new__()", {}};
Signature<2> set_signature{"Variables.set()", {"name", "value"}};
Signature<1> get_signature{"Variables.get()", {"name"}};
Signature<1> contains_signature{"Variables.contains()", {"name"}};
Signature<1> remove_signature{"Variables.remove()", {"name"}};

// The signature has no parameters, so any positional or keyword argument fails binding. A
// successful call always starts from an empty table.
Ref construct(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  Arguments bound(new_signature);
  if (!bound.bind(args, nargs, kwnames)) return {};
  return new_variables(tavrin::Variables());
}

Ref set(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  Arguments bound(set_signature);
  if (!bound.bind(args, nargs, kwnames)) return {};
  // Arguments are bound before the object is taken, and the name is converted before the value. A
  // bad call therefore fails without reaching the table.
  const auto table = take<VariablesClass>(self, Access::read);
  if (!table) return {};
  const auto name = bound.text(0);
  if (!name) return {};
  const auto value = bound.number(1);
  if (!value) return {};
  table->contents().set(*name, *value);
  return none();
}

// get(name), remove(name), contains(name): one name in, the table's answer out.
template <auto operation>
Ref by_name(Signature<1>& signature, PyObject* self, PyObject* const* args, Py_ssize_t nargs,
            PyObject* kwnames) {
  // `operation` is a lambda fixed at compile time, so each of get, contains and remove gets its
  // own instance of this function and makes no indirect call.
  Arguments<1> bound(signature);
  if (!bound.bind(args, nargs, kwnames)) return {};
  const auto table = take<VariablesClass>(self, Access::read);
  if (!table) return {};
  const auto name = bound.text(0);
  if (!name) return {};
  return operation(table->contents(), *name);
}

Ref get(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  return by_name<[](tavrin::Variables& table, std::string_view name) {
    return float_or_none(table.get(name));
  }>(get_signature, self, args, nargs, kwnames);
}

Ref contains(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  return by_name<[](tavrin::Variables& table, std::string_view name) {
    return Ref::borrow(table.contains(name) ? Py_True : Py_False);
  }>(contains_signature, self, args, nargs, kwnames);
}

Ref remove(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  return by_name<[](tavrin::Variables& table, std::string_view name) {
    return float_or_none(table.remove(name));
  }>(remove_signature, self, args, nargs, kwnames);
}

Ref names(PyObject* self) {
  const auto table = take<VariablesClass>(self, Access::read);
  if (!table) return {};
  const auto names = table->contents().names();
  // The list is created at full length, and each slot is then filled in order. `PyList_SET_ITEM`
  // takes over the reference, which is why `release()` hands it over instead of letting the `Ref`
  // drop it.
  Ref list = Ref::steal(PyList_New(static_cast<Py_ssize_t>(names.size())));
  if (!list) return {};
  for (std::size_t i = 0; i < names.size(); ++i) {
    Ref name = new_text(names[i].view());
    if (!name) return {};
    PyList_SET_ITEM(list.get(), static_cast<Py_ssize_t>(i), name.release());
  }
  return list;
}

Ref clear(PyObject* self) {
  const auto table = take<VariablesClass>(self, Access::read);
  if (!table) return {};
  table->contents().clear();
  return none();
}

// Variables({limit: 2.5, offset: -1})
Ref text_form(PyObject* self) {
  const auto table = take<VariablesClass>(self, Access::read);
  if (!table) return {};
  std::string text = "Variables({";
  bool first = true;
  // Entries come out in the table's iteration order. The `first` flag puts ", " only between
  // entries, so an empty table writes "Variables({})".
  for (const auto& [name, value] : table->contents().iter()) {
    if (!first) text += ", ";
    first = false;
    text += name.view();
    text += ": ";
    tavrin::write_plain_float(text, value);
  }
  text += "})";
  return new_text(text);
}

PyMethodDef methods[] = {
    fastcall_method<set>("set", "set($self, name, value)\n--\n\n"),
    fastcall_method<get>("get", "get($self, name)\n--\n\n"),
    fastcall_method<contains>("contains", "contains($self, name)\n--\n\n"),
    noargs_method<names>("names", "names($self)\n--\n\n"),
    fastcall_method<remove>("remove", "remove($self, name)\n--\n\n"),
    noargs_method<clear>("clear", "clear($self)\n--\n\n"),
    {nullptr, nullptr, 0, nullptr},
};

// `str()` and `repr()` both give the same text, from `text_form`.
PyType_Slot slots[] = {
    {Py_tp_doc, const_cast<char*>("Variables()\n--\n\n")},
    {Py_tp_new, reinterpret_cast<void*>(&new_through_vectorcall)},
    {Py_tp_methods, methods},
    {Py_tp_str, reinterpret_cast<void*>(&unary_entry<text_form>)},
    {Py_tp_repr, reinterpret_cast<void*>(&unary_entry<text_form>)},
    {Py_tp_dealloc, reinterpret_cast<void*>(&dealloc<VariablesClass>)},
    {0, nullptr},
};

PyType_Spec spec = {
    "tavrin_python.tavrin_python.Variables",
    sizeof(Instance<VariablesClass>),
    0,
    Py_TPFLAGS_DEFAULT | Py_TPFLAGS_IMMUTABLETYPE,
    slots,
};

}  // namespace

PyTypeObject* VariablesClass::type() {
  // The type is created on the first call and reused afterwards. If `create_type` returns null,
  // `created` stays null and the next call tries again.
  static PyTypeObject* created = nullptr;
  if (created == nullptr) created = create_type(spec, &constructor_entry<construct>);
  return created;
}

// The table is moved in, so the new object holds this share without adding another.
Ref new_variables(tavrin::Variables table) { return create<VariablesClass>(std::move(table)); }

}  // namespace tavrin_python
