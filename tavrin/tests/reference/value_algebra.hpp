#pragma once

// What both brute-force evaluations read times and combine values with, written out again so
// that the reference shares no code with the operators.

#include <cmath>
#include <cstdint>
#include <limits>

#include "duration.hpp"
#include "reference_semantics.hpp"

namespace tavrin::reference {

// Times in the reference are signed nanoseconds, so that shifting back by an interval needs
// no care at zero.
using Ns = std::int64_t;
constexpr Ns NS_PER_SEC = 1'000'000'000;

inline Ns ns_of(Duration d) { return static_cast<Ns>(d.secs) * NS_PER_SEC + d.nanos; }
inline Duration duration_of(Ns n) { return Duration::from_nanos(static_cast<std::uint64_t>(n)); }

// Float minimum and maximum ignore a NaN operand and give the second of two operands that
// compare equal, which tells -0 from +0.
inline double min_ignoring_nan(double a, double b) {
  if (std::isnan(a)) return b;
  if (std::isnan(b)) return a;
  return a < b ? a : b;
}
inline double max_ignoring_nan(double a, double b) {
  if (std::isnan(a)) return b;
  if (std::isnan(b)) return a;
  return a > b ? a : b;
}

template <class V>
struct Algebra;

template <>
struct Algebra<double> {
  static double conj(double a, double b) { return min_ignoring_nan(a, b); }
  static double disj(double a, double b) { return max_ignoring_nan(a, b); }
  static double negate(double a) { return -a; }
  static double constant(bool holds) {
    return holds ? std::numeric_limits<double>::infinity()
                 : -std::numeric_limits<double>::infinity();
  }
  static double compare(Formula::Kind kind, double x, double threshold) {
    return kind == Formula::Kind::Greater ? x - threshold : threshold - x;
  }
};

template <>
struct Algebra<bool> {
  static bool conj(bool a, bool b) { return a && b; }
  static bool disj(bool a, bool b) { return a || b; }
  static bool negate(bool a) { return !a; }
  static bool constant(bool holds) { return holds; }
  static bool compare(Formula::Kind kind, double x, double threshold) {
    return kind == Formula::Kind::Greater ? x > threshold : x < threshold;
  }
};

}  // namespace tavrin::reference
