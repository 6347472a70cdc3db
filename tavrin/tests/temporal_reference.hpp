#pragma once

// The definitions of F and G over the comparison x > 0, written from their meaning: the `or`
// (F) or `and` (G) of a zero-order-hold signal over [t + a, t + b], NaN ignored as the value
// algebra ignores it. Random traces of samples to check the operators against them.

#include <algorithm>
#include <cstdint>
#include <memory>
#include <limits>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "duration.hpp"
#include "operators/atomic_operators.hpp"
#include "operators/unary_temporal_operators.hpp"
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

// The value of x > 0 at a sample, as the comparison gives it for each kind.
template <class Y>
Y comparison_value(double x) {
  return RobustnessSemantics<Y>::from_sample(x, x > 0);
}

template <bool IS_MAX, class Y>
Y fold(Y acc, Y next) {
  return IS_MAX ? RobustnessSemantics<Y>::or_(acc, next) : RobustnessSemantics<Y>::and_(acc, next);
}

template <bool IS_MAX, class Y>
Y identity() {
  return IS_MAX ? RobustnessSemantics<Y>::eventually_identity()
                : RobustnessSemantics<Y>::globally_identity();
}

// The window's value over the samples seen so far: the sample in force at its start, then
// every later sample up to its end, folded in time order.
template <bool IS_MAX, class Y>
Y brute_window(const std::vector<Sample>& samples, Duration lo, Duration hi) {
  std::optional<Y> acc;
  for (std::size_t i = 0; i < samples.size(); ++i) {
    const bool in_force_at_lo =
        samples[i].at <= lo && (i + 1 == samples.size() || samples[i + 1].at > lo);
    if (in_force_at_lo || (samples[i].at > lo && samples[i].at <= hi)) {
      const Y v = comparison_value<Y>(samples[i].x);
      acc = acc ? fold<IS_MAX>(*acc, v) : v;
    }
  }
  return acc ? *acc : identity<IS_MAX, Y>();
}

// The evaluation times of F or G over the samples: each sample time t and t - a, t - b, none
// before the first sample, ascending.
inline std::vector<Duration> shifted_times(const std::vector<Sample>& samples,
                                           TimeInterval interval) {
  std::vector<Duration> times;
  const Duration first = samples.front().at;
  for (const Sample& s : samples) {
    times.push_back(s.at);
    for (const Duration shift : {interval.start, interval.end}) {
      const std::optional<Duration> c = checked_sub(s.at, shift);
      if (c && *c >= first) times.push_back(*c);
    }
  }
  std::sort(times.begin(), times.end());
  times.erase(std::unique(times.begin(), times.end()), times.end());
  return times;
}

inline std::vector<Duration> evaluation_times(const Trace& trace) {
  return shifted_times(trace.samples, trace.interval);
}

// OUTER[a, b](INNER[c, d](x > 0)) at tau. The inner signal changes only at its evaluation
// times, so the outer window folds the inner value at its start and at each of those inside.
template <bool OUTER_MAX, bool INNER_MAX, class Y>
Y brute_nested(const std::vector<Sample>& samples, TimeInterval outer, TimeInterval inner,
               Duration tau) {
  const Duration lo = tau + outer.start;
  const Duration hi = tau + outer.end;
  auto inner_at = [&](Duration u) {
    return brute_window<INNER_MAX, Y>(samples, u + inner.start, u + inner.end);
  };
  Y acc = inner_at(lo);
  for (const Duration p : shifted_times(samples, inner)) {
    if (p > lo && p <= hi) acc = fold<OUTER_MAX>(acc, inner_at(p));
  }
  return acc;
}

inline Trace random_trace(std::mt19937_64& random) {
  constexpr double INF = std::numeric_limits<double>::infinity();
  constexpr double NaN = std::numeric_limits<double>::quiet_NaN();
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

// How many random cases a test runs: the given number in optimised builds, a small share of it
// in the debug build under the sanitizers, which runs many times slower. The seeds stay fixed.
inline int random_cases(int optimised) {
#ifdef NDEBUG
  return optimised;
#else
  return std::max(1, optimised / 25);
#endif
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
