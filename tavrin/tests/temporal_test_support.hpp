#pragma once

#include <cmath>
#include <ostream>

#include "robustness.hpp"

namespace tavrin {

// Values compared as the algebra means them: NaN equals NaN, and -0 equals 0.
inline bool same_value(double a, double b) { return a == b || (std::isnan(a) && std::isnan(b)); }
inline bool same_value(bool a, bool b) { return a == b; }
inline bool same_value(RobustnessInterval a, RobustnessInterval b) {
  return same_value(a.lo, b.lo) && same_value(a.hi, b.hi);
}

inline void PrintTo(const RobustnessInterval& x, std::ostream* os) {
  *os << "(" << x.lo << ", " << x.hi << ")";
}

}  // namespace tavrin
