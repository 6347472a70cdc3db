#pragma once

#include <cmath>
#include <cstddef>
#include <limits>
#include <string>

namespace tavrin {

// Robustness known to lie between two bounds; (-inf, +inf) means nothing is known yet.
struct RobustnessInterval {
  double lo = -std::numeric_limits<double>::infinity();
  double hi = std::numeric_limits<double>::infinity();

  friend bool operator==(const RobustnessInterval&, const RobustnessInterval&) = default;
};

// The value algebra of one value kind: float robustness, boolean verdicts or intervals.
template <class Y>
struct RobustnessSemantics;

template <>
struct RobustnessSemantics<double> {
  static constexpr double INF = std::numeric_limits<double>::infinity();
  // What one cached step of this kind counts for in `total_size`.
  static constexpr std::size_t STEP_BYTES = 56;

  // Minimum that ignores a NaN operand; equal operands (0.0 and -0.0) give the second.
  static double and_(double a, double b) {
    if (std::isnan(b)) return a;
    return a < b ? a : b;
  }
  static double or_(double a, double b) {
    if (std::isnan(b)) return a;
    return a > b ? a : b;
  }
  static double eventually_identity() { return -INF; }
  static double globally_identity() { return INF; }
  // Flips the sign bit only, so 0.0 becomes -0.0 and NaN stays NaN.
  static double negate(double x) { return -x; }
  static double undetermined() { return std::numeric_limits<double>::quiet_NaN(); }
  static double from_sample(double robustness, bool) { return robustness; }
  // Whether no later input can narrow the value.
  static bool is_final(double) { return true; }
  // Whether the value itself shows that no later input changes it. A float or a boolean
  // carries no bounds, so a provisional one looks like a final one.
  static bool shows_final(double) { return false; }
  // The values that decide `and` or `or` without the other operand; NaN decides nothing.
  static bool decides_and(double x) { return x == -INF; }
  static bool decides_or(double x) { return x == INF; }
  // Whether a bound is NaN, which `and` and `or` pass over.
  static bool has_nan(double x) { return std::isnan(x); }
  // Whether b leaves unchanged the `or` (IS_MAX) or the `and` (otherwise) of every run of
  // values that also holds a: then b can never decide a window that holds a. NaN, which both
  // ignore, is absorbed by everything and absorbs only NaN; equal values absorb each other.
  template <bool IS_MAX>
  static bool absorbs(double a, double b) {
    if (std::isnan(b)) return true;
    return IS_MAX ? b <= a : b >= a;
  }
  static void write_debug(std::string& out, double x);
};

template <>
struct RobustnessSemantics<bool> {
  static constexpr std::size_t STEP_BYTES = 56;
  static bool and_(bool a, bool b) { return a && b; }
  static bool or_(bool a, bool b) { return a || b; }
  static bool eventually_identity() { return false; }
  static bool globally_identity() { return true; }
  static bool negate(bool x) { return !x; }
  static bool undetermined() { return false; }
  static bool from_sample(double, bool holds) { return holds; }
  static bool is_final(bool) { return true; }
  static bool shows_final(bool) { return false; }
  static bool decides_and(bool x) { return !x; }
  static bool decides_or(bool x) { return x; }
  static bool has_nan(bool) { return false; }
  template <bool IS_MAX>
  static bool absorbs(bool a, bool b) {
    return IS_MAX ? a || !b : !a || b;
  }
  static void write_debug(std::string& out, bool x) { out += x ? "true" : "false"; }
};

template <>
struct RobustnessSemantics<RobustnessInterval> {
  using Float = RobustnessSemantics<double>;
  static constexpr std::size_t STEP_BYTES = 64;

  static RobustnessInterval and_(RobustnessInterval a, RobustnessInterval b) {
    return {Float::and_(a.lo, b.lo), Float::and_(a.hi, b.hi)};
  }
  static RobustnessInterval or_(RobustnessInterval a, RobustnessInterval b) {
    return {Float::or_(a.lo, b.lo), Float::or_(a.hi, b.hi)};
  }
  static RobustnessInterval eventually_identity() { return {-Float::INF, -Float::INF}; }
  static RobustnessInterval globally_identity() { return {Float::INF, Float::INF}; }
  static RobustnessInterval negate(RobustnessInterval x) { return {-x.hi, -x.lo}; }
  static RobustnessInterval undetermined() { return {}; }
  static RobustnessInterval from_sample(double robustness, bool) {
    return {robustness, robustness};
  }
  // A settled interval, or (NaN, NaN): only NaN samples give it, and nothing narrows it.
  static bool is_final(RobustnessInterval x) {
    return x.lo == x.hi || (std::isnan(x.lo) && std::isnan(x.hi));
  }
  static bool shows_final(RobustnessInterval x) { return is_final(x); }
  static bool decides_and(RobustnessInterval x) {
    return x.lo == -Float::INF && x.hi == -Float::INF;
  }
  static bool decides_or(RobustnessInterval x) { return x.lo == Float::INF && x.hi == Float::INF; }
  static bool has_nan(RobustnessInterval x) { return std::isnan(x.lo) || std::isnan(x.hi); }
  // Whether b can never change the bounds of an `or` (IS_MAX) or `and` that also holds a,
  // however far both narrow later: all of b lies on the far side of all of a. Only a b of
  // two NaN bounds, which both operations ignore, is absorbed without that.
  template <bool IS_MAX>
  static bool absorbs(RobustnessInterval a, RobustnessInterval b) {
    if (std::isnan(b.lo) && std::isnan(b.hi)) return true;
    return IS_MAX ? b.hi <= a.lo && b.hi <= a.hi : b.lo >= a.hi && b.lo >= a.lo;
  }
  static void write_debug(std::string& out, RobustnessInterval x);
};

}  // namespace tavrin
