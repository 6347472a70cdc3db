#pragma once

#include "formula_definition.hpp"
#include "monitor_options.hpp"
#include "operator_interface.hpp"
#include "robustness.hpp"
#include "variables.hpp"

namespace tavrin {

// The incremental operator tree of a formula, its binary and temporal operators in the
// evaluation form of the semantics and an implication as the disjunction of its negated left
// side and its right side. The routing sets are still empty: the caller fills them by asking
// the root for its signals. The recursion follows the formula's depth, which the monitor
// builder bounds.
template <class Y>
OperatorPtr<Y> build_incremental_operator(FormulaPtr formula, Semantics semantics,
                                          const Variables& variables,
                                          SignalInterpolation interpolation);

extern template OperatorPtr<double> build_incremental_operator(FormulaPtr, Semantics,
                                                               const Variables&,
                                                               SignalInterpolation);
extern template OperatorPtr<bool> build_incremental_operator(FormulaPtr, Semantics,
                                                             const Variables&, SignalInterpolation);
extern template OperatorPtr<RobustnessInterval> build_incremental_operator(FormulaPtr, Semantics,
                                                                           const Variables&,
                                                                           SignalInterpolation);

}  // namespace tavrin
