// F and G over one comparison against their definitions: the `or` (F) or `and` (G) of the
// comparison's zero-order-hold signal over [t + a, t + b], NaN ignored as the value algebra
// ignores it.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <map>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "operators/atomic_operators.hpp"
#include "operators/unary_temporal_operators.hpp"
#include "temporal_reference.hpp"
#include "test_support.hpp"

namespace tavrin {
namespace {

const int CASES = random_cases(2000);

template <class Direction, class Y>
void check_delayed(const Trace& trace) {
  const reference::Reference ref = window_reference<Direction::IS_MAX>(trace);
  const Run<Y> delayed = run_trace<Direction, Y, false, false>(trace);
  const Duration last = trace.samples.back().at;
  std::vector<std::pair<Duration, Y>> emitted;
  for (std::size_t u = 0; u < delayed.outputs.size(); ++u) {
    const std::vector<Sample> seen(trace.samples.begin(), trace.samples.begin() + u + 1);
    for (const Step<Y>& s : delayed.outputs[u]) {
      // Nothing is emitted before its window is complete, and it is final.
      ASSERT_LE(s.timestamp + trace.interval.end, seen.back().at) << describe(trace);
      ASSERT_TRUE(same_value(s.value, defined_at<Y>(ref, s.timestamp)))
          << describe(trace) << " at " << to_secs(s.timestamp);
      if (!emitted.empty()) {
        ASSERT_LT(emitted.back().first, s.timestamp) << describe(trace);
      }
      emitted.push_back({s.timestamp, s.value});
    }
  }
  std::vector<Duration> expected;
  for (const Duration t : ref.times()) {
    if (t + trace.interval.end <= last) expected.push_back(t);
  }
  std::vector<Duration> times;
  for (const auto& [t, v] : emitted) times.push_back(t);
  ASSERT_EQ(times, expected) << describe(trace);
}

TEST(UnaryTemporalRandom, DelayedFormsEqualTheDefinition) {
  std::mt19937_64 random(11);
  for (int i = 0; i < CASES; ++i) {
    const Trace trace = random_trace(random);
    check_delayed<EventuallyDirection, double>(trace);
    check_delayed<GloballyDirection, double>(trace);
    check_delayed<EventuallyDirection, bool>(trace);
    check_delayed<GloballyDirection, bool>(trace);
    check_delayed<EventuallyDirection, RobustnessInterval>(trace);
    check_delayed<GloballyDirection, RobustnessInterval>(trace);
    if (HasFatalFailure()) return;
  }
}

// Eager: every verdict equals the delayed one (or, for a window still open when the trace
// ends, is the deciding value), none is lost or repeated, none comes after the delayed one,
// and nothing is emitted at or before an earlier known-through answer.
template <class Direction, class Y>
void check_eager(const Trace& trace) {
  constexpr bool IS_MAX = Direction::IS_MAX;
  using Kind = RobustnessSemantics<Y>;
  const reference::Reference ref = window_reference<IS_MAX>(trace);
  const Run<Y> delayed = run_trace<Direction, Y, false, false>(trace);
  const Run<Y> eager = run_trace<Direction, Y, true, false>(trace);
  std::map<Duration, std::size_t> delayed_at;
  for (std::size_t u = 0; u < delayed.outputs.size(); ++u) {
    for (const Step<Y>& s : delayed.outputs[u]) delayed_at[s.timestamp] = u;
  }
  const Y decisive = IS_MAX ? Kind::globally_identity() : Kind::eventually_identity();
  std::map<Duration, std::size_t> eager_at;
  for (std::size_t u = 0; u < eager.outputs.size(); ++u) {
    for (const Step<Y>& s : eager.outputs[u]) {
      ASSERT_FALSE(eager_at.contains(s.timestamp))
          << describe(trace) << " twice: " << to_secs(s.timestamp);
      eager_at[s.timestamp] = u;
      const Duration hi = s.timestamp + trace.interval.end;
      const Y expected = defined_at<Y>(ref, s.timestamp);
      if (hi <= trace.samples.back().at) {
        ASSERT_TRUE(same_value(s.value, expected))
            << describe(trace) << " at " << to_secs(s.timestamp);
      } else {
        ASSERT_TRUE(same_value(s.value, decisive) && same_value(expected, decisive))
            << describe(trace) << " early at " << to_secs(s.timestamp);
      }
      // An answer of 0 cannot tell whether time 0 itself is final; every later time it can.
      for (std::size_t before = 0; before < u && s.timestamp > Duration{}; ++before) {
        ASSERT_TRUE(eager.known[before].has_value());
        ASSERT_LT(*eager.known[before], s.timestamp)
            << describe(trace) << " known through " << to_secs(*eager.known[before]) << " before "
            << to_secs(s.timestamp);
      }
    }
  }
  for (const auto& [t, u] : delayed_at) {
    ASSERT_TRUE(eager_at.contains(t)) << describe(trace) << " lost " << to_secs(t);
    ASSERT_LE(eager_at[t], u) << describe(trace) << " late " << to_secs(t);
  }
}

TEST(UnaryTemporalRandom, EagerFormsAreDelayedVerdictsNeverLater) {
  std::mt19937_64 random(12);
  for (int i = 0; i < CASES; ++i) {
    const Trace trace = random_trace(random);
    check_eager<EventuallyDirection, bool>(trace);
    check_eager<GloballyDirection, bool>(trace);
    check_eager<EventuallyDirection, double>(trace);
    check_eager<GloballyDirection, double>(trace);
    check_eager<EventuallyDirection, RobustnessInterval>(trace);
    check_eager<GloballyDirection, RobustnessInterval>(trace);
    if (HasFatalFailure()) return;
  }
}

// RoSI: every interval holds the delayed robustness, a time's intervals only narrow, and the
// last one of every complete window is the robustness itself.
template <class Direction>
void check_rosi(const Trace& trace) {
  const reference::Reference ref = window_reference<Direction::IS_MAX>(trace);
  const Run<RobustnessInterval> rosi = run_trace<Direction, RobustnessInterval, false, true>(trace);
  std::map<Duration, RobustnessInterval> latest;
  for (const std::vector<Step<RobustnessInterval>>& outputs : rosi.outputs) {
    for (const Step<RobustnessInterval>& s : outputs) {
      const Duration hi = s.timestamp + trace.interval.end;
      if (hi <= trace.samples.back().at) {
        ASSERT_TRUE(contains(s.value, defined_at<double>(ref, s.timestamp)))
            << describe(trace) << " at " << to_secs(s.timestamp);
      }
      if (latest.contains(s.timestamp)) {
        ASSERT_TRUE(within(s.value, latest[s.timestamp]))
            << describe(trace) << " widened at " << to_secs(s.timestamp);
      }
      latest[s.timestamp] = s.value;
    }
  }
  for (const Duration t : ref.times()) {
    const Duration hi = t + trace.interval.end;
    if (hi > trace.samples.back().at) continue;
    ASSERT_TRUE(latest.contains(t)) << describe(trace) << " never emitted " << to_secs(t);
    const double r = defined_at<double>(ref, t);
    ASSERT_TRUE(same_value(latest[t], RobustnessInterval{r, r}))
        << describe(trace) << " not final at " << to_secs(t);
  }
}

// The float and boolean RoSI forms end on the delayed values too.
template <class Direction, class Y>
void check_rosi_final(const Trace& trace) {
  const reference::Reference ref = window_reference<Direction::IS_MAX>(trace);
  const Run<Y> rosi = run_trace<Direction, Y, false, true>(trace);
  std::map<Duration, Y> latest;
  for (const std::vector<Step<Y>>& outputs : rosi.outputs) {
    for (const Step<Y>& s : outputs) latest[s.timestamp] = s.value;
  }
  for (const Duration t : ref.times()) {
    const Duration hi = t + trace.interval.end;
    if (hi > trace.samples.back().at) continue;
    ASSERT_TRUE(latest.contains(t)) << describe(trace);
    ASSERT_TRUE(same_value(latest[t], defined_at<Y>(ref, t)))
        << describe(trace) << " at " << to_secs(t);
  }
}

TEST(UnaryTemporalRandom, RosiIntervalsHoldTheRobustnessAndNarrowToIt) {
  std::mt19937_64 random(13);
  for (int i = 0; i < CASES; ++i) {
    const Trace trace = random_trace(random);
    check_rosi<EventuallyDirection>(trace);
    check_rosi<GloballyDirection>(trace);
    check_rosi_final<EventuallyDirection, double>(trace);
    check_rosi_final<GloballyDirection, bool>(trace);
    if (HasFatalFailure()) return;
  }
}

}  // namespace
}  // namespace tavrin
