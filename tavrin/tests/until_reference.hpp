#pragma once

#include <cstddef>
#include <optional>
#include <vector>

#include "robustness.hpp"

namespace tavrin::until_reference {

// A signal on a grid of whole seconds: the value in force at each tick (held from its sample
// to the next), absent where it has no value yet or where it is not known.
template <class Y>
using Signal = std::vector<std::optional<Y>>;

// The meaning of left U[a, b] right at tick tau, straight from its definition: the `or` over
// t' in [tau + a, tau + b] of the `and` of right(t') and the `and` of left over [tau, t'].
// Both signals change only at ticks, so looking at every tick of the window sees every moment
// that matters. Absent where an operand is not known over the window, or left has no value at
// tau; a moment without a right value counts as undetermined.
template <class Y>
std::optional<Y> until_at(const Signal<Y>& left, const Signal<Y>& right, std::size_t tau,
                          std::size_t a, std::size_t b) {
  using S = RobustnessSemantics<Y>;
  if (a > b || tau + b >= left.size() || tau + b >= right.size() || !left[tau]) {
    return std::nullopt;
  }
  Y left_so_far = *left[tau];
  std::optional<Y> best;
  for (std::size_t t = tau; t <= tau + b; ++t) {
    if (!left[t]) return std::nullopt;
    left_so_far = S::and_(left_so_far, *left[t]);
    if (t < tau + a) continue;
    const Y right_value = right[t] ? *right[t] : S::undetermined();
    const Y candidate = S::and_(left_so_far, right_value);
    best = best ? S::or_(*best, candidate) : candidate;
  }
  return best;
}

// The signal of left U[a, b] right at every tick.
template <class Y>
Signal<Y> until_signal(const Signal<Y>& left, const Signal<Y>& right, std::size_t a,
                       std::size_t b) {
  Signal<Y> out(left.size());
  for (std::size_t tau = 0; tau < out.size(); ++tau) out[tau] = until_at(left, right, tau, a, b);
  return out;
}

}  // namespace tavrin::until_reference
