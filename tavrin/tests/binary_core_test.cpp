/*
 * Unit tests for the building blocks of the binary connectives. They cover which values decide or
 * finish each value kind, how steps are routed to a child, and how a child's watermark moves with
 * its outputs and answers. They also cover the bounds that limit a side's cache, and how
 * BinaryCore combines its two sides and clears them on reset.
 */
#include "operators/binary_core.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <memory>
#include <optional>
#include <vector>

#include "scripted_operator.hpp"
#include "test_support.hpp"

namespace tavrin {
namespace {

// Only the timestamps matter to the watermark, so every output carries the value false.
std::vector<Step<bool>> outputs_at(std::vector<double> times) {
  std::vector<Step<bool>> outputs;
  for (double t : times) outputs.push_back({output_name(), false, sec(t)});
  return outputs;
}

// The values that decide a connective alone, and which values can no longer narrow.
TEST(ValueFacts, DecisiveAndFinalValuesOfEachKind) {
  using F = RobustnessSemantics<double>;
  using B = RobustnessSemantics<bool>;
  using I = RobustnessSemantics<RobustnessInterval>;
  // Only negative infinity decides a float conjunction; NaN and the most negative finite value
  // leave it open.
  EXPECT_TRUE(F::decides_and(-INF) && !F::decides_and(NaN) && !F::decides_and(-1e308));
  EXPECT_TRUE(F::decides_or(INF) && !F::decides_or(NaN) && !F::decides_or(-INF));
  EXPECT_TRUE(B::decides_and(false) && !B::decides_and(true));
  EXPECT_TRUE(B::decides_or(true) && !B::decides_or(false));
  // An interval decides only when both bounds sit at the deciding infinity; one open bound is not
  // enough.
  EXPECT_TRUE(I::decides_and({-INF, -INF}) && !I::decides_and({-INF, 0}));
  EXPECT_TRUE(I::decides_or({INF, INF}) && !I::decides_or({0, INF}));

  EXPECT_TRUE(F::is_final(NaN) && B::is_final(false));
  EXPECT_FALSE(F::shows_final(1.0) || B::shows_final(true));
  // Point intervals, including NaN-NaN and negative infinity, count as final and show it.
  for (const RobustnessInterval x :
       {RobustnessInterval{1, 1}, RobustnessInterval{NaN, NaN}, RobustnessInterval{-INF, -INF}}) {
    EXPECT_TRUE(I::is_final(x) && I::shows_final(x)) << x.lo;
  }
  // Intervals with distinct bounds, or with only one NaN bound, are neither final nor shown final.
  for (const RobustnessInterval x :
       {RobustnessInterval{-INF, INF}, RobustnessInterval{0, 1}, RobustnessInterval{NaN, 1}}) {
    EXPECT_FALSE(I::is_final(x) || I::shows_final(x)) << x.lo;
  }
}

// An empty signal set routes every name to the child; a non-empty set routes only its members.
TEST(Routing, ChildWithoutSignalsTakesEveryStep) {
  const NameSet none;
  const NameSet x{intern("x")};
  EXPECT_TRUE(routes_to(none, intern("y")));
  EXPECT_TRUE(routes_to(x, intern("x")));
  EXPECT_FALSE(routes_to(x, intern("y")));
}

// Each row: the outputs and the known_through answer of one update, and the watermark after.
struct WatermarkTurn {
  std::vector<double> outputs;
  std::optional<double> known_through;
  std::optional<double> expected;
};

// The watermark is taken by value, so each call replays its rows on a fresh copy, checking the
// value after every row.
void play(Watermark watermark, const std::vector<WatermarkTurn>& turns) {
  for (std::size_t i = 0; i < turns.size(); ++i) {
    const WatermarkTurn& turn = turns[i];
    const std::optional<Duration> k =
        turn.known_through ? std::optional(sec(*turn.known_through)) : std::nullopt;
    watermark.observe(outputs_at(turn.outputs), k);
    const std::optional<Duration> expected =
        turn.expected ? std::optional(sec(*turn.expected)) : std::nullopt;
    EXPECT_EQ(watermark.get(), expected) << "after turn " << i;
  }
}

// With no answers the watermark follows the largest output time seen, so an output at 2 after 3
// leaves it at 3.
TEST(WatermarkRule, FollowsTheNewestOutputOfAChildThatStatesNothing) {
  play(Watermark(), {
                        {{}, std::nullopt, std::nullopt},
                        {{1, 3}, std::nullopt, 3},
                        {{}, std::nullopt, 3},
                        // A child whose outputs go back in time does not pull it back.
                        {{2}, std::nullopt, 3},
                        {{5}, std::nullopt, 5},
                    });
}

TEST(WatermarkRule, AnswerWithoutOutputLeavesAnAbsentWatermarkAbsent) {
  // The answer 4 alone creates nothing; once an output at 2 arrives, the watermark is 2 rather
  // than 4.
  play(Watermark(), {{{}, 4, std::nullopt}, {{2}, 4, 2}});
}

// An eager child emits a decided time ahead of what it knows and later catches up without
// emitting that time again: the watermark must rise with the child's answer, or the parent
// waits for an output that never comes.
TEST(WatermarkRule, RisesWithAnEagerChildThatCatchesUpSilently) {
  // Outputs reach 8 but the answer is 5, so the watermark is 5. Answers of 7 and 8 then lift it,
  // while the answer 10 stops at 8, the newest output seen, until 9 arrives.
  play(Watermark(), {
                        {{6, 8}, 5, 5},
                        {{7}, 7, 7},
                        {{}, 8, 8},
                        {{}, 10, 8},
                        {{9}, 10, 9},
                    });
}

TEST(WatermarkRule, StartsAtTheGivenTimeAndResetsToIt) {
  Watermark watermark(Duration{});
  EXPECT_EQ(watermark.get(), Duration{});
  watermark.observe(outputs_at({2}), std::nullopt);
  EXPECT_EQ(watermark.get(), sec(2));
  // After reset the earlier output at 2 is forgotten, so the answer 1 with no outputs leaves the
  // watermark at its start.
  watermark.reset();
  EXPECT_EQ(watermark.get(), Duration{});
  watermark.observe(outputs_at({}), sec(1));
  EXPECT_EQ(watermark.get(), Duration{});
}

// A bound with no time admits everything; a strict bound excludes its own time, and an inclusive
// bound admits it.
TEST(CacheBoundTest, StrictAndInclusiveBounds) {
  const CacheBound any{};
  const CacheBound strict{sec(2), false};
  const CacheBound inclusive{sec(2), true};
  EXPECT_TRUE(any.admits(Duration{}));
  EXPECT_FALSE(strict.admits(sec(2)));
  EXPECT_TRUE(strict.admits(sec(2.5)));
  EXPECT_TRUE(inclusive.admits(sec(2)));
  EXPECT_FALSE(inclusive.admits(sec(1.5)));
}

// The delayed and eager forms take what comes after `last_emitted`; the RoSI form everything
// from the step in force there, or everything while none is.
TEST(CacheBoundTest, OfEachForm) {
  BinarySide<double> side(
      std::make_unique<ScriptedOperator<double>>(std::vector<ScriptedTurn<double>>{}), Watermark());
  // Neither form bounds the cache while nothing has been emitted, nor while the cache is empty.
  EXPECT_FALSE(side.bound_after<false>(std::nullopt).time);
  EXPECT_FALSE(side.bound_after<true>(sec(3)).time);
  side.cache.insert_step({output_name(), 1.0, sec(2)});
  side.cache.insert_step({output_name(), 1.0, sec(4)});
  const CacheBound delayed = side.bound_after<false>(sec(3));
  EXPECT_TRUE(!delayed.admits(sec(3)) && delayed.admits(sec(3.5)));
  // At 3 the step in force is the one at 2, so the RoSI bound admits 2 inclusively and rejects
  // 1.5.
  const CacheBound rosi = side.bound_after<true>(sec(3));
  EXPECT_TRUE(rosi.admits(sec(2)) && !rosi.admits(sec(1.5)));
  // At 1 no cached step is in force yet, since the first is at 2, so the RoSI bound is unbounded.
  EXPECT_FALSE(side.bound_after<true>(sec(1)).time);
}

using Interval = RobustnessInterval;

OperatorPtr<Interval> silent() {
  return std::make_unique<ScriptedOperator<Interval>>(std::vector<ScriptedTurn<Interval>>{});
}

// On the left, times 1 and 2 hold final intervals and 4 is the first open one. The right's open
// step at 3 is earlier, so the core reports 3.
TEST(BinaryCoreTest, EarliestOpenTimeOverBothCaches) {
  BinaryCore<Interval> core(silent(), silent());
  EXPECT_EQ(core.earliest_open(), std::nullopt);
  EXPECT_EQ(core.held_at_open(sec(9)), sec(9));
  core.left.cache.insert_step({output_name(), {1, 1}, sec(1)});
  core.left.cache.insert_step({output_name(), {NaN, NaN}, sec(2)});
  core.left.cache.insert_step({output_name(), {-INF, 1}, sec(4)});
  core.right.cache.insert_step({output_name(), {0, 2}, sec(3)});
  EXPECT_EQ(core.left.earliest_open(), sec(4));
  EXPECT_EQ(core.earliest_open(), sec(3));
  // held_at_open gives the asked time capped at the earliest open time: 9 becomes 3, while 2 stays
  // 2.
  EXPECT_EQ(core.held_at_open(sec(9)), sec(3));
  EXPECT_EQ(core.held_at_open(sec(2)), sec(2));
}

TEST(BinaryCoreTest, ResetKeepsRoutingSetsAndReturnsWatermarksToTheirStart) {
  BinaryCore<bool> core(
      std::make_unique<ScriptedOperator<bool>>(
          std::vector<ScriptedTurn<bool>>{{{{1, false}}, std::nullopt}}, NameSet{intern("x")}),
      std::make_unique<ScriptedOperator<bool>>(
          std::vector<ScriptedTurn<bool>>{{{{2, true}}, std::nullopt}}, NameSet{intern("y")}),
      Watermark(Duration{}));
  EXPECT_EQ(core.get_signal_identifiers(), (NameSet{intern("x"), intern("y")}));
  const Step<double> x{intern("x"), 0.0, sec(1)};
  // The step on x reaches only the left child, whose output at 1 raises its watermark. The right
  // side keeps its start of zero, which is therefore the earlier watermark.
  core.take_step<false>(x, std::nullopt);
  EXPECT_EQ(core.left.watermark.get(), sec(1));
  EXPECT_EQ(core.right.watermark.get(), Duration{});
  EXPECT_EQ(core.earlier_watermark(), Duration{});
  EXPECT_EQ(core.left.cache.size(), 1U);
  EXPECT_TRUE(core.right.cache.empty());

  // Reset clears the caches and returns the watermarks to zero but keeps each side's routing set.
  core.reset();
  EXPECT_TRUE(core.left.cache.empty());
  EXPECT_EQ(core.left.watermark.get(), Duration{});
  EXPECT_EQ(core.left.signals, NameSet{intern("x")});
  // The same step after reset lifts the left watermark to 1 again, as on the first run.
  core.take_step<false>(x, std::nullopt);
  EXPECT_EQ(core.left.watermark.get(), sec(1));
}

}  // namespace
}  // namespace tavrin
