// The two algorithms against each other: on input where every signal is sampled at every point
// of one regular grid and every interval bound lies on that grid, exact-time reads and
// zero-order hold see the same values, so the naive evaluator and the operator tree must give
// the same delayed verdicts wherever the naive one speaks: at every grid time from 0 up to the
// last sample less the temporal depth. Then the four semantics against each other on uneven
// input.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "monitor.hpp"
#include "monitor_test_support.hpp"
#include "text_forms.hpp"

namespace tavrin {
namespace {

using enum Semantics;
using enum Algorithm;

constexpr double GRID = 0.5;  // seconds between two samples
constexpr int POINTS = 14;

class FormulaMaker {
 public:
  explicit FormulaMaker(std::mt19937& random) : random_(random) {}

  std::string make(int depth) {
    const int kind = depth == 0 ? pick(0, 1) : pick(0, 9);
    switch (kind) {
      case 0:
      case 1: return comparison();
      case 2: return pick(0, 1) ? "true" : "false";
      case 3: return "!(" + make(depth - 1) + ")";
      case 4: return binary(depth, " && ");
      case 5: return binary(depth, " || ");
      case 6: return binary(depth, " -> ");
      case 7: return "F" + interval() + "(" + make(depth - 1) + ")";
      case 8: return "G" + interval() + "(" + make(depth - 1) + ")";
      default: return "(" + make(depth - 1) + ") U" + interval() + " (" + make(depth - 1) + ")";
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
    const int a = pick(0, 3);
    const int b = a + pick(0, 3);
    std::string text = "[";
    write_plain_float(text, a * GRID);
    text += ", ";
    write_plain_float(text, b * GRID);
    return text + "]";
  }

  std::mt19937& random_;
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
  for (int i = 0; i < 300; ++i) {
    const std::string formula = maker.make(1 + i % 3);
    const std::vector<Step<double>> steps = grid_trace(random);
    compare<double>(formula, DelayedQuantitative, steps);
    compare<bool>(formula, DelayedQualitative, steps);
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
  for (int i = 0; i < 300; ++i) {
    const std::string formula = maker.make(1 + i % 3);
    compare_semantics(formula, uneven_trace(random));
    if (HasFailure()) break;
  }
}

}  // namespace
}  // namespace tavrin
