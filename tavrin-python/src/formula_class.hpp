#pragma once

#include "boundary.hpp"
#include "formula_definition.hpp"

namespace tavrin_python {

// `Formula`: an immutable formula tree. Not instantiable from Python; made by parse_formula
// and the static builders.
struct FormulaClass {
  using Contents = tavrin::FormulaPtr;
  static constexpr const char* name = "Formula";
  static constexpr const char* unsendable = nullptr;
  static PyTypeObject* type();
};

// A new Formula owning `definition`.
Ref new_formula(tavrin::FormulaPtr definition);

// The module function parse_formula(formula_str).
extern PyMethodDef parse_formula_method;

}  // namespace tavrin_python
