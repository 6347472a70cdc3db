#pragma once

#include <cstddef>

#include "boundary.hpp"
#include "internal_failure.hpp"

namespace tavrin_python {

// Calls `visit(key, value)` for each entry of `dict` (a dict or subclass) in its order, until
// it returns false (with a Python exception set); returns whether every visit succeeded.
// Python code run by a visit may change the dictionary: each entry is held while it is
// visited, and a change fails the call as Python's own dictionary iteration would.
template <class Visit>
bool for_each_entry(PyObject* dict, Visit&& visit) {
  const Py_ssize_t size = PyDict_GET_SIZE(dict);
  Py_ssize_t position = 0;
  Py_ssize_t seen = 0;
  PyObject* key = nullptr;
  PyObject* value = nullptr;
  while (true) {
    if (PyDict_GET_SIZE(dict) != size) tavrin::fail("dictionary changed size during iteration");
    if (!PyDict_Next(dict, &position, &key, &value)) return true;
    if (seen++ == size) tavrin::fail("dictionary keys changed during iteration");
    const Ref held_key = Ref::borrow(key);
    const Ref held_value = Ref::borrow(value);
    if (!visit(held_key.get(), held_value.get())) return false;
  }
}

}  // namespace tavrin_python
