#pragma once

#include <string_view>

namespace tavrin {

// What the monitor computes, and so which value kind and evaluation form its operators use.
enum class Semantics {
  RobustnessInterval,
  DelayedQuantitative,
  DelayedQualitative,
  EagerQualitative,
};

// How the formula is evaluated: a fresh evaluation over a history of the input, or a tree of
// stateful operators.
enum class Algorithm { Naive, Incremental };

// How a comparison sees its signal between two samples.
enum class SignalInterpolation { ZeroOrderHold, Linear };

// Each option's text form is its name.
std::string_view text_of(Semantics semantics) noexcept;
std::string_view text_of(Algorithm algorithm) noexcept;
std::string_view text_of(SignalInterpolation interpolation) noexcept;

}  // namespace tavrin
