#include "monitor_builder.hpp"

#include <cstddef>
#include <memory>
#include <vector>

#include "monitor.hpp"
#include "naive_operators.hpp"
#include "operator_tree.hpp"

namespace tavrin {

namespace {

std::unexpected<std::string> refuse(std::string message) {
  return std::unexpected(std::move(message));
}

// The number of operators on the longest path from the root down to a leaf, so a comparison
// has none, as the parser counts nesting; counted without recursion since composition builds
// trees of any depth.
std::size_t levels_of(const FormulaDefinition& formula) {
  std::size_t deepest = 0;
  std::vector<std::pair<const FormulaDefinition*, std::size_t>> pending{{&formula, 0}};
  while (!pending.empty()) {
    const auto [tree, level] = pending.back();
    pending.pop_back();
    deepest = std::max(deepest, level);
    std::visit(
        [&](const auto& n) {
          if constexpr (requires { n.left; }) {
            pending.emplace_back(n.left.get(), level + 1);
            pending.emplace_back(n.right.get(), level + 1);
          } else if constexpr (requires { n.child; }) {
            pending.emplace_back(n.child.get(), level + 1);
          }
        },
        tree->node);
  }
  return deepest;
}

// The operator trees and the naive tree recurse once per level in every walk, so a deeper
// formula is refused rather than risking the stack.
std::string too_deep_message() {
  return "Formula nested deeper than " + std::to_string(MAX_FORMULA_DEPTH) +
         " levels cannot be monitored";
}

}  // namespace

template <class Y>
StlMonitorBuilder<Y> StlMonitorBuilder<Y>::formula(FormulaPtr formula) && {
  formula_ = std::move(formula);
  return std::move(*this);
}

template <class Y>
StlMonitorBuilder<Y> StlMonitorBuilder<Y>::semantics(Semantics semantics) && {
  semantics_ = semantics;
  return std::move(*this);
}

template <class Y>
StlMonitorBuilder<Y> StlMonitorBuilder<Y>::algorithm(Algorithm algorithm) && {
  algorithm_ = algorithm;
  return std::move(*this);
}

template <class Y>
StlMonitorBuilder<Y> StlMonitorBuilder<Y>::signal_interpolation(
    SignalInterpolation interpolation) && {
  signal_interpolation_ = interpolation;
  return std::move(*this);
}

template <class Y>
StlMonitorBuilder<Y> StlMonitorBuilder<Y>::variables(Variables variables) && {
  variables_ = std::move(variables);
  return std::move(*this);
}

template <class Y>
StlMonitorBuilder<Y> StlMonitorBuilder<Y>::initialize_signals(
    std::span<const std::pair<Name, double>> values) && {
  for (const auto& [signal, value] : values) initial_values_.insert_or_assign(signal, value);
  return std::move(*this);
}

template <class Y>
StlMonitorBuilder<Y> StlMonitorBuilder<Y>::initialize_signal(Name signal, double value) && {
  initial_values_.insert_or_assign(signal, value);
  return std::move(*this);
}

template <class Y>
StlMonitorBuilder<Y> StlMonitorBuilder<Y>::initialize_signals_to_zero() && {
  zero_fill_ = true;
  return std::move(*this);
}

template <class Y>
std::expected<StlMonitor<Y>, std::string> StlMonitorBuilder<Y>::build() && {
  if (!formula_) return refuse("Formula definition is required");
  const bool naive = algorithm_ == Algorithm::Naive;
  if (signal_interpolation_ == SignalInterpolation::Linear) {
    switch (semantics_) {
      case Semantics::DelayedQualitative:
      case Semantics::EagerQualitative:
        if (naive) {
          return refuse("Linear signal interpolation is not supported by the Naive algorithm.");
        }
        break;
      case Semantics::RobustnessInterval:
        return refuse(
            "Linear signal interpolation is not supported for RobustnessInterval. Use a "
            "qualitative semantics for linear interpolation or ZeroOrderHold otherwise");
      case Semantics::DelayedQuantitative:
        return refuse(
            "Linear signal interpolation is not supported for DelayedQuantitative. Use a "
            "qualitative semantics for linear interpolation or ZeroOrderHold otherwise.");
    }
  } else if (naive && (semantics_ == Semantics::RobustnessInterval ||
                       semantics_ == Semantics::EagerQualitative)) {
    return refuse("Naive algorithm does not support RoSI/Eager evaluation");
  }
  if (levels_of(*formula_) > MAX_FORMULA_DEPTH) return refuse(too_deep_message());

  const NameSet signals = formula_->get_signal_identifiers();
  OperatorPtr<Y> root;
  if (naive) {
    root = std::make_unique<StlFormula<Y>>(build_naive_formula(std::move(formula_)));
    // A temporal depth that overflows ends the build here, as it does for the operator tree,
    // rather than every later call of a monitor that could never answer.
    root->get_max_lookahead();
  } else {
    root = build_incremental_operator<Y>(std::move(formula_), semantics_, variables_,
                                         signal_interpolation_);
    // Asking once fills the routing sets of the binary operators and of Until.
    root->get_signal_identifiers();
  }

  Synchronizer synchronizer(signal_interpolation_);
  if (signals.size() >= 2) {
    InitialValues values = initial_values_;
    if (zero_fill_) {
      for (const Name signal : signals) values.try_emplace(signal, 0.0);
    }
    for (const Name signal : signals) {
      if (!values.contains(signal)) {
        return refuse(
            "Every signal of a formula over more than one signal must be given an initial "
            "value: use initialize_signal, initialize_signals, or initialize_signals_to_zero.");
      }
    }
    synchronizer.set_initial_values(values);
  }
  return StlMonitor<Y>(std::move(synchronizer), std::move(root), std::move(variables_),
                       naive ? Algorithm::Naive : Algorithm::Incremental, semantics_);
}

template class StlMonitorBuilder<double>;
template class StlMonitorBuilder<bool>;
template class StlMonitorBuilder<RobustnessInterval>;

}  // namespace tavrin
