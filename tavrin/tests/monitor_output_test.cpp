#include "monitor_output.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

#include "monitor_test_support.hpp"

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

TEST(MonitorOutput, TextFormsOfEachValueKind) {
  constexpr double INF = std::numeric_limits<double>::infinity();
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
