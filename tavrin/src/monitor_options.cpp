/*
 * Gives each monitor option's text form, the enumerator's own name, which the monitor's
 * configuration text prints after its label.
 */
#include "monitor_options.hpp"

namespace tavrin {

std::string_view text_of(Semantics semantics) noexcept {
  switch (semantics) {
    case Semantics::RobustnessInterval:
      return "RobustnessInterval";
    case Semantics::DelayedQuantitative:
      return "DelayedQuantitative";
    case Semantics::DelayedQualitative:
      return "DelayedQualitative";
    case Semantics::EagerQualitative:
      return "EagerQualitative";
  }
  // A value outside the listed enumerators falls through the switch and gets an empty view rather
  // than a name.
  return {};
}

std::string_view text_of(Algorithm algorithm) noexcept {
  switch (algorithm) {
    case Algorithm::Naive:
      return "Naive";
    case Algorithm::Incremental:
      return "Incremental";
  }
  // As above, an unlisted algorithm value yields an empty view.
  return {};
}

std::string_view text_of(SignalInterpolation interpolation) noexcept {
  switch (interpolation) {
    case SignalInterpolation::ZeroOrderHold:
      return "ZeroOrderHold";
    case SignalInterpolation::Linear:
      return "Linear";
  }
  return {};
}

}  // namespace tavrin
