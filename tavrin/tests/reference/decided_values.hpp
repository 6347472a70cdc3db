#pragma once

// The values that a prefix of the input decides, evaluated by brute force from the definitions
// in three values: a subformula at a moment has no value, has a value that later samples can
// still change, or has the value that they cannot.

#include <optional>
#include <span>
#include <type_traits>

#include "duration.hpp"
#include "reference_semantics.hpp"
#include "robustness.hpp"

namespace tavrin::reference {

// The value of f at t that the samples of `input` decide whatever later samples bring; absent
// where f has no value at t or later samples can still change it. A signal has no value before
// its first sample, is known from it through its newest, and is open after its newest and
// while it has no sample at all. A connective with an open operand is decided only where the
// other operand has the deciding value (false or -inf for And, true or +inf for Or); F and G
// read their windows, and Until its or of ands, as the same connectives over the moments at
// which their operands' values may change.
std::optional<double> decided_robustness(const Formula& f, std::span<const Sample> input,
                                         Duration t);
std::optional<bool> decided_verdict(const Formula& f, std::span<const Sample> input, Duration t);

template <class Y>
std::optional<Y> decided_at(const Formula& f, std::span<const Sample> input, Duration t) {
  if constexpr (std::is_same_v<Y, bool>) {
    return decided_verdict(f, input, t);
  } else if constexpr (std::is_same_v<Y, double>) {
    return decided_robustness(f, input, t);
  } else {
    const std::optional<double> r = decided_robustness(f, input, t);
    if (!r) return std::nullopt;
    return RobustnessInterval{*r, *r};
  }
}

}  // namespace tavrin::reference
