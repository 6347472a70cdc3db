#include "monitor_output.hpp"

#include <gtest/gtest.h>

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

template <class Y>
Step<Y> out(Y value, double secs) {
  return {output_name(), value, duration_from_secs(secs)};
}

template <class Y>
MonitorOutput<Y> output_of(std::vector<std::vector<Step<Y>>> outputs_per_step) {
  MonitorOutput<Y> output{sample("x", 1, 9), {}};
  double at = 0;
  for (const auto& outputs : outputs_per_step) {
    SyncStepResult<Y>& result = output.evaluations.emplace_back(sample("x", 1, at++));
    for (const Step<Y>& s : outputs) result.outputs.push_back(s);
  }
  return output;
}

TEST(MonitorOutput, LastOutputForATimestampWinsInAscendingOrder) {
  const MonitorOutput<double> output =
      output_of<double>({{out(1.0, 2), out(2.0, 1)}, {}, {out(3.0, 2), out(-0.5, 0.5)}});
  EXPECT_EQ(output.to_string(), "t=500ms: -0.5\nt=1s: 2.0\nt=2s: 3.0");
  const std::vector<Step<double>> verdicts = output.verdicts();
  ASSERT_EQ(verdicts.size(), 3U);
  EXPECT_EQ(verdicts[0].signal, "x");
  EXPECT_EQ(verdicts[0].valid_until, Duration::MAX);
}

// Random results, in time order or not and with repeated times, against the rule: one
// verdict per timestamp, ascending, the last output given for it winning.
TEST(MonitorOutput, VerdictsAreTheLastOutputPerTimestampOnRandomResults) {
  std::mt19937 rng(1216);
  for (int i = 0; i < 500; ++i) {
    std::vector<std::vector<Step<double>>> outputs(1 + rng() % 3);
    std::map<Duration, double> last;
    double t = 0;
    for (auto& step_outputs : outputs) {
      for (std::uint32_t k = rng() % 4; k > 0; --k) {
        t = rng() % 3 == 0 ? static_cast<double>(rng() % 4) : t + 1;
        const double value = static_cast<double>(rng() % 100);
        step_outputs.push_back(out(value, t));
        last[duration_from_secs(t)] = value;
      }
    }
    const std::vector<Step<double>> verdicts = output_of<double>(outputs).verdicts();
    ASSERT_EQ(verdicts.size(), last.size()) << "case " << i;
    std::size_t k = 0;
    for (const auto& [at, value] : last) {
      EXPECT_EQ(verdicts[k].timestamp, at) << "case " << i;
      EXPECT_EQ(verdicts[k].value, value) << "case " << i;
      EXPECT_EQ(verdicts[k].signal, "x") << "case " << i;
      ++k;
    }
  }
}

TEST(MonitorOutput, TextFormsOfEachValueKind) {
  EXPECT_EQ(output_of<bool>({{out(true, 1.5)}}).to_string(), "t=1.5s: true");
  EXPECT_EQ(output_of<double>({{out(2.0, 0)}}).to_string(), "t=0ns: 2.0");
  EXPECT_EQ(output_of<RobustnessInterval>({{out(RobustnessInterval{-INF, 1}, 1)}}).to_string(),
            "t=1s: RobustnessInterval(-inf, 1.0)");
  EXPECT_EQ(output_of<double>({{}, {}}).to_string(), "No verdicts available");
}

TEST(MonitorOutput, DebugForm) {
  EXPECT_EQ(MonitorOutput<bool>{}.to_debug_string(),
            "MonitorOutput { input: None, evaluations: [] }");
  EXPECT_EQ(output_of<bool>({{}, {out(false, 0.5), out(true, 1)}}).to_debug_string(),
            "MonitorOutput { input: Some(Step { signal: \"x\", value: 1.0, timestamp: 9s }), "
            "evaluations: [SyncStepResult { sync_step: Step { signal: \"x\", value: 1.0, "
            "timestamp: 0ns }, outputs: [] }, SyncStepResult { sync_step: Step { signal: \"x\", "
            "value: 1.0, timestamp: 1s }, outputs: [Step { signal: \"output\", value: false, "
            "timestamp: 500ms }, Step { signal: \"output\", value: true, timestamp: 1s }] }] }");
}

TEST(MonitorOutput, WithoutInputVerdictsHaveTheEmptyName) {
  MonitorOutput<bool> output = output_of<bool>({{out(true, 1)}});
  output.input.reset();
  EXPECT_EQ(output.verdicts().at(0).signal, "");
}

}  // namespace
}  // namespace tavrin
