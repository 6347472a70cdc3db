/*
 * Turns a formula definition into the incremental operator tree through a recursive visit over its
 * nodes. The semantics selects the compile-time flags EAGER and ROSI once. A TreeBuilder of that
 * form then builds every binary and temporal node with the same flags. The builder holds the
 * caller's variables by reference, along with whether signals interpolate linearly: comparisons
 * receive that setting, while constants never interpolate. Explicit instantiations provide the
 * tree for double, bool and RobustnessInterval values.
 */
#include "operator_tree.hpp"

#include <memory>
#include <utility>

#include "operators/atomic_operators.hpp"
#include "operators/binary_operators.hpp"
#include "operators/not_operator.hpp"
#include "operators/unary_temporal_operators.hpp"
#include "operators/until_operator.hpp"
#include "overloaded.hpp"

namespace tavrin {

namespace {

// Builds the operators of one value kind and one evaluation form, operands before their node
// and left before right.
template <class Y, bool EAGER, bool ROSI>
class TreeBuilder {
 public:
  // Any interpolation other than Linear leaves interpolation off in every comparison that this
  // builder makes.
  TreeBuilder(const Variables& variables, SignalInterpolation interpolation)
      : variables_(variables), interpolate_(interpolation == SignalInterpolation::Linear) {}

  OperatorPtr<Y> build(const FormulaDefinition& formula) const {
    using F = FormulaDefinition;
    return std::visit(
        Overloaded{
            [&](const F::GreaterThan& n) {
              return comparison(Predicate::GreaterThan{n.signal, n.threshold});
            },
            [&](const F::LessThan& n) {
              return comparison(Predicate::LessThan{n.signal, n.threshold});
            },
            [&](const F::GreaterThanVar& n) {
              // Only the two comparisons against a variable receive the builder's Variables;
              // threshold comparisons carry their constant directly.
              return comparison(Predicate::GreaterThanVar{n.signal, n.variable, variables_});
            },
            [&](const F::LessThanVar& n) {
              return comparison(Predicate::LessThanVar{n.signal, n.variable, variables_});
            },
            [&](const F::True&) { return constant(Predicate::True{}); },
            [&](const F::False&) { return constant(Predicate::False{}); },
            [&](const F::Not& n) -> OperatorPtr<Y> {
              return std::make_unique<Not<Y>>(build(*n.child));
            },
            [&](const F::And& n) -> OperatorPtr<Y> {
              // The left operand is built in its own statement because the order in which function
              // arguments are evaluated is unspecified, and this keeps left before right.
              OperatorPtr<Y> left = build(*n.left);
              return std::make_unique<And<Y, EAGER, ROSI>>(std::move(left), build(*n.right));
            },
            [&](const F::Or& n) -> OperatorPtr<Y> {
              OperatorPtr<Y> left = build(*n.left);
              return std::make_unique<Or<Y, EAGER, ROSI>>(std::move(left), build(*n.right));
            },
            // The negation is made before the right side is built.
            [&](const F::Implies& n) -> OperatorPtr<Y> {
              OperatorPtr<Y> left = std::make_unique<Not<Y>>(build(*n.left));
              return std::make_unique<Or<Y, EAGER, ROSI>>(std::move(left), build(*n.right));
            },
            [&](const F::Eventually& n) -> OperatorPtr<Y> {
              return std::make_unique<Eventually<Y, EAGER, ROSI>>(TimeInterval{n.start, n.end},
                                                                  build(*n.child));
            },
            [&](const F::Globally& n) -> OperatorPtr<Y> {
              return std::make_unique<Globally<Y, EAGER, ROSI>>(TimeInterval{n.start, n.end},
                                                                build(*n.child));
            },
            [&](const F::Until& n) -> OperatorPtr<Y> {
              // Same ordering as for And: the left side is built first because constructor
              // arguments have no fixed evaluation order.
              OperatorPtr<Y> left = build(*n.left);
              return std::make_unique<Until<Y, EAGER, ROSI>>(TimeInterval{n.start, n.end},
                                                             std::move(left), build(*n.right));
            },
        },
        formula.node);
  }

 private:
  OperatorPtr<Y> comparison(Predicate::Kind kind) const {
    return std::make_unique<Atomic<Y>>(Predicate{std::move(kind)}, interpolate_);
  }
  // Constants have no samples to interpolate between.
  static OperatorPtr<Y> constant(Predicate::Kind kind) {
    return std::make_unique<Atomic<Y>>(Predicate{std::move(kind)}, false);
  }

  // This is a reference, so the Variables passed to build_in_form must outlive the builder. That
  // holds because the builder is a temporary used within one full expression.
  const Variables& variables_;
  bool interpolate_;
};

template <class Y, bool EAGER, bool ROSI>
OperatorPtr<Y> build_in_form(const FormulaDefinition& formula, const Variables& variables,
                             SignalInterpolation interpolation) {
  return TreeBuilder<Y, EAGER, ROSI>(variables, interpolation).build(formula);
}

}  // namespace

template <class Y>
OperatorPtr<Y> build_incremental_operator(FormulaPtr formula, Semantics semantics,
                                          const Variables& variables,
                                          SignalInterpolation interpolation) {
  // RobustnessInterval selects the RoSI form and EagerQualitative the eager form. For example,
  // DelayedQualitative breaks out of the switch and reaches the delayed form <Y, false, false>
  // below.
  switch (semantics) {
    case Semantics::RobustnessInterval:
      return build_in_form<Y, false, true>(*formula, variables, interpolation);
    case Semantics::EagerQualitative:
      return build_in_form<Y, true, false>(*formula, variables, interpolation);
    case Semantics::DelayedQuantitative:
    case Semantics::DelayedQualitative:
      break;
  }
  // Also reached for a semantics value outside the listed cases, so the function returns a tree
  // for every value of the enumeration.
  return build_in_form<Y, false, false>(*formula, variables, interpolation);
}

// These match the extern declarations in the header, so other translation units link against this
// single instantiation per value type.
template OperatorPtr<double> build_incremental_operator(FormulaPtr, Semantics, const Variables&,
                                                        SignalInterpolation);
template OperatorPtr<bool> build_incremental_operator(FormulaPtr, Semantics, const Variables&,
                                                      SignalInterpolation);
template OperatorPtr<RobustnessInterval> build_incremental_operator(FormulaPtr, Semantics,
                                                                    const Variables&,
                                                                    SignalInterpolation);

}  // namespace tavrin
