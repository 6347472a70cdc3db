#include "operators/unary_temporal_operators.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "operators/atomic_operators.hpp"
#include "operators/not_operator.hpp"
#include "operators/until_operator.hpp"
#include "scripted_operator.hpp"
#include "test_support.hpp"

namespace tavrin {
namespace {
using Interval = RobustnessInterval;

template <class Y>
OperatorPtr<Y> x_above(double c) {
  return std::make_unique<Atomic<Y>>(Predicate{Predicate::GreaterThan{intern("x"), c}}, false);
}
template <class Y>
OperatorPtr<Y> x_below(double c) {
  return std::make_unique<Atomic<Y>>(Predicate{Predicate::LessThan{intern("x"), c}}, false);
}

template <class Y>
using Turns = std::vector<ScriptedTurn<Y>>;

template <class Y>
OperatorPtr<Y> scripted(Turns<Y> turns, Duration lookahead = {}) {
  return std::make_unique<ScriptedOperator<Y>>(std::move(turns), NameSet{}, lookahead);
}

template <class Y>
std::pair<double, Y> at(double t, Y value) {
  return {t, value};
}

// (time in seconds, value) of each output; every output is named "output" and open-ended.
template <class Y>
std::vector<std::pair<double, Y>> timed(const std::vector<Step<Y>>& steps) {
  std::vector<std::pair<double, Y>> result;
  for (const Step<Y>& s : steps) {
    EXPECT_EQ(s.signal, "output");
    EXPECT_EQ(s.valid_until, Duration::MAX);
    result.push_back({to_secs(s.timestamp), s.value});
  }
  return result;
}

template <class Y>
void expect_outputs(const std::vector<Step<Y>>& steps,
                    const std::vector<std::pair<double, Y>>& expected) {
  const std::vector<std::pair<double, Y>> got = timed(steps);
  ASSERT_EQ(got.size(), expected.size());
  for (std::size_t i = 0; i < got.size(); ++i) {
    EXPECT_EQ(got[i].first, expected[i].first) << i;
    EXPECT_TRUE(same_value(got[i].second, expected[i].second))
        << i << " at " << got[i].first << ": " << testing::PrintToString(got[i].second);
  }
}

Step<double> x_sample(double value, double t) { return {intern("x"), value, sec(t)}; }

// The outputs of each sample in turn.
template <class Y>
std::vector<std::vector<Step<Y>>> feed(StlOperatorTrait<Y>& op,
                                       const std::vector<std::pair<double, double>>& samples) {
  std::vector<std::vector<Step<Y>>> result;
  for (const auto& [value, t] : samples) result.push_back(run(op, x_sample(value, t)));
  return result;
}

// A tick for a scripted child, which ignores what it is fed; the RoSI form reads its time as
// the time through which the child's input is known.
const Step<double> TICK{intern("x"), 0.0, {}};
Step<double> tick(double t) { return {intern("x"), 0.0, sec(t)}; }

template <class Op>
void expect_small_slots(const char* text, std::pair<Duration, Duration> reach) {
  using Y = typename Op::Value;
  Op op({sec(0.5), sec(3)}, std::make_unique<Not<Y>>(
                                std::make_unique<Op>(TimeInterval{sec(1), sec(2)}, x_above<Y>(0))));
  std::string written;
  op.write_text(written);
  EXPECT_EQ(written, text);
  EXPECT_EQ(op.reach(), reach);
  EXPECT_EQ(op.get_max_lookahead(), sec(5));
  Op over_comparison({sec(0.5), sec(3)}, x_above<typename Op::Value>(1.0));
  EXPECT_EQ(over_comparison.total_size(), 272u);
  EXPECT_EQ(over_comparison.get_signal_identifiers(), NameSet{intern("x")});
}

TEST(UnaryTemporal, TextReachLookaheadAndSize) {
  // The inner F[1, 2] reaches (1, 2), its negation (2, 1); the inner G[1, 2] (2, 1), its
  // negation (1, 2).
  const std::pair<Duration, Duration> f_reach{sec(2.5), sec(4)};
  const std::pair<Duration, Duration> g_reach{sec(4), sec(2.5)};
  const char* f_text = "F[0.5, 3](¬(F[1, 2](x > 0)))";
  const char* g_text = "G[0.5, 3](¬(G[1, 2](x > 0)))";
  expect_small_slots<Eventually<double, false, false>>(f_text, f_reach);
  expect_small_slots<Eventually<bool, true, false>>(f_text, f_reach);
  expect_small_slots<Eventually<Interval, false, true>>(f_text, f_reach);
  expect_small_slots<Globally<double, false, true>>(g_text, g_reach);
  expect_small_slots<Globally<bool, false, false>>(g_text, g_reach);
  expect_small_slots<Globally<Interval, true, false>>(g_text, g_reach);

  std::string text;
  Globally<bool, false, false>({sec(0), sec(2.25)}, x_above<bool>(1.0)).write_text(text);
  EXPECT_EQ(text, "G[0, 2.25](x > 1)");
}

TEST(UnaryTemporal, KnownThroughOnlyInTheEagerForm) {
  EXPECT_EQ((Eventually<bool, false, false>({sec(0), sec(1)}, x_above<bool>(0)).known_through()),
            std::nullopt);
  EXPECT_EQ(
      (Eventually<Interval, false, true>({sec(0), sec(1)}, x_above<Interval>(0)).known_through()),
      std::nullopt);
  Eventually<bool, true, false> eager({sec(0), sec(1)}, x_above<bool>(0));
  EXPECT_EQ(eager.known_through(), sec(0));
  feed(eager, {{-1, 0}, {-1, 1}, {-1, 2.5}});
  // Through the newest sample less the end; every time after it may still come.
  EXPECT_EQ(eager.known_through(), sec(1.5));
  Eventually<bool, true, false> behind({sec(0), sec(2)},
                                       scripted<bool>({{{at(0, false)}, sec(1)}}));
  run(behind, TICK);
  EXPECT_EQ(behind.known_through(), sec(0));
}

TEST(UnaryTemporal, DurationOverflowIsAnInternalFailure) {
  const Duration huge{UINT64_MAX, 0};
  EXPECT_EQ(failure_of([&] {
              Eventually<bool, false, false>({sec(0), huge}, scripted<bool>({}, sec(1)));
            }),
            "overflow when adding durations");
  Globally<double, false, false> g({sec(1), huge}, x_above<double>(0));
  EXPECT_EQ(failure_of([&] { g.reach(); }), "no failure");
  EXPECT_EQ(failure_of([&] { run(g, x_sample(1, 2)); }), "overflow when adding durations");
  Eventually<Interval, false, true> f({huge, sec(0)}, scripted<Interval>({}, sec(1)));
  EXPECT_EQ(failure_of([&] { f.reach(); }), "overflow when adding durations");
}

// A failing child ends the update; the operator goes on with the next one.
TEST(UnaryTemporal, AFailureInTheChildLeavesTheOperatorUsable) {
  Variables variables;
  Globally<double, false, false> g(
      {sec(0), sec(1)},
      std::make_unique<Atomic<double>>(
          Predicate{Predicate::GreaterThanVar{intern("x"), intern("v"), variables}}, false));
  EXPECT_EQ(failure_of([&] { run(g, x_sample(1, 0)); }), "Variable 'v' not found in context");
  variables.set("v", 0.5);
  expect_outputs<double>(run(g, x_sample(1, 0)), {});
  expect_outputs<double>(run(g, x_sample(3, 1)), {{0, 0.5}});
}

// The child's steps at 0 s and 10 s, the later one absorbing the earlier: the update that
// brings 10 s closes 0 s over the 0 s step alone and 8 s over the 10 s step alone.
TEST(UnaryTemporal, AStepAbsorbedByANewerOneStillCountsForEarlierWindows) {
  Eventually<double, false, false> f({sec(0), sec(2)}, x_above<double>(0));
  const auto outputs = feed(f, {{1, 0}, {5, 10}, {0, 12}});
  expect_outputs<double>(outputs[0], {});
  expect_outputs<double>(outputs[1], {{0, 1}, {8, 5}});
  expect_outputs<double>(outputs[2], {{10, 5}});
}

// A NaN sample is ignored by the fold, so it must not keep a later, larger (F) or smaller (G)
// value from the window.
template <class Y>
void expect_nan_ignored() {
  auto value = [](double r) { return RobustnessSemantics<Y>::from_sample(r, r > 0); };
  Eventually<Y, false, false> f({sec(0), sec(2)}, x_above<Y>(0));
  expect_outputs<Y>(feed(f, {{3, 0}, {NaN, 1}, {5, 2}})[2], {{0, value(5)}});
  Globally<Y, true, false> g({sec(0), sec(2)}, x_above<Y>(0));
  expect_outputs<Y>(feed(g, {{5, 0}, {NaN, 1}, {1, 2}})[2], {{0, value(1)}});
  Eventually<Y, false, false> only_nan({sec(0), sec(1)}, x_above<Y>(0));
  expect_outputs<Y>(feed(only_nan, {{NaN, 0}, {NaN, 1}})[1], {{0, value(NaN)}});
}

TEST(UnaryTemporal, NaNSamplesNeverHideTheWindowsValue) {
  expect_nan_ignored<double>();
  expect_nan_ignored<Interval>();
}

// Eager: a time leaves before its window is complete only for the deciding value.
TEST(UnaryTemporal, EagerEmitsEarlyOnlyTheDecidingValue) {
  Eventually<bool, true, false> f_true({sec(0), sec(2)}, x_above<bool>(0));
  expect_outputs<bool>(run(f_true, x_sample(1, 0)), {{0, true}});
  Eventually<bool, true, false> f_false({sec(0), sec(2)}, x_above<bool>(0));
  expect_outputs<bool>(run(f_false, x_sample(-1, 0)), {});
  Eventually<double, true, false> f_nan({sec(0), sec(2)}, x_above<double>(0));
  expect_outputs<double>(run(f_nan, x_sample(NaN, 0)), {});
  Eventually<double, true, false> f_inf({sec(0), sec(2)}, x_above<double>(0));
  expect_outputs<double>(run(f_inf, x_sample(INF, 0)), {{0, INF}});
  Globally<Interval, true, false> g_low({sec(0), sec(2)}, x_above<Interval>(0));
  expect_outputs<Interval>(run(g_low, x_sample(-INF, 0)), {{0, {-INF, -INF}}});
  Globally<Interval, true, false> g_finite({sec(0), sec(2)}, x_above<Interval>(0));
  expect_outputs<Interval>(run(g_finite, x_sample(-5, 0)), {});
  // A waiting time holds back every later one, even one its known part would decide.
  Eventually<bool, true, false> waits(
      {sec(0), sec(2)}, scripted<bool>({{{at(0, false), at(3, true)}, sec(0)}, {{}, sec(3)}}));
  expect_outputs<bool>(run(waits, TICK), {});
  expect_outputs<bool>(run(waits, TICK), {{0, false}, {1, true}, {3, true}});
}

// Once a first time is out, a waiting time holds back none that a new child output decides:
// true at 4 s decides 2 and 4 while 1, whose window holds only false so far, waits until the
// child is known through its end.
TEST(UnaryTemporal, EagerEmitsTimesThatANewOutputDecidesBeyondAWaitingOne) {
  Eventually<bool, true, false> f(
      {sec(0), sec(2)},
      scripted<bool>(
          {{{at(0, true)}, sec(0)}, {{at(1, false), at(4, true)}, sec(0)}, {{}, sec(4)}}));
  expect_outputs<bool>(run(f, TICK), {{0, true}});
  expect_outputs<bool>(run(f, TICK), {{2, true}, {4, true}});
  expect_outputs<bool>(run(f, TICK), {{1, false}});
}

// F[0, 0.5](x < -1) with x = 0, -2, 0 at 0, 3.75, 4 s: 3.75 s is decided early, and the time
// 3.5 s that the sample at 4 s brings lies before it; it must still be evaluated.
TEST(UnaryTemporal, EagerKeepsATimeThatComesBeforeAnEarlyOne) {
  Eventually<bool, true, false> f({sec(0), sec(0.5)}, x_below<bool>(-1));
  const auto outputs = feed(f, {{0, 0}, {-2, 3.75}, {0, 4}});
  expect_outputs<bool>(outputs[1], {{0, false}, {3.25, true}, {3.75, true}});
  expect_outputs<bool>(outputs[2], {{3.5, true}});
}

// An eager child may fill in a time between its known-through time and a step it gave early,
// so a step that the early one absorbs must stay: here true at 1 s, absorbed by true at 2.5 s
// while the child knows through 2 s, decides the window [0.2, 2.2] that false at 2.2 s opens.
TEST(UnaryTemporal, EagerKeepsAStepAChildMayStillSplitFromTheOneAbsorbingIt) {
  Eventually<bool, true, false> f({sec(0), sec(2)}, scripted<bool>({{{at(0, false)}, sec(0)},
                                                                    {{at(1, true)}, sec(1)},
                                                                    {{at(2.5, true)}, sec(2)},
                                                                    {{at(2.2, false)}, sec(2.5)}}));
  expect_outputs<bool>(run(f, TICK), {});
  expect_outputs<bool>(run(f, TICK), {{0, true}, {1, true}});
  expect_outputs<bool>(run(f, TICK), {{0.5, true}, {2.5, true}});
  expect_outputs<bool>(run(f, TICK), {{0.2, true}, {2.2, true}});
}

// A child that returns nothing can still complete windows by answering a later time.
TEST(UnaryTemporal, EagerCompletesWindowsWhenTheChildsKnownTimeGrows) {
  Eventually<bool, true, false> f(
      {sec(0), sec(1)}, scripted<bool>({{{at(0, false), at(3, false)}, sec(0)}, {{}, sec(3)}}));
  expect_outputs<bool>(run(f, TICK), {});
  expect_outputs<bool>(run(f, TICK), {{0, false}, {2, false}});
}

// Caches stay bounded by the window when every time leaves the queue at once: F[0, 0] emits
// each time in its own update, and an eager G emits every time early.
TEST(UnaryTemporal, CachesStayBoundedWhenTheQueueEmpties) {
  Eventually<double, false, false> f({sec(0), sec(0)}, x_above<double>(0));
  Turns<bool> falses;
  for (int i = 0; i < 10'000; ++i) {
    run(f, x_sample(-i, i * 0.25));
    falses.push_back({{at(i, false)}, sec(i > 0 ? i - 1 : 0)});
  }
  EXPECT_LT(f.total_size(), 1024u);
  Globally<bool, true, false> g({sec(0), sec(5)}, scripted<bool>(falses));
  for (int i = 0; i < 10'000; ++i) run(g, TICK);
  EXPECT_LT(g.total_size(), 2048u);
}

TEST(UnaryTemporal, AWindowThatEndsBeforeItStartsNeverEmits) {
  Eventually<bool, false, false> f({sec(2), sec(1)}, x_above<bool>(0));
  Globally<Interval, false, true> g({sec(2), sec(1)}, x_above<Interval>(0));
  Eventually<double, true, false> e({sec(2), sec(1)}, x_above<double>(0));
  for (int i = 0; i < 20; ++i) {
    EXPECT_TRUE(run(f, x_sample(i % 3, i)).empty());
    EXPECT_TRUE(run(g, x_sample(i % 3, i)).empty());
    EXPECT_TRUE(run(e, x_sample(INF, i)).empty());
  }
}

// RoSI: the value folded so far bounds the final one from one side, the other side stays open
// until the window is complete.
TEST(UnaryTemporal, RosiNarrowsToTheFinalValue) {
  Eventually<Interval, false, true> f({sec(0), sec(2)}, x_above<Interval>(0));
  auto outputs = feed(f, {{1, 0}, {3, 2}});
  expect_outputs<Interval>(outputs[0], {{0, {1, INF}}});
  expect_outputs<Interval>(outputs[1], {{0, {3, 3}}, {2, {3, INF}}});

  Globally<Interval, false, true> g({sec(0), sec(2)}, x_above<Interval>(0));
  outputs = feed(g, {{1, 0}, {3, 2}});
  expect_outputs<Interval>(outputs[0], {{0, {-INF, 1}}});
  expect_outputs<Interval>(outputs[1], {{0, {1, 1}}, {2, {-INF, 3}}});

  // The window [1, 2] starts after the only sample, so nothing is known of it yet.
  Eventually<Interval, false, true> later({sec(1), sec(2)}, x_above<Interval>(0));
  expect_outputs<Interval>(run(later, x_sample(1, 0)), {{0, {-INF, INF}}});
}

// A RoSI window over a child whose value is still open is not complete, however far the
// child's settled outputs reach: neither at time 0 before anything is settled, nor before an
// earlier time of the child settles.
TEST(UnaryTemporal, RosiWaitsForEveryChildValueInTheWindowToSettle) {
  Globally<Interval, false, true> at_zero(
      {sec(0), sec(0)},
      scripted<Interval>({{{at<Interval>(0, {-INF, 1})}, {}}, {{at<Interval>(0, {1, 1})}, {}}}));
  expect_outputs<Interval>(run(at_zero, tick(0)), {{0, {-INF, 1}}});
  expect_outputs<Interval>(run(at_zero, tick(0.5)), {{0, {1, 1}}});
  expect_outputs<Interval>(run(at_zero, tick(1)), {});

  Eventually<Interval, false, true> out_of_order(
      {sec(0), sec(0)},
      scripted<Interval>({{{at<Interval>(0, {0, 5}), at<Interval>(1, {2, 2})}, {}},
                          {{at<Interval>(0, {3, 3})}, {}}}));
  expect_outputs<Interval>(run(out_of_order, tick(1)), {{0, {0, 5}}, {1, {2, 2}}});
  expect_outputs<Interval>(run(out_of_order, tick(1.5)), {{0, {3, 3}}, {1, {2, 2}}});
  expect_outputs<Interval>(run(out_of_order, tick(2)), {});
}

// A child that still narrows a time the cache gave up (its value absorbed by a newer one)
// reopens no time that is already final.
TEST(UnaryTemporal, RosiNeverReopensAFinalTime) {
  Eventually<Interval, false, true> f({sec(0), sec(1)},
                                      scripted<Interval>({{{at<Interval>(0, {1, 2})}, {}},
                                                          {{at<Interval>(1, {3, 3})}, {}},
                                                          {{at<Interval>(0, {1.5, 1.5})}, {}}}));
  expect_outputs<Interval>(run(f, tick(0)), {{0, {1, INF}}});
  expect_outputs<Interval>(run(f, tick(1)), {{0, {3, 3}}, {1, {3, INF}}});
  expect_outputs<Interval>(run(f, tick(2)), {{1, {3, INF}}});
}

// The child's reach says how long a held value stays a bound. F[0.5, 0.5] over F[0, 1], whose
// reach is (0, 1): the inner value held from 0 s at 0.5 s keeps its lower bound (0.5 + 0 is
// known) and opens its upper one (0.5 + 1 is not).
TEST(UnaryTemporal, RosiWidensAHeldValueByTheChildsReach) {
  Eventually<Interval, false, true> f({sec(0.5), sec(0.5)},
                                      std::make_unique<Eventually<Interval, false, true>>(
                                          TimeInterval{sec(0), sec(1)}, x_above<Interval>(0)));
  const auto outputs = feed(f, {{1, 0}, {2, 1}});
  expect_outputs<Interval>(outputs[0], {{0, {-INF, INF}}});
  expect_outputs<Interval>(outputs[1], {{0, {2, INF}}, {0.5, {2, INF}}, {1, {-INF, INF}}});
}

// The child's newest output can lag its input: an Until emits up to its left watermark. A
// window is final once the input, not the child's newest output, lies the child's lookahead
// beyond its end.
TEST(UnaryTemporal, RosiClosesAWindowAsSoonAsTheInputCompletesIt) {
  Eventually<Interval, false, true> f(
      {sec(0.5), sec(1)},
      std::make_unique<Until<Interval, false, true>>(TimeInterval{sec(0.25), sec(0.5)},
                                                     x_above<Interval>(0), x_below<Interval>(0)));
  const auto outputs = feed(f, {{0.5, 0},
                                {-0.5, 0.25},
                                {2, 1.75},
                                {-2, 1.875},
                                {0, 2},
                                {0, 2.25},
                                {0.5, 2.75},
                                {1, 4.125},
                                {2, 4.25},
                                {3, 4.5},
                                {-1, 5.5},
                                {-2, 5.75},
                                {-0.5, 6.25},
                                {3, 6.375},
                                {2, 7.375},
                                {-0.5, 7.875}});
  const std::vector<std::pair<double, Interval>> last = timed(outputs.back());
  const auto at_6_25 =
      std::find_if(last.begin(), last.end(), [](const auto& o) { return o.first == 6.25; });
  ASSERT_NE(at_6_25, last.end());
  EXPECT_TRUE(same_value(at_6_25->second, Interval{-2, -2}));
}

// A NaN that a child value holds for may still be split by a later child time with a number:
// F[0.5, 2](G[1.5, 2](x > 0)) at 9.75 s is -2 (G at 11.75 s), while at 13.5 s the inner values
// known in [10.25, 11.75] are -inf and NaN.
TEST(UnaryTemporal, RosiKeepsAWindowOpenWhereANaNMayStillBeReplaced) {
  Eventually<Interval, false, true> f({sec(0.5), sec(2)},
                                      std::make_unique<Globally<Interval, false, true>>(
                                          TimeInterval{sec(1.5), sec(2)}, x_above<Interval>(0)));
  const auto outputs = feed(f, {{0.5, 0.5},
                                {NaN, 1.75},
                                {NaN, 3},
                                {2, 3.25},
                                {-0.5, 3.75},
                                {0.5, 4},
                                {-2, 5},
                                {3, 5.5},
                                {-2, 6.5},
                                {-INF, 8},
                                {3, 8.75},
                                {0.5, 9.75},
                                {-1, 11},
                                {-INF, 12.25},
                                {NaN, 12.75},
                                {NaN, 13.5},
                                {-2, 13.75}});
  int seen = 0;
  for (const std::vector<Step<Interval>>& update : outputs) {
    for (const auto& [t, value] : timed(update)) {
      if (t != 9.75) continue;
      ++seen;
      EXPECT_LE(value.lo, -2);
      EXPECT_GE(value.hi, -2);
    }
  }
  EXPECT_GT(seen, 0);
  const std::vector<std::pair<double, Interval>> last = timed(outputs.back());
  EXPECT_TRUE(std::any_of(last.begin(), last.end(), [](const auto& o) {
    return o.first == 9.75 && same_value(o.second, Interval{-2, -2});
  }));
}

// A reset operator behaves like a new one; a clone goes on like its original.
template <class Op>
void expect_reset_and_clone_like_new() {
  using Y = typename Op::Value;
  const std::vector<std::pair<double, double>> samples{{1, 0},     {-2, 0.5}, {3, 1.25}, {NaN, 2},
                                                       {0.5, 2.5}, {-1, 4},   {2, 4.75}, {INF, 6}};
  Op used({sec(0.5), sec(1.5)}, x_above<Y>(0));
  const auto first = feed(used, samples);
  used.reset();
  Op fresh({sec(0.5), sec(1.5)}, x_above<Y>(0));
  const auto again = feed(used, samples);
  const auto expected = feed(fresh, samples);
  ASSERT_EQ(again.size(), expected.size());
  for (std::size_t i = 0; i < again.size(); ++i) expect_outputs(again[i], timed(expected[i]));
  for (std::size_t i = 0; i < first.size(); ++i) expect_outputs(first[i], timed(expected[i]));

  Op original({sec(0.5), sec(1.5)}, x_above<Y>(0));
  const std::vector<std::pair<double, double>> head(samples.begin(), samples.begin() + 4);
  const std::vector<std::pair<double, double>> tail(samples.begin() + 4, samples.end());
  feed(original, head);
  const std::unique_ptr<StlOperatorTrait<Y>> copy = original.clone();
  const auto from_original = feed(original, tail);
  const auto from_copy = feed(*copy, tail);
  for (std::size_t i = 0; i < tail.size(); ++i) {
    expect_outputs(from_copy[i], timed(from_original[i]));
    expect_outputs(from_original[i], timed(expected[head.size() + i]));
  }
}

TEST(UnaryTemporal, ResetAndCloneInEveryForm) {
  expect_reset_and_clone_like_new<Eventually<double, false, false>>();
  expect_reset_and_clone_like_new<Globally<bool, false, false>>();
  expect_reset_and_clone_like_new<Eventually<bool, true, false>>();
  expect_reset_and_clone_like_new<Globally<double, true, false>>();
  expect_reset_and_clone_like_new<Eventually<Interval, false, true>>();
  expect_reset_and_clone_like_new<Globally<Interval, false, true>>();
}

}  // namespace
}  // namespace tavrin
