#pragma once

// A child's value held from an earlier step and read at a later time, as F, G and Until read
// their operands between steps: the value stands there only as far as the child has been
// handed the input its reach needs from that time.

#include "robustness.hpp"

namespace tavrin {

// v with each bound opened that the child's input may still move: the lower bound needs the
// input the reach's start points to, the upper bound that its end points to.
template <class Y>
Y widen_by_reach(Y v, bool low_known, bool high_known) {
  using Kind = RobustnessSemantics<Y>;
  if (low_known && high_known) return v;
  if (low_known) return Kind::or_(v, Kind::undetermined());
  if (high_known) return Kind::and_(v, Kind::undetermined());
  return Kind::undetermined();
}

}  // namespace tavrin
