#pragma once

// What many tests share: the awkward floats, durations written in seconds, the number of random
// cases, value comparison as the algebra means it, and the failure and output of an operator.
#include <algorithm>
#include <cmath>
#include <concepts>
#include <cstdint>
#include <limits>
#include <ostream>
#include <string>
#include <vector>

#include "duration.hpp"
#include "internal_failure.hpp"
#include "operator_interface.hpp"
#include "robustness.hpp"
#include "step.hpp"

namespace tavrin {

constexpr double INF = std::numeric_limits<double>::infinity();
constexpr double NaN = std::numeric_limits<double>::quiet_NaN();

inline Duration sec(std::integral auto s) {
  return Duration::from_secs(static_cast<std::uint64_t>(s));
}
inline Duration sec(std::floating_point auto s) { return duration_from_secs(s); }
inline Duration ms(std::uint64_t m) { return Duration::from_nanos(m * 1'000'000); }

// How many random cases a test runs: the given number in optimised builds, a tenth of it in the
// debug build under the sanitizers, which runs many times slower. The seeds stay fixed.
inline int random_cases(int optimised) {
#ifdef NDEBUG
  return optimised;
#else
  return std::max(1, optimised / 10);
#endif
}

// Values compared as the algebra means them: NaN equals NaN, and -0 equals 0.
inline bool same_value(double a, double b) { return a == b || (std::isnan(a) && std::isnan(b)); }
inline bool same_value(bool a, bool b) { return a == b; }
inline bool same_value(RobustnessInterval a, RobustnessInterval b) {
  return same_value(a.lo, b.lo) && same_value(a.hi, b.hi);
}

// Identical also in the sign of zero, which `and` and `or` pass on from one operand, and in the
// sign of a NaN: for two runs that must agree bit for bit.
inline bool identical(double a, double b) {
  return same_value(a, b) && std::signbit(a) == std::signbit(b);
}
inline bool identical(bool a, bool b) { return a == b; }
inline bool identical(RobustnessInterval a, RobustnessInterval b) {
  return identical(a.lo, b.lo) && identical(a.hi, b.hi);
}

// Equal as the algebra means them but for the sign of zero, which tells them apart: the sign of
// a NaN is no part of its value.
inline bool same_signed_value(double a, double b) {
  return (std::isnan(a) && std::isnan(b)) || (a == b && std::signbit(a) == std::signbit(b));
}
inline bool same_signed_value(bool a, bool b) { return a == b; }
inline bool same_signed_value(RobustnessInterval a, RobustnessInterval b) {
  return same_signed_value(a.lo, b.lo) && same_signed_value(a.hi, b.hi);
}

// The message of the internal failure that `call` ends in, or "no failure".
std::string failure_of(auto&& call) {
  try {
    call();
  } catch (const InternalFailure& failure) {
    return failure.message();
  }
  return "no failure";
}

// The outputs of one update of `op`, in a fresh list.
template <class Y>
std::vector<Step<Y>> run(StlOperatorTrait<Y>& op, const Step<double>& step) {
  std::vector<Step<Y>> out;
  op.update(step, out);
  return out;
}

inline void PrintTo(const Duration& d, std::ostream* os) {
  *os << "Duration{" << d.secs << ", " << d.nanos << "}";
}

inline void PrintTo(const RobustnessInterval& x, std::ostream* os) {
  *os << "(" << x.lo << ", " << x.hi << ")";
}

}  // namespace tavrin
