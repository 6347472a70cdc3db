// F and G over F and G over one comparison, against the definitions. The inner operator is a
// child whose outputs come late (delayed), ahead of what it knows (eager) or provisional
// (RoSI), which is where the scheduling, pruning and settling rules of the outer one matter.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "operators/unary_temporal_operators.hpp"
#include "temporal_reference.hpp"
#include "test_support.hpp"

namespace tavrin {
namespace {

// The operators see the first `seen` samples; the values they emit are checked against the
// whole trace wherever it decides them, so that a value decided early is checked too.
struct Nested {
  Trace trace;  // its interval is the inner one
  TimeInterval outer;
  std::size_t seen;
};

Nested random_nested(std::mt19937_64& random) {
  Nested n{random_trace(random), {}, 0};
  n.outer = random_trace(random).interval;
  const std::size_t all = n.trace.samples.size();
  n.seen = all - (all > 1 ? random() % (all / 2 + 1) : 0);
  return n;
}

std::vector<Sample> seen_samples(const Nested& n) {
  return {n.trace.samples.begin(), n.trace.samples.begin() + n.seen};
}

std::string describe(const Nested& n) {
  return "outer [" + std::to_string(to_secs(n.outer.start)) + ", " +
         std::to_string(to_secs(n.outer.end)) + "], first " + std::to_string(n.seen) +
         " samples seen, inner " + describe(n.trace);
}

template <class Outer, class Inner, class Y, bool EAGER, bool ROSI>
Run<Y> run_nested(const Nested& n) {
  UnaryTemporal<Outer, Y, EAGER, ROSI> op(
      n.outer,
      std::make_unique<UnaryTemporal<Inner, Y, EAGER, ROSI>>(n.trace.interval, x_above_zero<Y>()));
  return run_samples(op, seen_samples(n));
}

// The meaning over the whole trace.
template <class Outer, class Inner>
reference::Reference meaning(const Nested& n) {
  return nested_reference<Outer::IS_MAX, Inner::IS_MAX>(n.trace.samples, n.outer, n.trace.interval);
}

// The inner operator's evaluation times over the samples seen; they do not depend on whether
// it is F or G.
std::vector<Duration> inner_times(const Nested& n) {
  return reference::Reference(window_formula(true, n.trace.interval, x_formula()),
                              reference_trace(seen_samples(n)))
      .times();
}

// The outer evaluation times drawn from the given inner output times.
std::set<Duration> outer_times(const std::vector<Duration>& inner, TimeInterval outer) {
  std::set<Duration> times;
  if (inner.empty()) return times;
  for (const Duration p : inner) {
    times.insert(p);
    for (const Duration shift : {outer.start, outer.end}) {
      const std::optional<Duration> c = checked_sub(p, shift);
      if (c && *c >= inner.front()) times.insert(*c);
    }
  }
  return times;
}

// Whether the samples decide the outer window of tau: every inner window in it is complete.
bool decided_by(const std::vector<Sample>& samples, const Nested& n, Duration tau) {
  return tau + n.outer.end + n.trace.interval.end <= samples.back().at;
}

template <class Outer, class Inner, class Y>
std::map<Duration, std::size_t> check_delayed(const Nested& n) {
  const reference::Reference ref = meaning<Outer, Inner>(n);
  const Run<Y> delayed = run_nested<Outer, Inner, Y, false, false>(n);
  std::map<Duration, std::size_t> at;
  for (std::size_t u = 0; u < delayed.outputs.size(); ++u) {
    for (const Step<Y>& s : delayed.outputs[u]) {
      EXPECT_TRUE(at.empty() || at.rbegin()->first < s.timestamp) << describe(n);
      EXPECT_TRUE(same_value(s.value, defined_at<Y>(ref, s.timestamp)))
          << describe(n) << " at " << to_secs(s.timestamp);
      at[s.timestamp] = u;
    }
  }
  // The inner operator emits every time whose window the trace completes; the outer one
  // every time whose window those outputs reach.
  const std::vector<Sample> seen = seen_samples(n);
  std::vector<Duration> inner;
  for (const Duration u : inner_times(n)) {
    if (u + n.trace.interval.end <= seen.back().at) inner.push_back(u);
  }
  std::set<Duration> due;
  for (const Duration tau : outer_times(inner, n.outer)) {
    if (tau + n.outer.end <= inner.back()) due.insert(tau);
  }
  std::set<Duration> emitted;
  for (const auto& [t, u] : at) emitted.insert(t);
  EXPECT_EQ(emitted, due) << describe(n);
  return at;
}

template <class Outer, class Inner>
void check_eager(const Nested& n) {
  const std::map<Duration, std::size_t> delayed_at = check_delayed<Outer, Inner, bool>(n);
  const reference::Reference ref = meaning<Outer, Inner>(n);
  const Run<bool> eager = run_nested<Outer, Inner, bool, true, false>(n);
  std::map<Duration, std::size_t> eager_at;
  for (std::size_t u = 0; u < eager.outputs.size(); ++u) {
    for (const Step<bool>& s : eager.outputs[u]) {
      ASSERT_FALSE(eager_at.contains(s.timestamp))
          << describe(n) << " twice " << to_secs(s.timestamp);
      eager_at[s.timestamp] = u;
      if (decided_by(n.trace.samples, n, s.timestamp)) {
        ASSERT_EQ(s.value, defined_at<bool>(ref, s.timestamp))
            << describe(n) << " at " << to_secs(s.timestamp);
      }
      for (std::size_t before = 0; before < u && s.timestamp > Duration{}; ++before) {
        ASSERT_LT(*eager.known[before], s.timestamp)
            << describe(n) << " known through " << to_secs(*eager.known[before]);
      }
    }
  }
  for (const auto& [t, u] : delayed_at) {
    ASSERT_TRUE(eager_at.contains(t)) << describe(n) << " lost " << to_secs(t);
    ASSERT_LE(eager_at[t], u) << describe(n) << " late " << to_secs(t);
  }
}

template <class Outer, class Inner>
void check_rosi(const Nested& n) {
  const reference::Reference ref = meaning<Outer, Inner>(n);
  const Run<RobustnessInterval> rosi = run_nested<Outer, Inner, RobustnessInterval, false, true>(n);
  std::map<Duration, RobustnessInterval> latest;
  for (const std::vector<Step<RobustnessInterval>>& outputs : rosi.outputs) {
    for (const Step<RobustnessInterval>& s : outputs) {
      if (decided_by(n.trace.samples, n, s.timestamp)) {
        ASSERT_TRUE(contains(s.value, defined_at<double>(ref, s.timestamp)))
            << describe(n) << " at " << to_secs(s.timestamp);
      }
      if (latest.contains(s.timestamp)) {
        EXPECT_TRUE(within(s.value, latest[s.timestamp]))
            << describe(n) << " widened at " << to_secs(s.timestamp);
      }
      latest[s.timestamp] = s.value;
    }
  }
  const std::vector<Sample> seen = seen_samples(n);
  for (const Duration tau : outer_times(inner_times(n), n.outer)) {
    if (!decided_by(seen, n, tau)) continue;
    ASSERT_TRUE(latest.contains(tau)) << describe(n) << " never emitted " << to_secs(tau);
    const double r = defined_at<double>(ref, tau);
    ASSERT_TRUE(same_value(latest[tau], RobustnessInterval{r, r}))
        << describe(n) << " not final at " << to_secs(tau);
  }
}

template <class Outer, class Inner>
void check_all(const Nested& n) {
  check_delayed<Outer, Inner, double>(n);
  check_eager<Outer, Inner>(n);
  check_rosi<Outer, Inner>(n);
}

TEST(UnaryTemporalNestedRandom, EveryFormAgainstTheDefinitions) {
  std::mt19937_64 random(21);
  for (int i = 0, cases = random_cases(500); i < cases; ++i) {
    const Nested n = random_nested(random);
    check_all<EventuallyDirection, GloballyDirection>(n);
    check_all<GloballyDirection, EventuallyDirection>(n);
    check_all<EventuallyDirection, EventuallyDirection>(n);
    check_all<GloballyDirection, GloballyDirection>(n);
    if (HasFailure()) return;
  }
}

}  // namespace
}  // namespace tavrin
