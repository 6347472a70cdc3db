#include "operators/rosi_narrowing.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <utility>
#include <vector>

#include "interner.hpp"

namespace tavrin {
namespace {

constexpr double INF = std::numeric_limits<double>::infinity();
constexpr double NaN = std::numeric_limits<double>::quiet_NaN();
using Interval = RobustnessInterval;

std::vector<Step<Interval>> pass(std::vector<std::pair<double, Interval>> outputs) {
  std::vector<Step<Interval>> out;
  for (const auto& [t, v] : outputs) out.push_back({output_name(), v, duration_from_secs(t)});
  return out;
}

bool identical(double a, double b) {
  return (std::isnan(a) && std::isnan(b)) || (a == b && std::signbit(a) == std::signbit(b));
}

void expect_values(const std::vector<Step<Interval>>& out, const std::vector<Interval>& expected) {
  ASSERT_EQ(out.size(), expected.size());
  for (std::size_t i = 0; i < out.size(); ++i) {
    EXPECT_TRUE(identical(out[i].value.lo, expected[i].lo) &&
                identical(out[i].value.hi, expected[i].hi))
        << i << ": " << out[i].value.lo << ", " << out[i].value.hi;
  }
}

TEST(EmittedIntervals, AProvisionalIntervalNeverWidens) {
  EmittedIntervals<Interval> emitted;
  auto first = pass({{1, {-INF, 0}}, {2, {0, 5}}, {3, {-1, NaN}}});
  emitted.narrow(first, 0, 0);
  expect_values(first, {{-INF, 0}, {0, 5}, {-1, NaN}});

  // A bound that moves out is cut back, one that moves in stays, a NaN bound says nothing
  // either way, and a new time has nothing to be cut to.
  auto second = pass({{1, {-INF, 0.7}}, {1.5, {-INF, INF}}, {2, {1, 6}}, {3, {NaN, 4}}});
  emitted.narrow(second, 0, 0);
  expect_values(second, {{-INF, 0}, {-INF, INF}, {1, 5}, {NaN, 4}});

  // A final output stands and is forgotten; the times before the first output no longer
  // pend, those after the last stay.
  auto third = pass({{1.5, {2, 2}}, {2, {-INF, INF}}});
  emitted.narrow(third, 0, 1);
  expect_values(third, {{2, 2}, {1, 5}});
  auto fourth = pass({{2, {-INF, INF}}, {3, {-INF, INF}}});
  emitted.narrow(fourth, 0, 0);
  expect_values(fourth, {{1, 5}, {-INF, 4}});
}

// A bound equal to the one before keeps its own bits, and outputs before `first` are not this
// pass's.
TEST(EmittedIntervals, KeepsTheSignOfAZeroAndWhatComesBeforeThePass) {
  EmittedIntervals<Interval> emitted;
  auto first = pass({{1, {0.0, 0.0}}});
  emitted.narrow(first, 0, 0);
  auto second = pass({{0, {-INF, INF}}, {1, {-0.0, -0.0}}});
  emitted.narrow(second, 1, 0);
  expect_values(second, {{-INF, INF}, {-0.0, -0.0}});
}

}  // namespace
}  // namespace tavrin
