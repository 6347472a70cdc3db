// The two algorithms against each other: on input where every signal is sampled at every point
// of one regular grid and every interval bound lies on that grid, exact-time reads and
// zero-order hold see the same values, so the naive evaluator and the operator tree must give
// the same delayed verdicts wherever the naive one speaks: at every grid time from 0 up to the
// last sample less the temporal depth. Then the four semantics against each other on uneven
// input.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <type_traits>
#include <vector>

#include "monitor.hpp"
#include "monitor_test_support.hpp"
#include "test_support.hpp"
#include "text_forms.hpp"

namespace tavrin {
namespace {

using enum Semantics;
using enum Algorithm;

constexpr double GRID = 0.5;  // seconds between two samples
constexpr int POINTS = 14;

// An anchored maker starts every window at its own time and puts only comparisons at the
// leaves, so that each window reads a sample at every time it visits.
class FormulaMaker {
 public:
  explicit FormulaMaker(std::mt19937& random, bool anchored = false)
      : random_(random), anchored_(anchored) {}

  std::string make(int depth) {
    const int kind = depth == 0 ? pick(0, 1) : pick(0, 9);
    switch (kind) {
      case 0:
      case 1:
        return comparison();
      case 2:
        if (anchored_) return comparison();
        return pick(0, 1) ? "true" : "false";
      case 3:
        return "!(" + make(depth - 1) + ")";
      case 4:
        return binary(depth, " && ");
      case 5:
        return binary(depth, " || ");
      case 6:
        return binary(depth, " -> ");
      case 7:
        return "F" + interval() + "(" + make(depth - 1) + ")";
      case 8:
        return "G" + interval() + "(" + make(depth - 1) + ")";
      default:
        return "(" + make(depth - 1) + ") U" + interval() + " (" + make(depth - 1) + ")";
    }
  }

 private:
  int pick(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(random_); }
  std::string comparison() {
    const char* signal = pick(0, 1) ? "x" : "y";
    const char* sign = pick(0, 1) ? " > " : " < ";
    return std::string(signal) + sign + std::to_string(pick(-1, 1));
  }
  std::string binary(int depth, const char* sign) {
    return "(" + make(depth - 1) + ")" + sign + "(" + make(depth - 1) + ")";
  }
  std::string interval() {
    const int a = anchored_ ? 0 : pick(0, 3);
    const int b = a + pick(0, 3);
    std::string text = "[";
    write_plain_float(text, a * GRID);
    text += ", ";
    write_plain_float(text, b * GRID);
    return text + "]";
  }

