/*
 * Runs each formula in a fixed list through monitors of every semantics on one shared, irregular
 * two-signal trace, and checks properties that must hold across them rather than exact values. The
 * verdicts helper gathers each step's verdicts into a map keyed by timestamp, so a later verdict
 * for a time replaces an earlier one. run_text instead records the full debug text of every
 * single-step call and then of one batch call. The tests compare the semantics with each other, a
 * reset monitor with a new one, and a trace holding NaN and infinities with the same trace using
 * ordinary values, and capture stderr so the warnings from late and duplicate steps stay out of
 * the log.
 */
#include <gtest/gtest.h>

#include <limits>
#include <map>
#include <string>
#include <vector>

#include "monitor.hpp"
#include "monitor_test_support.hpp"
#include "test_support.hpp"

namespace tavrin {
namespace {

using enum Algorithm;

// Boolean connectives, implication, constants, and bounded Until, Globally and Eventually, some
// nested, so each property is checked on propositional trees as well as temporal ones.
const std::vector<const char*> FORMULAS = {
    "(x > 0 && y < 1) || !(x > 2)",
    "x > 1 -> (y > 0 || x < -1)",
    "!(x > 0 && true) && (y < 2 || false)",
    "(x > -1) U[0.5, 2] (y > 1)",
    "G[0, 1](x > 0 -> F[0, 1.5](y > 0))",
    "F[0.5, 2](x > 1) && G[0, 0.5](y < 3)",
    "!((x > 0) U[0, 1] (y < 0 || x > 2)) || y > 1",
};

// Two signals at uneven times, with a late step and a duplicate among them.
std::vector<Step<double>> trace() {
  // x at 1.5s comes after x at 2s, and y at 3s comes twice, so neither is strictly after the
  // previous time; x and y both have a sample at 6s.
  return {sample("x", 1, 0),     sample("y", -1, 0.5), sample("x", 3, 1),   sample("y", 2, 1.25),
          sample("x", -2, 2),    sample("x", 5, 1.5),  sample("y", 0, 3),   sample("y", 0.5, 3),
          sample("x", 0.5, 3.5), sample("y", 1.5, 4),  sample("x", 2.5, 5), sample("y", -3, 5.5),
          sample("x", 0, 6),     sample("y", 1, 6)};
}

template <class Y>
std::map<Duration, Y> verdicts(StlMonitor<Y>& monitor, const std::vector<Step<double>>& steps) {
  // Keyed by timestamp, and iterated in ascending time order by the comparisons below.
  std::map<Duration, Y> all;
  for (const Step<double>& step : steps) {
    for (const Step<Y>& verdict : monitor.process_step(step).verdicts()) {
      // When several outputs name the same time, the one seen last wins.
      all[verdict.timestamp] = verdict.value;
    }
  }
  return all;
}

TEST(MonitorEndToEnd, SemanticsAgreeOnSettledVerdicts) {
  testing::internal::CaptureStderr();
  for (const char* formula : FORMULAS) {
    auto delayed_monitor = monitor_of<double>(formula, Semantics::DelayedQuantitative);
    auto qualitative_monitor = monitor_of<bool>(formula, Semantics::DelayedQualitative);
    auto eager_monitor = monitor_of<bool>(formula, Semantics::EagerQualitative);
    auto rosi_monitor = monitor_of<RobustnessInterval>(formula, Semantics::RobustnessInterval);
    const std::map<Duration, double> delayed = verdicts(delayed_monitor, trace());
    const std::map<Duration, bool> qualitative = verdicts(qualitative_monitor, trace());
    const std::map<Duration, bool> eager = verdicts(eager_monitor, trace());
    const std::map<Duration, RobustnessInterval> rosi = verdicts(rosi_monitor, trace());
    // A non-empty delayed map keeps the comparison loop from passing with nothing checked.
    ASSERT_FALSE(delayed.empty()) << formula;
    EXPECT_EQ(qualitative.size(), delayed.size()) << formula;
    for (const auto& [at, robustness] : delayed) {
      // A settled RoSI verdict is the interval whose bounds both equal the delayed robustness;
      // e.g. robustness 1.5 must appear as RobustnessInterval{1.5, 1.5}.
      const RobustnessInterval settled{robustness, robustness};
      EXPECT_EQ(rosi.at(at), settled) << formula << " at " << to_secs(at);
      ASSERT_TRUE(qualitative.contains(at)) << formula << " at " << to_secs(at);
      EXPECT_EQ(eager.at(at), qualitative.at(at)) << formula << " at " << to_secs(at);
      // At robustness exactly 0 the sign does not pick the Boolean verdict, so only nonzero values
      // are checked; e.g. -0.5 must pair with false and 2 with true.
      if (robustness != 0) {
        EXPECT_EQ(qualitative.at(at), robustness > 0) << formula;
      }
    }
    // What the eager monitor decides beyond the delayed one lies after the delayed verdicts.
    for (const auto& [at, verdict] : eager) {
      if (!qualitative.contains(at)) {
        EXPECT_GT(at, qualitative.rbegin()->first) << formula;
      }
    }
  }
  // The captured warnings are discarded unchecked.
  testing::internal::GetCapturedStderr();
}

// The batch call is made on the monitor already advanced by the single steps, so the text also
// covers batch handling of times it has already seen.
template <class Y>
std::string run_text(StlMonitor<Y>& monitor, const std::vector<Step<double>>& steps) {
  std::string text;
  for (const Step<double>& step : steps) {
    monitor.process_step(step).write_debug(text);
    text += '\n';
  }
  monitor.update_batch(steps).write_debug(text);
  return text;
}

// One run puts state into the monitor; after reset, a second run must give the same text, step by
// step, as a newly built monitor with the same formula, semantics and algorithm.
template <class Y>
void check_reset(const char* formula, Semantics semantics, Algorithm algorithm) {
  const std::vector<Step<double>> steps = trace();
  StlMonitor<Y> used = monitor_of<Y>(formula, semantics, algorithm);
  run_text(used, steps);
  used.reset();
  StlMonitor<Y> fresh = monitor_of<Y>(formula, semantics, algorithm);
  EXPECT_EQ(run_text(used, steps), run_text(fresh, steps))
      << formula << " " << text_of(semantics) << " " << text_of(algorithm);
  // The configuration text must also match after reset.
  EXPECT_EQ(used.to_string(), fresh.to_string());
}

TEST(MonitorEndToEnd, ResetMonitorBehavesAsANewOne) {
  testing::internal::CaptureStderr();
  for (const char* formula : FORMULAS) {
    // The delayed semantics run with both algorithms; eager and RoSI run only incrementally, here
    // and in the odd-value test below.
    for (const Algorithm algorithm : {Incremental, Naive}) {
      check_reset<double>(formula, Semantics::DelayedQuantitative, algorithm);
      check_reset<bool>(formula, Semantics::DelayedQualitative, algorithm);
    }
    check_reset<bool>(formula, Semantics::EagerQualitative, Incremental);
    check_reset<RobustnessInterval>(formula, Semantics::RobustnessInterval, Incremental);
  }
  testing::internal::GetCapturedStderr();
}

// NaN and infinities go through the value algebra: verdicts at times that no such sample
// reaches are those of the same input with ordinary values.
template <class Y>
void check_odd_values(const char* formula, Semantics semantics, Algorithm algorithm) {
  std::vector<Step<double>> odd = trace();
  std::vector<Step<double>> plain = trace();
  // The first four steps are x at 0s, y at 0.5s, x at 1s and y at 1.25s; each gets NaN or an
  // infinity.
  odd[0].value = NaN;
  odd[1].value = INF;
  odd[2].value = -INF;
  odd[3].value = NaN;
  StlMonitor<Y> odd_monitor = monitor_of<Y>(formula, semantics, algorithm);
  StlMonitor<Y> plain_monitor = monitor_of<Y>(formula, semantics, algorithm);
  // Both monitors see the same timestamps, so only the values differ between the runs.
  std::map<Duration, Y> odd_verdicts = verdicts(odd_monitor, odd);
  std::map<Duration, Y> plain_verdicts = verdicts(plain_monitor, plain);
  // From 3s on both signals have had an ordinary sample.
  const auto early = [](const auto& entry) { return entry.first < duration_from_secs(3); };
  std::erase_if(odd_verdicts, early);
  std::erase_if(plain_verdicts, early);
  // The naive algorithm speaks only where every signal has a sample at the same time.
  if (algorithm == Incremental) {
    EXPECT_FALSE(plain_verdicts.empty()) << formula;
  }
  // Whole maps are compared, so an extra or missing verdict at 3s or later fails as well as a
  // differing value.
  EXPECT_EQ(odd_verdicts, plain_verdicts)
      << formula << " " << text_of(semantics) << " " << text_of(algorithm);
}

TEST(MonitorEndToEnd, NaNAndInfinitiesDoNotReachLaterVerdicts) {
  testing::internal::CaptureStderr();
  for (const char* formula : FORMULAS) {
    for (const Algorithm algorithm : {Incremental, Naive}) {
      check_odd_values<double>(formula, Semantics::DelayedQuantitative, algorithm);
      check_odd_values<bool>(formula, Semantics::DelayedQualitative, algorithm);
    }
    check_odd_values<bool>(formula, Semantics::EagerQualitative, Incremental);
    check_odd_values<RobustnessInterval>(formula, Semantics::RobustnessInterval, Incremental);
  }
  testing::internal::GetCapturedStderr();
}

}  // namespace
}  // namespace tavrin
