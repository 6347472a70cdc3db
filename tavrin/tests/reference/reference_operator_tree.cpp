/*
 * Builds the library's operator tree from a reference Formula by recursing over its kinds, one
 * node per subformula. Every node shares the value type Y and the EAGER and ROSI flags chosen for
 * the root. The macro at the end expands once for each of double, bool and RobustnessInterval.
 */
#include <memory>

#include "operators/atomic_operators.hpp"
#include "operators/binary_operators.hpp"
#include "operators/not_operator.hpp"
#include "operators/unary_temporal_operators.hpp"
#include "operators/until_operator.hpp"
#include "reference_semantics.hpp"

namespace tavrin::reference {

namespace {

template <class Y, bool EAGER, bool ROSI>
OperatorPtr<Y> build_node(const Formula& f) {
  using Kind = Formula::Kind;
  // Builds operand i with the same Y, EAGER and ROSI, so one choice of parameters holds for the
  // whole tree.
  const auto operand = [&](std::size_t i) { return build_node<Y, EAGER, ROSI>(f.operands[i]); };
  switch (f.kind) {
    // Comparisons intern the signal name and keep the formula's threshold; True and False become
    // atomic nodes over a fixed predicate.
    case Kind::Greater:
      return std::make_unique<Atomic<Y>>(
          Predicate{Predicate::GreaterThan{intern(f.signal), f.threshold}}, false);
    case Kind::Less:
      return std::make_unique<Atomic<Y>>(
          Predicate{Predicate::LessThan{intern(f.signal), f.threshold}}, false);
    case Kind::True:
      return std::make_unique<Atomic<Y>>(Predicate{Predicate::True{}}, false);
    case Kind::False:
      return std::make_unique<Atomic<Y>>(Predicate{Predicate::False{}}, false);
    case Kind::Not:
      return std::make_unique<Not<Y>>(operand(0));
    case Kind::And:
      return std::make_unique<And<Y, EAGER, ROSI>>(operand(0), operand(1));
    case Kind::Or:
      return std::make_unique<Or<Y, EAGER, ROSI>>(operand(0), operand(1));
    case Kind::Eventually:
      return std::make_unique<Eventually<Y, EAGER, ROSI>>(f.interval, operand(0));
    case Kind::Globally:
      return std::make_unique<Globally<Y, EAGER, ROSI>>(f.interval, operand(0));
    case Kind::Until:
      return std::make_unique<Until<Y, EAGER, ROSI>>(f.interval, operand(0), operand(1));
  }
  return nullptr;
}

}  // namespace

template <class Y, bool EAGER, bool ROSI>
OperatorPtr<Y> build_operator_tree(const Formula& f) {
  OperatorPtr<Y> root = build_node<Y, EAGER, ROSI>(f);
  // Called on the root only after every node exists; its result is not kept.
  root->get_signal_identifiers();
  return root;
}

TAVRIN_REFERENCE_TREES(, double)
TAVRIN_REFERENCE_TREES(, bool)
TAVRIN_REFERENCE_TREES(, RobustnessInterval)

}  // namespace tavrin::reference
