/*
 * Checks write_debug for Step of double, bool and RobustnessInterval. The text quotes the signal
 * name, writes the value in its algebra's debug form and shows the timestamp as compact duration
 * text.
 */
#include "step.hpp"

#include <gtest/gtest.h>

#include <string>

#include "robustness.hpp"

namespace tavrin {
namespace {

TEST(StepDebugForm, WritesSignalValueAndTimestamp) {
  auto text = [](const auto& step) {
    std::string out;
    write_debug(out, step);
    return out;
  };
  EXPECT_EQ(text(Step<double>{intern("x"), 1.0, duration_from_secs(1.5)}),
            "Step { signal: \"x\", value: 1.0, timestamp: 1.5s }");
  EXPECT_EQ(text(Step<bool>{output_name(), false, Duration{}}),
            "Step { signal: \"output\", value: false, timestamp: 0ns }");
  const RobustnessInterval interval{-RobustnessSemantics<double>::INF, 2.5};
  // The fourth Step argument (9 s) does not appear in the text; only the 250ms timestamp is
  // written.
  EXPECT_EQ(
      text(Step<RobustnessInterval>{output_name(), interval, Duration::from_nanos(250'000'000),
                                    Duration::from_secs(9)}),
      "Step { signal: \"output\", value: RobustnessInterval(-inf, 2.5), timestamp: 250ms }");
  // Duration{12, 1} is 12 s plus 1 ns, written at full nanosecond precision as 12.000000001s.
  EXPECT_EQ(text(Step<double>{intern("temp"), -1e-5, Duration{12, 1}}),
            "Step { signal: \"temp\", value: -1e-5, timestamp: 12.000000001s }");
}

}  // namespace
}  // namespace tavrin
