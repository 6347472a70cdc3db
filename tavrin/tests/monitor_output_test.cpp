/*
 * Tests the MonitorOutput of one monitor call: an optional input step plus one SyncStepResult per
 * synchronized step, each with its raw outputs. output_of builds such a result from lists of raw
 * outputs, one list per sync step, with input x=1 at 9s and sync steps at 0s, 1s, 2s and so on,
 * and visited walks it through Verdicts::for_each. The tests pin the verdict rule, one per
 * timestamp in ascending order with the last output for that time winning, together with for_each
 * stopping early, values kept bit for bit, and the text and debug forms.
 */
#include "monitor_output.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <limits>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "monitor_test_support.hpp"
#include "test_support.hpp"

namespace tavrin {
namespace {

// What a held output costs: a RoSI batch keeps millions of them.
static_assert(sizeof(RawOutput<bool>) == 24 && sizeof(RawOutput<double>) == 24 &&
              sizeof(RawOutput<RobustnessInterval>) == 32);

// Builds a raw output from seconds; e.g. out(2.0, 0.5) is the value 2.0 at 500ms.
template <class Y>
RawOutput<Y> out(Y value, double secs) {
  return {duration_from_secs(secs), value};
}

template <class Y>
MonitorOutput<Y> output_of(std::vector<std::vector<RawOutput<Y>>> outputs_per_step) {
  // The input step gives the verdicts their signal name, "x", as the tests below expect.
  MonitorOutput<Y> output{sample("x", 1, 9), {}};
  double at = 0;
  for (const auto& outputs : outputs_per_step) {
    // Verdicts take their times from the outputs, not from these sync steps, as the expected texts
    // show.
    SyncStepResult<Y>& result = output.evaluations.emplace_back(sample("x", 1, at++));
    for (const RawOutput<Y>& o : outputs) result.outputs.push_back(o);
  }
  return output;
}

// The verdicts a result's Verdicts visits, in the order visited.
template <class Y>
std::vector<RawOutput<Y>> visited(const MonitorOutput<Y>& output) {
  std::vector<RawOutput<Y>> all;
  // Returning true keeps the visit going; a false return ends it, as a later test checks.
  Verdicts<Y>(output).for_each([&](const RawOutput<Y>& o) {
    all.push_back(o);
    return true;
  });
  return all;
}

TEST(MonitorOutput, LastOutputForATimestampWinsInAscendingOrder) {
  // 2s is given 1.0 and then 3.0 in a later sync step, so 3.0 wins; 1s holds 2.0; 0.5s holds -0.5
  // and sorts first, giving three verdicts.
  const MonitorOutput<double> output =
      output_of<double>({{out(1.0, 2), out(2.0, 1)}, {}, {out(3.0, 2), out(-0.5, 0.5)}});
  EXPECT_EQ(output.to_string(), "t=500ms: -0.5\nt=1s: 2.0\nt=2s: 3.0");
  const std::vector<Step<double>> verdicts = output.verdicts();
  ASSERT_EQ(verdicts.size(), 3U);
  EXPECT_EQ(verdicts[0].signal, "x");
  // Verdicts are built with valid_until set to Duration::MAX.
  EXPECT_EQ(verdicts[0].valid_until, Duration::MAX);
}

// Random results, in time order or not and with repeated times, against the rule: one
// verdict per timestamp, ascending, the last output given for it winning.
TEST(MonitorOutput, VerdictsAreTheLastOutputPerTimestampOnRandomResults) {
  // A fixed seed makes the 500 cases the same on every run.
  std::mt19937 rng(1216);
  for (int i = 0; i < 500; ++i) {
    // One to three sync steps, each getting zero to three outputs below.
    std::vector<std::vector<RawOutput<double>>> outputs(1 + rng() % 3);
    std::map<Duration, double> last;
    double t = 0;
    for (auto& step_outputs : outputs) {
      for (std::uint32_t k = rng() % 4; k > 0; --k) {
        // One time in three jumps to a whole second from 0 to 3, which gives repeats and disorder;
        // otherwise time moves on one second.
        t = rng() % 3 == 0 ? static_cast<double>(rng() % 4) : t + 1;
        const double value = static_cast<double>(rng() % 100);
        step_outputs.push_back(out(value, t));
        // The map models the rule: a later assignment to a key replaces its value, and iteration
        // is ascending.
        last[duration_from_secs(t)] = value;
      }
    }
    const MonitorOutput<double> output = output_of<double>(outputs);
    const std::vector<Step<double>> verdicts = output.verdicts();
    ASSERT_EQ(verdicts.size(), last.size()) << "case " << i;
    // size must count distinct timestamps, not outputs.
    ASSERT_EQ(Verdicts<double>(output).size(), last.size()) << "case " << i;
    const std::vector<RawOutput<double>> seen = visited(output);
    std::size_t k = 0;
    for (const auto& [at, value] : last) {
      EXPECT_EQ(verdicts[k].timestamp, at) << "case " << i;
      EXPECT_EQ(verdicts[k].value, value) << "case " << i;
      EXPECT_EQ(verdicts[k].signal, "x") << "case " << i;
      EXPECT_EQ(seen.at(k), (RawOutput<double>{at, value})) << "case " << i;
      ++k;
    }
  }
}

TEST(MonitorOutput, AVisitThatFailsEndsTheVisits) {
  // The two outputs come in either time order; the first visit returns false, so for_each must
  // stop after one call and itself return false.
  for (const auto& outputs : {std::vector<RawOutput<bool>>{out(true, 1), out(false, 2)},
                              std::vector<RawOutput<bool>>{out(true, 2), out(false, 1)}}) {
    int visits = 0;
    EXPECT_FALSE(Verdicts<bool>(output_of<bool>({outputs})).for_each([&](const RawOutput<bool>&) {
      ++visits;
      return false;
    }));
    EXPECT_EQ(visits, 1);
  }
}

// A result keeps each value as the tree gave it, to the bit: NaN's payload, the sign of zero,
// the infinities, and both bounds of an interval; in order or not.
TEST(MonitorOutput, ValuesKeepEveryBit) {
  // A NaN given by its exact bits, so the test can see whether its payload survives; 1e-310 is a
  // subnormal.
  const double nan = std::bit_cast<double>(std::uint64_t{0xfff8'0000'0000'1234});
  const std::vector<double> values = {nan, -0.0, 0.0, INF, -INF, 1e-310, -2.5};
  // Bits are compared because NaN is never == to itself and -0.0 == 0.0.
  const auto same_bits = [](double a, double b) {
    return std::bit_cast<std::uint64_t>(a) == std::bit_cast<std::uint64_t>(b);
  };
  for (const bool ascending : {true, false}) {
    std::vector<std::vector<RawOutput<double>>> floats(1);
    std::vector<std::vector<RawOutput<RobustnessInterval>>> intervals(1);
    for (std::size_t i = 0; i < values.size(); ++i) {
      // Descending times: with seven values, index 0 gets 7s and index 6 gets 1s, so verdict k
      // holds index size-1-k.
      const double at = ascending ? static_cast<double>(i) : static_cast<double>(values.size() - i);
      // Each upper bound is the value three places on, so lo and hi differ and swapped bounds
      // would be caught.
      const double other = values[(i + 3) % values.size()];
      floats[0].push_back(out(values[i], at));
      intervals[0].push_back(out(RobustnessInterval{values[i], other}, at));
    }
    const std::vector<Step<double>> float_verdicts = output_of(floats).verdicts();
    const std::vector<Step<RobustnessInterval>> interval_verdicts = output_of(intervals).verdicts();
    ASSERT_EQ(float_verdicts.size(), values.size());
    ASSERT_EQ(interval_verdicts.size(), values.size());
    for (std::size_t k = 0; k < values.size(); ++k) {
      const std::size_t i = ascending ? k : values.size() - 1 - k;
      EXPECT_TRUE(same_bits(float_verdicts[k].value, values[i])) << k << " " << ascending;
      EXPECT_TRUE(same_bits(interval_verdicts[k].value.lo, values[i])) << k << " " << ascending;
      EXPECT_TRUE(same_bits(interval_verdicts[k].value.hi, values[(i + 3) % values.size()]))
          << k << " " << ascending;
    }
  }
  // Time 0 prints as 0ns, NaN as NaN, and negative zero keeps its sign.
  EXPECT_EQ(output_of<double>({{out(nan, 0), out(-0.0, 1), out(-INF, 2)}}).to_string(),
            "t=0ns: NaN\nt=1s: -0.0\nt=2s: -inf");
}

TEST(MonitorOutput, TextFormsOfEachValueKind) {
  EXPECT_EQ(output_of<bool>({{out(true, 1.5)}}).to_string(), "t=1.5s: true");
  EXPECT_EQ(output_of<double>({{out(2.0, 0)}}).to_string(), "t=0ns: 2.0");
  EXPECT_EQ(output_of<RobustnessInterval>({{out(RobustnessInterval{-INF, 1}, 1)}}).to_string(),
            "t=1s: RobustnessInterval(-inf, 1.0)");
  // Sync steps without outputs give no verdicts, and the text is then this fixed line.
  EXPECT_EQ(output_of<double>({{}, {}}).to_string(), "No verdicts available");
}

TEST(MonitorOutput, DebugForm) {
  // A default-built result has no input and no evaluations.
  EXPECT_EQ(MonitorOutput<bool>{}.to_debug_string(),
            "MonitorOutput { input: None, evaluations: [] }");
  // The debug form lists every sync step, even one without outputs, and shows raw outputs as steps
  // named output, in the order given.
  EXPECT_EQ(output_of<bool>({{}, {out(false, 0.5), out(true, 1)}}).to_debug_string(),
            "MonitorOutput { input: Some(Step { signal: \"x\", value: 1.0, timestamp: 9s }), "
            "evaluations: [SyncStepResult { sync_step: Step { signal: \"x\", value: 1.0, "
            "timestamp: 0ns }, outputs: [] }, SyncStepResult { sync_step: Step { signal: \"x\", "
            "value: 1.0, timestamp: 1s }, outputs: [Step { signal: \"output\", value: false, "
            "timestamp: 500ms }, Step { signal: \"output\", value: true, timestamp: 1s }] }] }");
}

TEST(MonitorOutput, WithoutInputVerdictsHaveTheEmptyName) {
  MonitorOutput<bool> output = output_of<bool>({{out(true, 1)}});
  // With no input step, verdicts get the empty signal name.
  output.input.reset();
  EXPECT_EQ(output.verdicts().at(0).signal, "");
}

}  // namespace
}  // namespace tavrin
