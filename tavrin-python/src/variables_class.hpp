#pragma once

#include "boundary.hpp"
#include "variables.hpp"

namespace tavrin_python {

// `Variables`: a view on a shared variable table, bound to the thread that created it.
struct VariablesClass {
  using Contents = tavrin::Variables;
  static constexpr const char* name = "Variables";
  static constexpr const char* unsendable = "tavrin_python::PyVariables";
  static PyTypeObject* type();
};

// A new Variables object holding a further share of `table`.
Ref new_variables(tavrin::Variables table);

}  // namespace tavrin_python
