#pragma once

#include <algorithm>
#include <cstddef>
#include <optional>
#include <vector>

#include "robustness.hpp"

namespace tavrin::until_reference {

// A signal on a grid of whole seconds: the value in force at each tick (held from its sample
// to the next), absent where it has no value; it ends where it is no longer known.
template <class Y>
using Signal = std::vector<std::optional<Y>>;

// The meaning of left U[a, b] right at tick tau, straight from its definition: the `or` over
// t' in [tau + a, tau + b] of the `and` of right(t') and the `and` of left over [tau, t'].
// Both signals change only at ticks, so looking at every tick of the window sees every moment
// that matters. Absent where an operand is not known over the window, or left has no value at
// tau. A moment at which right has no value is not one at which it holds.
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
    const Y candidate = right[t] ? S::and_(left_so_far, *right[t]) : S::eventually_identity();
    best = best ? S::or_(*best, candidate) : candidate;
  }
  return best;
}

// The signal of left U[a, b] right at every tick whose window both operands cover; the ticks
// after those are not known and so are not in it.
template <class Y>
Signal<Y> until_signal(const Signal<Y>& left, const Signal<Y>& right, std::size_t a,
                       std::size_t b) {
  const std::size_t covered = std::min(left.size(), right.size());
  Signal<Y> out(covered > b ? covered - b : 0);
  for (std::size_t tau = 0; tau < out.size(); ++tau) out[tau] = until_at(left, right, tau, a, b);
  return out;
}

}  // namespace tavrin::until_reference
