#pragma once

#include "duration.hpp"

namespace tavrin {

// The bounds [start, end] of a temporal operator, relative to the evaluation time.
struct TimeInterval {
  Duration start;
  Duration end;

  friend bool operator==(const TimeInterval&, const TimeInterval&) = default;
};

}  // namespace tavrin
