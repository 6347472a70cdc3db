// The connectives over temporal operands, where the forms differ most: eager operands that
// emit ahead of what they know, and RoSI operands whose values narrow later.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <vector>

#include "operators/atomic_operators.hpp"
#include "operators/binary_operators.hpp"
#include "operators/not_operator.hpp"
#include "operators/unary_temporal_operators.hpp"
#include "operators/until_operator.hpp"
#include "test_support.hpp"

namespace tavrin {
namespace {

using Interval = RobustnessInterval;

struct Sample {
  const char* signal;
  double value;
  double at;
};

template <class Y>
OperatorPtr<Y> greater(const char* signal, double threshold) {
  return std::make_unique<Atomic<Y>>(Predicate{Predicate::GreaterThan{intern(signal), threshold}},
                                     false);
}
template <class Y>
OperatorPtr<Y> less(const char* signal, double threshold) {
  return std::make_unique<Atomic<Y>>(Predicate{Predicate::LessThan{intern(signal), threshold}},
                                     false);
}
// x <= c, as the builder makes it: the negation of x > c.
template <class Y>
OperatorPtr<Y> at_most(const char* signal, double threshold) {
  return std::make_unique<Not<Y>>(greater<Y>(signal, threshold));
}
TimeInterval window(double start, double end) { return {sec(start), sec(end)}; }

// Each time's outputs in the order emitted, with the index of the sample that brought each.
template <class Y>
std::map<Duration, std::vector<std::pair<std::size_t, Y>>> feed(StlOperatorTrait<Y>& op,
                                                                const std::vector<Sample>& trace) {
  op.get_signal_identifiers();
  std::map<Duration, std::vector<std::pair<std::size_t, Y>>> by_time;
  std::vector<Step<Y>> out;
  for (std::size_t k = 0; k < trace.size(); ++k) {
    out.clear();
    op.update({intern(trace[k].signal), trace[k].value, sec(trace[k].at)}, out);
    for (const Step<Y>& s : out) by_time[s.timestamp].push_back({k, s.value});
  }
  return by_time;
}

// An eager operand emits times ahead of what it knows and catches up later without emitting
// them again: the conjunction must still settle the times after its early outputs, as soon
// as the delayed form does and with its verdicts.
TEST(NestedConnectives, EagerConjunctionCatchesUpWithAnOperandThatRanAhead) {
  auto build = []<bool EAGER>() {
    return And<bool, EAGER, false>(
        greater<bool>("y", 0), std::make_unique<Eventually<bool, EAGER, false>>(
                                   window(0, 1.5), std::make_unique<Eventually<bool, EAGER, false>>(
                                                       window(0.5, 1), less<bool>("x", 2))));
  };
  const std::vector<Sample> trace{
      {"x", 0, 0}, {"y", 0, 0}, {"y", 1, 0.75}, {"x", 3, 3}, {"x", 3, 4.25}};
  auto delayed = build.template operator()<false>();
  auto eager = build.template operator()<true>();
  const auto late = feed<bool>(delayed, trace);
  const auto early = feed<bool>(eager, trace);
  ASSERT_TRUE(late.contains(sec(0.75)));
  EXPECT_TRUE(late.at(sec(0.75)).front().second);
  for (const auto& [t, outputs] : late) {
    ASSERT_TRUE(early.contains(t)) << to_secs(t);
    ASSERT_EQ(early.at(t).size(), 1U) << to_secs(t);
    EXPECT_EQ(early.at(t).front().second, outputs.front().second) << to_secs(t);
    EXPECT_LE(early.at(t).front().first, outputs.front().first) << to_secs(t);
  }
}

// x never above 0 and each x sample ahead of y's: every time of the conjunction is decided
// early, and its record of early times must not grow, nor must anything above it.
TEST(NestedConnectives, EagerConjunctionUnderGloballyStaysBounded) {
  Globally<bool, true, false> op(window(0, 5), std::make_unique<And<bool, true, false>>(
                                                   greater<bool>("x", 0), greater<bool>("y", 0)));
  op.get_signal_identifiers();
  std::vector<Step<bool>> out;
  std::size_t emitted = 0;
  std::size_t size_at_10k = 0;
  for (int i = 0; i < 100'000; ++i) {
    const Duration t = Duration::from_nanos(100'000'000ULL * static_cast<std::uint64_t>(i));
    out.clear();
    op.update({intern("x"), -1.0, t}, out);
    op.update({intern("y"), 1.0, t}, out);
    for (const Step<bool>& s : out) {
      EXPECT_FALSE(s.value);
      ++emitted;
    }
    if (i == 10'000) size_at_10k = op.total_size();
  }
  EXPECT_GE(emitted, 99'000U);
  EXPECT_EQ(op.total_size(), size_at_10k);
}

// The Until's value at 0 is provisional while its newest output runs ahead; the disjunction
// must keep time 0 until that value is final and then narrow to it.
TEST(NestedConnectives, RosiDisjunctionNarrowsToTheFinalValueOfAnUntil) {
  Or<Interval, false, true> op(less<Interval>("x", -1),
                               std::make_unique<Until<Interval, false, true>>(
                                   window(0.5, 1), at_most<Interval>("x", 0),
                                   std::make_unique<Eventually<Interval, false, true>>(
                                       window(0, 0), at_most<Interval>("y", 0))));
  const auto by_time =
      feed<Interval>(op, {{"x", 3, 0}, {"y", 2, 0}, {"x", 0.5, 1}, {"x", 0.5, 5}, {"y", -2, 6}});
  ASSERT_TRUE(by_time.contains(Duration{}));
  EXPECT_EQ(by_time.at(Duration{}).back().second, (Interval{-3, -3}));
}

// The Until on the right has no time 9 yet when the left side brings one: its value held from
// 8 is no value for 9, which its input (x seen only through 9) cannot have settled.
TEST(NestedConnectives, RosiConjunctionDoesNotHoldAnUntilOverATimeItHasNotSeen) {
  const double inf = std::numeric_limits<double>::infinity();
  And<Interval, false, true> op(
      std::make_unique<Not<Interval>>(greater<Interval>("x", 1)),
      std::make_unique<Until<Interval, false, true>>(
          window(0, 0), less<Interval>("y", -1),
          std::make_unique<Or<Interval, false, true>>(
              std::make_unique<Until<Interval, false, true>>(window(1, 1), less<Interval>("x", 0.5),
                                                             greater<Interval>("x", 1)),
              greater<Interval>("x", 2))));
  const auto by_time =
      feed<Interval>(op, {{"y", -1, 0}, {"x", 0, 0}, {"x", -inf, 9}, {"y", 0, 11}, {"x", 0, 11}});
  ASSERT_TRUE(by_time.contains(sec(9)));
  for (const auto& [k, value] : by_time.at(sec(9))) EXPECT_EQ(value.lo, -inf) << k;
  EXPECT_EQ(by_time.at(sec(9)).back().second, (Interval{-inf, -inf}));
}

// A comparison and F[0, 5] of another signal: until that signal is known through t + 5 the
// F side is undetermined and the output at t keeps the comparison's upper bound only; then it
// is the `and` of both.
TEST(NestedConnectives, RosiConjunctionWithAnEventuallyOpensThenSettles) {
  const double inf = std::numeric_limits<double>::infinity();
  And<Interval, false, true> op(
      greater<Interval>("x", 0),
      std::make_unique<Eventually<Interval, false, true>>(window(0, 5), greater<Interval>("y", 0)));
  const auto by_time = feed<Interval>(
      op, {{"x", 1, 0}, {"y", 2, 0}, {"y", -1, 2}, {"x", 1, 4}, {"y", -3, 5}, {"x", 1, 6}});
  ASSERT_TRUE(by_time.contains(Duration{}));
  const auto& at_zero = by_time.at(Duration{});
  ASSERT_GE(at_zero.size(), 2U);
  for (std::size_t i = 0; i + 1 < at_zero.size(); ++i) {
    if (at_zero[i].first < 4) {
      EXPECT_EQ(at_zero[i].second, (Interval{-inf, 1})) << i;
    }
  }
  EXPECT_EQ(at_zero.back().second, (Interval{1, 1}));
}

}  // namespace
}  // namespace tavrin