  std::mt19937& random_;
  bool anchored_;
};

// Both signals at every grid point, in a random order at each point, values on a coarse scale
// so that ties are common.
std::vector<Step<double>> grid_trace(std::mt19937& random) {
  std::uniform_int_distribution<int> value(-4, 4);
  std::vector<Step<double>> steps;
  for (int i = 0; i < POINTS; ++i) {
    const bool x_first = value(random) % 2 == 0;
    for (const char* signal : x_first ? std::vector{"x", "y"} : std::vector{"y", "x"}) {
      steps.push_back(sample(signal, value(random) * 0.5, i * GRID));
    }
  }
  return steps;
}

template <class Y>
std::map<Duration, Y> verdicts(std::string_view formula, Semantics semantics, Algorithm algorithm,
                               const std::vector<Step<double>>& steps) {
  StlMonitor<Y> monitor = monitor_of<Y>(formula, semantics, algorithm);
  std::map<Duration, Y> all;
  for (const Step<double>& step : steps) {
    for (const Step<Y>& verdict : monitor.process_step(step).verdicts()) {
      all[verdict.timestamp] = verdict.value;
    }
  }
  return all;
}

template <class Y>
void compare(std::string_view formula, Semantics semantics,
             const std::vector<Step<double>>& steps) {
  const std::map<Duration, Y> naive = verdicts<Y>(formula, semantics, Naive, steps);
  std::map<Duration, Y> incremental = verdicts<Y>(formula, semantics, Incremental, steps);
  const Duration depth = monitor_of<Y>(formula, semantics).root_operator().get_max_lookahead();
  const Duration last = steps.back().timestamp;
  std::erase_if(incremental, [&](const auto& entry) { return entry.first + depth > last; });
  EXPECT_EQ(incremental, naive) << formula << " under " << text_of(semantics);
  const double grid_times = std::max(0.0, std::floor((to_secs(last) - to_secs(depth)) / GRID) + 1);
  EXPECT_EQ(static_cast<double>(naive.size()), grid_times) << formula;
}

TEST(MonitorDifferential, NaiveAndIncrementalAgreeOnAGrid) {
  std::mt19937 random(20261215);
  FormulaMaker maker(random);
  for (int i = 0, cases = random_cases(300); i < cases; ++i) {
    const std::string formula = maker.make(1 + i % 3);
    const std::vector<Step<double>> steps = grid_trace(random);
    compare<double>(formula, DelayedQuantitative, steps);
    compare<bool>(formula, DelayedQualitative, steps);
    if (HasFailure()) break;
  }
}

// Both signals at every grid point, each in time order, the two streams interleaved in runs
// so that either runs ahead of the other; NaN, the infinities and -0.0 among the values.
std::vector<Step<double>> interleaved_trace(std::mt19937& random) {
  std::uniform_int_distribution<int> value(-4, 4);
  std::uniform_int_distribution<int> special(0, 19);
  std::uniform_int_distribution<int> run(1, 4);
  const auto next_value = [&] {
    switch (special(random)) {
      case 0:
        return std::numeric_limits<double>::quiet_NaN();
      case 1:
        return INF;
      case 2:
        return -INF;
      case 3:
        return -0.0;
      default:
        return value(random) * 0.5;
    }
  };
  const bool x_first = random() % 2 == 0;
  // Both samples at 0 come first, so that no initial value is released.
  std::vector<Step<double>> steps = {sample(x_first ? "x" : "y", next_value(), 0),
                                     sample(x_first ? "y" : "x", next_value(), 0)};
  int next[2] = {1, 1};
  while (next[0] < POINTS || next[1] < POINTS) {
    const int signal = next[0] == POINTS ? 1 : next[1] == POINTS ? 0 : int(random() % 2);
    for (int n = run(random); n > 0 && next[signal] < POINTS; --n) {
      steps.push_back(sample(signal == 0 ? "x" : "y", next_value(), next[signal]++ * GRID));
    }
  }
  return steps;
}

// NaN is the same value as NaN. The sign of a zero is not compared: of two equal operands
// `and` and `or` keep the second, so it follows the order in which a fold visits them.
template <class Y>
bool same_value(Y a, Y b) {
  if constexpr (std::is_same_v<Y, double>) {
    if (std::isnan(a)) return std::isnan(b);
  }
  return a == b;
}

// Every naive verdict is the operator tree's. And the naive monitor speaks for every time t
// asked for by a step at t + depth when both signals have arrived through t + depth and no
// step in [t, t + depth] has left its history, which drops steps from the front, in arrival
// order, while they are earlier than the time asked for. In an anchored formula only the
// steps of the signals it reads count: every time a window visits has a sample of them.
template <class Y>
void compare_interleaved(std::string_view formula, bool anchored, Semantics semantics,
                         const std::vector<Step<double>>& steps) {
  const std::map<Duration, Y> incremental = verdicts<Y>(formula, semantics, Incremental, steps);
  StlMonitor<Y> naive = monitor_of<Y>(formula, semantics, Naive);
  const Duration depth = naive.root_operator().get_max_lookahead();
  const NameSet read = naive.root_operator().get_signal_identifiers();
  std::vector<Step<double>> history;
  std::vector<Duration> dropped;
  std::map<std::string_view, Duration> newest;
  std::set<Duration> spoken;
  std::optional<Duration> last_spoken;
  for (const Step<double>& step : steps) {
    // The time of the latest verdict before this step is not evaluated again.
    const std::optional<Duration> spoken_before = last_spoken;
    for (const Step<Y>& verdict : naive.process_step(step).verdicts()) {
      const auto seconds = to_secs(verdict.timestamp);
      ASSERT_TRUE(incremental.contains(verdict.timestamp)) << formula << " at " << seconds;
      EXPECT_TRUE(same_value(verdict.value, incremental.at(verdict.timestamp)))
          << formula << " at " << seconds;
      spoken.insert(verdict.timestamp);
      last_spoken = verdict.timestamp;
    }
    history.push_back(step);
    newest[step.signal.view()] = step.timestamp;
    const std::optional<Duration> asked = checked_sub(step.timestamp, depth);
    if (!asked || spoken_before == asked) continue;
    const Duration t = *asked;
    const bool arrived = newest.size() == 2 && std::ranges::all_of(newest, [&](const auto& entry) {
                           return entry.second >= step.timestamp;
                         });
    const bool kept =
        std::ranges::none_of(dropped, [&](Duration d) { return d >= t && d <= step.timestamp; });
    if (arrived && kept) {
      EXPECT_TRUE(spoken.contains(t)) << formula << " at " << to_secs(t);
    }
    while (history.front().timestamp < t) {
      if (!anchored || read.contains(history.front().signal)) {
        dropped.push_back(history.front().timestamp);
      }
      history.erase(history.begin());
    }
  }
}

TEST(MonitorDifferential, NaiveAndIncrementalAgreeWithSignalsInterleaved) {
  std::mt19937 random(20261217);
  FormulaMaker makers[2] = {FormulaMaker(random), FormulaMaker(random, true)};
  for (int i = 0, cases = random_cases(600); i < cases; ++i) {
    const bool anchored = i % 2 == 1;
    const std::string formula = makers[anchored].make(1 + i / 2 % 3);
    const std::vector<Step<double>> steps = interleaved_trace(random);
    compare_interleaved<double>(formula, anchored, DelayedQuantitative, steps);
    compare_interleaved<bool>(formula, anchored, DelayedQualitative, steps);
    if (HasFailure()) break;
  }
}

// Both signals at random points of a finer grid, each point taken by one signal or both.
std::vector<Step<double>> uneven_trace(std::mt19937& random) {
  std::uniform_int_distribution<int> value(-4, 4);
  std::uniform_int_distribution<int> who(0, 2);
  std::vector<Step<double>> steps = {sample("x", value(random) * 0.5, 0),
                                     sample("y", value(random) * 0.5, 0)};
  for (int i = 1; i < 4 * POINTS; ++i) {
    const int w = who(random);
    if (w != 1) steps.push_back(sample("x", value(random) * 0.5, i * GRID / 4));
    if (w != 0) steps.push_back(sample("y", value(random) * 0.5, i * GRID / 4));
  }
  return steps;
}

// Where the delayed monitors give a verdict, the eager one gives the same and the last RoSI
// interval holds the delayed robustness.
void compare_semantics(std::string_view formula, const std::vector<Step<double>>& steps) {
  const auto delayed = verdicts<double>(formula, DelayedQuantitative, Incremental, steps);
  const auto qualitative = verdicts<bool>(formula, DelayedQualitative, Incremental, steps);
  const auto eager = verdicts<bool>(formula, EagerQualitative, Incremental, steps);
  using Interval = tavrin::RobustnessInterval;
  const auto rosi = verdicts<Interval>(formula, Semantics::RobustnessInterval, Incremental, steps);
  EXPECT_EQ(qualitative.size(), delayed.size()) << formula;
  for (const auto& [at, robustness] : delayed) {
    const auto seconds = to_secs(at);
    ASSERT_TRUE(qualitative.contains(at) && eager.contains(at) && rosi.contains(at))
        << formula << " at " << seconds;
    EXPECT_EQ(eager.at(at), qualitative.at(at)) << formula << " at " << seconds;
    // A RoSI interval can still be open here, to be settled by a later update.
    EXPECT_LE(rosi.at(at).lo, robustness) << formula << " at " << seconds;
    EXPECT_GE(rosi.at(at).hi, robustness) << formula << " at " << seconds;
    if (robustness != 0) {
      EXPECT_EQ(qualitative.at(at), robustness > 0) << formula << " at " << seconds;
    }
  }
}

TEST(MonitorDifferential, SemanticsAgreeWhereTheDelayedOnesSpeak) {
  std::mt19937 random(20261216);
  FormulaMaker maker(random);
  for (int i = 0, cases = random_cases(300); i < cases; ++i) {
    const std::string formula = maker.make(1 + i % 3);
    compare_semantics(formula, uneven_trace(random));
    if (HasFailure()) break;
  }
}

}  // namespace
}  // namespace tavrin
