#pragma once

// F and G over the comparison x > 0: random traces of samples, the reference's meaning of the
// operators over them, and runs of the operators.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "duration.hpp"
#include "operators/atomic_operators.hpp"
#include "operators/unary_temporal_operators.hpp"
#include "reference_semantics.hpp"
#include "robustness.hpp"
#include "test_support.hpp"
#include "time_interval.hpp"

namespace tavrin {

struct Sample {
  Duration at;
  double x;
};

struct Trace {
  std::vector<Sample> samples;
  TimeInterval interval;
};

// x > 0, and F (IS_MAX) or G of an operand over an interval, as the reference writes them.
inline reference::Formula x_formula() { return reference::greater("x", 0.0); }
inline reference::Formula window_formula(bool is_max, TimeInterval interval,
                                         reference::Formula operand) {
  using Kind = reference::Formula::Kind;
  return reference::temporal(is_max ? Kind::Eventually : Kind::Globally, interval,
                             {std::move(operand)});
}

inline reference::Trace reference_trace(const std::vector<Sample>& samples) {
  reference::Trace trace;
  for (const Sample& s : samples) trace.push_back({"x", s.x, s.at});
  return trace;
}

// The meaning of F (IS_MAX) or G over x > 0 on the trace's interval.
template <bool IS_MAX>
reference::Reference window_reference(const Trace& trace) {
  return {window_formula(IS_MAX, trace.interval, x_formula()), reference_trace(trace.samples)};
}

// OUTER[outer](INNER[inner](x > 0)) over the samples.
template <bool OUTER_MAX, bool INNER_MAX>
reference::Reference nested_reference(const std::vector<Sample>& samples, TimeInterval outer,
                                      TimeInterval inner) {
  return {window_formula(OUTER_MAX, outer, window_formula(INNER_MAX, inner, x_formula())),
          reference_trace(samples)};
}

// The formula's value at t, which every time at or after the first sample has.
template <class Y>
Y defined_at(const reference::Reference& ref, Duration t) {
  return reference::value_at<Y>(ref, t).value();
}

inline Trace random_trace(std::mt19937_64& random) {
  static const double values[] = {-2, -1, -0.5, 0, 0.5, 1, 2, 3, NaN, INF, -INF};
  static const std::uint64_t bounds_ms[] = {0, 250, 500, 1000, 1500, 2000};
  Trace trace;
  const std::uint64_t a = bounds_ms[random() % 6];
  const std::uint64_t b = bounds_ms[random() % 6];
  trace.interval = {Duration::from_nanos(std::min(a, b) * 1'000'000),
                    Duration::from_nanos(std::max(a, b) * 1'000'000)};
  const bool irregular = random() % 3 == 0;
  std::uint64_t t_ns = (random() % 3) * 250'000'000;
  const std::size_t n = 1 + random() % 25;
  for (std::size_t i = 0; i < n; ++i) {
    trace.samples.push_back({Duration::from_nanos(t_ns), values[random() % 11]});
    t_ns += irregular ? 1 + random() % 1'200'000'000 : (1 + random() % 6) * 250'000'000;
  }
  return trace;
}

inline std::string describe(const Trace& trace) {
  std::string text = "[" + std::to_string(to_secs(trace.interval.start)) + ", " +
                     std::to_string(to_secs(trace.interval.end)) + "]:";
  for (const Sample& s : trace.samples) {
    std::string nanos = std::to_string(s.at.nanos);
    text += " " + std::to_string(s.x) + "@" + std::to_string(s.at.secs) + "." +
            std::string(9 - nanos.size(), '0') + nanos;
  }
  return text;
}

// Whether a RoSI interval holds the robustness r (any interval holds NaN), and whether one
// interval lies within another.
inline bool contains(RobustnessInterval x, double r) {
  return std::isnan(r) || (x.lo <= r && r <= x.hi);
}
inline bool within(RobustnessInterval inner, RobustnessInterval outer) {
  return !(inner.lo < outer.lo) && !(inner.hi > outer.hi);
}

// What one run gives: per update, the outputs, and the operator's known-through time after it.
template <class Y>
struct Run {
  std::vector<std::vector<Step<Y>>> outputs;
  std::vector<std::optional<Duration>> known;
};

template <class Y>
OperatorPtr<Y> x_above_zero() {
  return std::make_unique<Atomic<Y>>(Predicate{Predicate::GreaterThan{intern("x"), 0.0}}, false);
}

template <class Y>
Run<Y> run_samples(StlOperatorTrait<Y>& op, const std::vector<Sample>& samples) {
  Run<Y> result;
  for (const Sample& s : samples) {
    result.outputs.push_back(run(op, {intern("x"), s.x, s.at}));
    result.known.push_back(op.known_through());
  }
  return result;
}

template <class Direction, class Y, bool EAGER, bool ROSI>
Run<Y> run_trace(const Trace& trace) {
  UnaryTemporal<Direction, Y, EAGER, ROSI> op(trace.interval, x_above_zero<Y>());
  return run_samples(op, trace.samples);
}

}  // namespace tavrin
