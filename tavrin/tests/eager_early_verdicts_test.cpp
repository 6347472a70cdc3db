// Eager verdicts under a connective come at the step that decides them, not when the slower
// operand's watermark passes them.

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "monitor_test_support.hpp"

namespace tavrin {
namespace {

// The verdict lines of each step fed, in feeding order; an empty string for a step that
// gives none.
std::vector<std::string> lines_per_step(StlMonitor<bool>& monitor,
                                        const std::vector<Step<double>>& steps) {
  std::vector<std::string> lines;
  for (const Step<double>& step : steps) {
    const MonitorOutput<bool> output = monitor.process_step(step);
    std::string text;
    if (!output.verdicts().empty()) output.write_text(text);
    lines.push_back(std::move(text));
  }
  return lines;
}

// x rises above 20 at 5 s only: G[0, 5](x < 20) is false at every time from 0 to 5, all
// decided by the sample of x at 5 s, while y > 10 holds throughout.
TEST(EagerConjunction, GivesEveryTimeItsTemporalOperandDecidedAtOnce) {
  StlMonitor<bool> monitor =
      monitor_of<bool>("G[0, 5](x < 20) && y > 10", Semantics::EagerQualitative);
  std::vector<Step<double>> steps;
  for (int t = 0; t < 12; ++t) {
    steps.push_back(sample("x", t == 5 ? 30.0 : 10.0, t));
    steps.push_back(sample("y", 15.0, t));
  }
  std::vector<std::string> expected(steps.size());
  expected[10] = "t=0ns: false\nt=1s: false\nt=2s: false\nt=3s: false\nt=4s: false\nt=5s: false";
  expected[22] = "t=6s: true";
  EXPECT_EQ(lines_per_step(monitor, steps), expected);
}

// x decides the conjunction false everywhere; y then gives F[0, 1](y > 0) new times at 1 and
// 2, inside the stretch that x alone had already been walked through.
TEST(EagerConjunction, DecidesTheTimesTheSlowerOperandAddsBehindTheWalk) {
  auto built = StlMonitor<bool>::builder()
                   .formula(parsed("(x > 0) && F[0, 1](y > 0)"))
                   .semantics(Semantics::EagerQualitative)
                   .initialize_signal(intern("x"), -1.0)
                   .initialize_signal(intern("y"), -1.0)
                   .build();
  ASSERT_TRUE(built);
  EXPECT_EQ(lines_per_step(*built, {sample("x", -1, 5), sample("y", 1, 2), sample("y", 1, 3)}),
            (std::vector<std::string>{"t=0ns: false\nt=5s: false", "t=1s: false\nt=2s: false",
                                      "t=3s: false"}));
}

}  // namespace
}  // namespace tavrin
