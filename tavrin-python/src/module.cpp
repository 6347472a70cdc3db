/*
 * Builds the tavrin_python extension module through multi-phase initialisation. PyInit returns the
 * definition, and the interpreter then runs exec_module, which fills the module through populate.
 * populate adds the version, the docstring, parse_formula and the four classes in that order. Each
 * addition goes through add, which also records the name in __all__, and the first failure stops
 * the chain. A C++ exception or a null result reaches the interpreter as -1 with a Python
 * exception set, through translate_failures.
 */
#include "boundary.hpp"
#include "formula_class.hpp"
#include "monitor_class.hpp"
#include "monitor_output_class.hpp"
#include "variables_class.hpp"

namespace tavrin_python {

namespace {

// Installed through add, so "__doc__" and "__version__" are also listed in __all__.
constexpr char MODULE_DOC[] =
    "Online Signal Temporal Logic (STL) monitoring library.\n"
    "\n"
    "This library provides efficient online monitoring of STL formulas with multiple semantics:\n"
    "- DelayedQualitative/EagerQualitative: true/false evaluation\n"
    "- DelayedQuantitative: robustness as a single float value\n"
    "- Rosi: robustness as an interval (min, max)\n"
    "\n"
    "Example using parse_formula (recommended):\n"
    "-----------------------------------------\n"
    ">>> import tavrin_python\n"
    ">>> # The formula text uses the same syntax as the library's own formula notation\n"
    ">>> phi = tavrin_python.parse_formula('G[0, 5](x > 0.5)')\n"
    ">>> # Create monitor with DelayedQuantitative semantics\n"
    ">>> monitor = tavrin_python.Monitor(phi, semantics='DelayedQuantitative')\n"
    ">>> # Feed data\n"
    ">>> output = monitor.update('x', 1.0, 0.0)\n"
    ">>> # Printing the output shows its text form\n"
    ">>> print(output)\n"
    ">>> # Access structured data\n"
    ">>> print(output.to_dict())\n"
    "\n"
    "Example using Formula builder methods:\n"
    "--------------------------------------\n"
    ">>> import tavrin_python\n"
    ">>> # Create formula: Always[0,5](x > 0.5)\n"
    ">>> phi = tavrin_python.Formula.always(0, 5, tavrin_python.Formula.gt('x', 0.5))\n"
    ">>> # Create monitor with DelayedQuantitative semantics\n"
    ">>> monitor = tavrin_python.Monitor(phi, semantics='DelayedQuantitative')\n"
    ">>> # Feed data\n"
    ">>> output = monitor.update('x', 1.0, 0.0)\n"
    ">>> # __str__ gives the text form and __repr__ the debug form\n"
    ">>> print(str(output))  # Display format\n"
    ">>> print(repr(output)) # Debug format\n";

// Appends `name` to the module's __all__, creating the list on the first addition, then
// sets the attribute to `value`; false with an exception set on failure.
bool add(PyObject* module, const char* name, Ref value) {
  // An empty value means its creation failed with an exception set; checking it here lets populate
  // chain calls such as add(module, "Formula", borrow_type(nullptr)) without testing each one
  // first.
  if (!value) return false;
  PyObject* attributes = PyModule_GetDict(module);
  // `all` is a borrowed reference. After `created` is dropped at the end of the block, the
  // module's dictionary still holds the list, so the pointer stays valid.
  PyObject* all = PyDict_GetItemString(attributes, "__all__");
  if (all == nullptr) {
    Ref created = Ref::steal(PyList_New(0));
    if (!created || PyDict_SetItemString(attributes, "__all__", created.get()) < 0) return false;
    all = created.get();
  }
  // The same str object serves as the entry in __all__ and as the attribute name.
  Ref key = Ref::steal(PyUnicode_FromString(name));
  if (!key || PyList_Append(all, key.get()) < 0) return false;
  // SetAttr takes its own reference, and `value` drops the caller's reference when add returns.
  return PyObject_SetAttr(module, key.get(), value.get()) == 0;
}

// The type objects live until the process ends; borrowing gives add a reference of its own to hand
// to the module, so the type's count stays balanced.
Ref borrow_type(PyTypeObject* type) { return Ref::borrow(reinterpret_cast<PyObject*>(type)); }

// Adds the function under the name it reports itself.
bool add_function(PyObject* module, PyMethodDef& definition) {
  // The module's name becomes the function's __module__.
  Ref module_name = Ref::steal(PyModule_GetNameObject(module));
  if (!module_name) return false;
  Ref function = Ref::steal(PyCFunction_NewEx(&definition, module, module_name.get()));
  if (!function) return false;
  Ref name = Ref::steal(PyObject_GetAttrString(function.get(), "__name__"));
  if (!name) return false;
  // The name comes from the function's __name__, which is the definition's ml_name, e.g.
  // "parse_formula".
  const char* text = PyUnicode_AsUTF8(name.get());
  return text != nullptr && add(module, text, std::move(function));
}

Ref populate(PyObject* module) {
  // && stops at the first failure: if FormulaClass::type() fails, the Variables, MonitorOutput and
  // Monitor types are never created.
  const bool done = add(module, "__version__", new_text("0.2.1")) &&
                    add(module, "__doc__", new_text(MODULE_DOC)) &&
                    add_function(module, parse_formula_method) &&
                    add(module, "Formula", borrow_type(FormulaClass::type())) &&
                    add(module, "Variables", borrow_type(VariablesClass::type())) &&
                    add(module, "MonitorOutput", borrow_type(MonitorOutputClass::type())) &&
                    add(module, "Monitor", borrow_type(MonitorClass::type()));
  // None serves only as a non-null result signalling success.
  return done ? Ref::borrow(Py_None) : Ref();
}

int exec_module(PyObject* module) noexcept {
  // `done` owns the returned None and drops it; a null result means an exception is already set,
  // as the exec slot requires for -1.
  Ref done = Ref::steal(translate_failures([&] { return populate(module); }));
  return done ? 0 : -1;
}

PyModuleDef_Slot module_slots[] = {
    {Py_mod_exec, reinterpret_cast<void*>(&exec_module)},
    {0, nullptr},
};

// m_size 0: the module keeps no per-module state, and its only work is the exec slot.
PyModuleDef module_definition = {
    PyModuleDef_HEAD_INIT, "tavrin_python", nullptr, 0,       nullptr,
    module_slots,          nullptr,         nullptr, nullptr,
};

}  // namespace

}  // namespace tavrin_python

// Returns the definition rather than a module, which makes the interpreter run the exec slot.
PyMODINIT_FUNC PyInit_tavrin_python() {
  return PyModuleDef_Init(&tavrin_python::module_definition);
}
