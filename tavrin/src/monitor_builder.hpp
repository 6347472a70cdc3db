#pragma once

#include <expected>
#include <span>
#include <string>
#include <utility>

#include "formula_definition.hpp"
#include "interner.hpp"
#include "monitor_options.hpp"
#include "robustness.hpp"
#include "synchronizer.hpp"
#include "variables.hpp"

namespace tavrin {

template <class Y>
class StlMonitor;

// Collects a monitor's formula, configuration, variable table and initial signal values, and
// checks the combination once, when it builds. Y is the monitor's value kind; that it suits
// the semantics is the caller's choice. Each setter consumes the builder and returns it, so
// calls chain from `StlMonitor<Y>::builder()`.
template <class Y>
class StlMonitorBuilder {
 public:
  // Replaces any formula given before.
  StlMonitorBuilder formula(FormulaPtr formula) &&;
  StlMonitorBuilder semantics(Semantics semantics) &&;
  StlMonitorBuilder algorithm(Algorithm algorithm) &&;
  StlMonitorBuilder signal_interpolation(SignalInterpolation interpolation) &&;
  // The shared table that the monitor and its comparisons against variables read.
  StlMonitorBuilder variables(Variables variables) &&;
  // Sets the initial values in list order: the last value given for a name wins, also over
  // earlier calls.
  StlMonitorBuilder initialize_signals(std::span<const std::pair<Name, double>> values) &&;
  StlMonitorBuilder initialize_signal(Name signal, double value) &&;
  // Every signal of the formula without an initial value starts at 0.0.
  StlMonitorBuilder initialize_signals_to_zero() &&;

  // The monitor, or the fixed message of the first check that refuses the configuration.
  // Internal failures of the parts (a comparison against a variable under the naive
  // algorithm, an overflowing temporal depth) end the call instead.
  std::expected<StlMonitor<Y>, std::string> build() &&;

 private:
  friend class StlMonitor<Y>;
  StlMonitorBuilder() = default;

  InitialValues initial_values_;
  Variables variables_;
  FormulaPtr formula_;
  Semantics semantics_ = Semantics::DelayedQuantitative;
  Algorithm algorithm_ = Algorithm::Incremental;
  SignalInterpolation signal_interpolation_ = SignalInterpolation::ZeroOrderHold;
  bool zero_fill_ = false;
};

extern template class StlMonitorBuilder<double>;
extern template class StlMonitorBuilder<bool>;
extern template class StlMonitorBuilder<RobustnessInterval>;

}  // namespace tavrin
