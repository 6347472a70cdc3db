/*
 * Tests StlMonitor directly: its configuration text, how the start time is set, how initial zero
 * values are fed, late steps, batch order, reset, and failure on a missing variable. Most monitors
 * come from monitor_of, which starts signals at zero; tests that leave out a variable build
 * through the builder themselves. Steps go in by process_step or update_batch, and each call
 * returns a MonitorOutput whose sync steps show the order in which the tree was fed. verdicts_of
 * joins the verdict text of successive calls.
 */
#include "monitor.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "monitor_test_support.hpp"
#include "test_support.hpp"

namespace tavrin {
namespace {

using enum Semantics;
using enum Algorithm;

TEST(Monitor, TextFormIsTheConfigurationBlock) {
  Variables variables;
  // The monitor sees later changes to this Variables object, as the second expectation shows.
  auto built =
      StlMonitor<double>::builder().formula(parsed("!(x > 0.5)")).variables(variables).build();
  ASSERT_TRUE(built);
  EXPECT_EQ(built->to_string(),
            "STL Monitor Configuration:\n"
            "  Specification: ¬(x > 0.5)\n"
            "  Algorithm: Incremental\n"
            "  Semantics: DelayedQuantitative\n"
            "  Signal interpolation: ZeroOrderHold\n"
            "  Temporal Depth: 0ns\n");
  // Once a variable exists, the text gains a Variables section listing it.
  variables.set("lim", 3.0);
  EXPECT_EQ(built->to_string(),
            "STL Monitor Configuration:\n"
            "  Specification: ¬(x > 0.5)\n"
            "  Algorithm: Incremental\n"
            "  Semantics: DelayedQuantitative\n"
            "  Signal interpolation: ZeroOrderHold\n"
            "  Temporal Depth: 0ns\n"
            "  Variables:\n"
            "    $lim = 3\n");
}

TEST(Monitor, NaiveTextFormKeepsTheImplication) {
  StlMonitor<bool> monitor =
      monitor_of<bool>("x > 1 -> F[0, 0.5](y > 2)", DelayedQualitative, Naive);
  // In naive mode the implication stays in the specification, and the temporal depth is the end of
  // the F interval, 0.5s, printed as 500ms.
  EXPECT_EQ(monitor.to_string(),
            "STL Monitor Configuration:\n"
            "  Specification: (x > 1) → (F[0, 0.5](y > 2))\n"
            "  Algorithm: Naive\n"
            "  Semantics: DelayedQualitative\n"
            "  Signal interpolation: ZeroOrderHold\n"
            "  Temporal Depth: 500ms\n");
}

TEST(Monitor, FirstStepSetsTheStartTimeAndEarlierOutputsAreDropped) {
  StlMonitor<double> monitor = monitor_of<double>("F[0, 2](x > 0)", DelayedQuantitative, Naive);
  // No step has come yet, so there is no start time.
  EXPECT_EQ(monitor.start_time(), std::nullopt);
  const std::vector<Step<double>> steps = {sample("x", 1, 5), sample("x", 2, 6), sample("x", 3, 7),
                                           sample("x", 4, 8)};
  // The step at 7s evaluates 5s, the first time at or after the start.
  EXPECT_EQ(verdicts_of(monitor, steps), "t=5s: 3.0\nt=6s: 4.0");
  // The start time is the first step's time, 5s, though the first verdict arrives only with the
  // step at 7s; F[0, 2] at 5s is max(1, 2, 3) = 3.0.
  EXPECT_EQ(monitor.start_time(), duration_from_secs(5));
}

TEST(Monitor, IncrementalVerdictsStartAtTheFirstSample) {
  StlMonitor<double> monitor = monitor_of<double>("G[0, 2](x > 0)", DelayedQuantitative);
  const MonitorOutput<double> first = monitor.process_step(sample("x", 1, 5));
  // The first step gives one sync step.
  EXPECT_EQ(first.evaluations.size(), 1U);
  // G[0, 2] at 5s needs x up to 7s, so 5s is settled with min(1, 2, 3) = 1.0 and 6s with min(2, 3,
  // 4) = 2.0.
  EXPECT_EQ(verdicts_of(monitor, {sample("x", 2, 6), sample("x", 3, 7), sample("x", 4, 8)}),
            "t=5s: 1.0\nt=6s: 2.0");
}

TEST(Monitor, InitialValuesReachTheTreeFirstInNameOrder) {
  // On the first step the zero values at 0ns are fed before it, x before y by name; the
  // conjunction outputs min(0, 0) = 0.0 at 0ns only once y's zero is in.
  StlMonitor<double> monitor = monitor_of<double>("y > 0 && x > 0", DelayedQuantitative, Naive);
  EXPECT_EQ(monitor.start_time(), Duration{});
  const MonitorOutput<double> output = monitor.process_step(sample("y", 2, 1));
  EXPECT_EQ(output.to_debug_string(),
            "MonitorOutput { input: Some(Step { signal: \"y\", value: 2.0, timestamp: 1s }), "
            "evaluations: [SyncStepResult { sync_step: Step { signal: \"x\", value: 0.0, "
            "timestamp: 0ns }, outputs: [] }, SyncStepResult { sync_step: Step { signal: \"y\", "
            "value: 0.0, timestamp: 0ns }, outputs: [Step { signal: \"output\", value: 0.0, "
            "timestamp: 0ns }] }, SyncStepResult { sync_step: Step { signal: \"y\", value: 2.0, "
            "timestamp: 1s }, outputs: [] }] }");
}

TEST(Monitor, LateStepKeepsItsInputAndHasNoEvaluations) {
  StlMonitor<bool> monitor = monitor_of<bool>("x > 0", DelayedQualitative);
  monitor.process_step(sample("x", 1, 2));
  testing::internal::CaptureStderr();
  // x at 1s comes after x at 2s, so it is ignored with a warning that names the last accepted
  // time, yet the output still records it as input.
  const MonitorOutput<bool> late = monitor.process_step(sample("x", 5, 1));
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "Warning: Ignoring step for signal 'x' at 1s. Timestamp must be strictly increasing "
            "(last: 2s).\n");
  EXPECT_EQ(late.to_debug_string(),
            "MonitorOutput { input: Some(Step { signal: \"x\", value: 5.0, timestamp: 1s }), "
            "evaluations: [] }");
  EXPECT_EQ(late.to_string(), "No verdicts available");
  // The monitor keeps working after the ignored step.
  EXPECT_EQ(verdicts_of(monitor, {sample("x", -1, 3)}), "t=3s: false");
}

TEST(Monitor, BatchesRunInStableTimestampOrder) {
  StlMonitor<double> monitor = monitor_of<double>("x > 0 || y > 0", DelayedQuantitative, Naive);
  // A stable sort by time gives y5 and x3 at 1s in batch order, then x1 and y-1 at 2s, after the
  // initial zeros x0 and y0.
  const std::vector<Step<double>> batch = {sample("x", 1, 2), sample("y", 5, 1), sample("x", 3, 1),
                                           sample("y", -1, 2)};
  testing::internal::CaptureStderr();
  const MonitorOutput<double> output = monitor.update_batch(batch);
  // Sorting first means no step of the batch counts as late.
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  std::vector<std::string> fed;
  for (const auto& result : output.evaluations) {
    fed.push_back(std::string(result.sync_step.signal.view()) +
                  std::to_string(static_cast<int>(result.sync_step.value)));
  }
  EXPECT_EQ(fed, (std::vector<std::string>{"x0", "y0", "y5", "x3", "x1", "y-1"}));
  EXPECT_EQ(output.input->signal, "y");
  // Max robustness per time: 0s max(0, 0) = 0.0, 1s max(3, 5) = 5.0, 2s max(1, -1) = 1.0; the
  // input is the last step after sorting, y at 2s.
  EXPECT_EQ(output.to_string(), "t=0ns: 0.0\nt=1s: 5.0\nt=2s: 1.0");
}

TEST(Monitor, EmptyBatchTouchesNothing) {
  StlMonitor<bool> monitor = monitor_of<bool>("x > 0", DelayedQualitative);
  // An empty batch has no input, feeds no initial values and leaves the start time unset.
  const MonitorOutput<bool> empty = monitor.update_batch({});
  EXPECT_EQ(empty.to_debug_string(), "MonitorOutput { input: None, evaluations: [] }");
  EXPECT_EQ(monitor.start_time(), std::nullopt);
  EXPECT_EQ(verdicts_of(monitor, {sample("x", 1, 0.5)}), "t=500ms: true");
}

TEST(Monitor, ResetAcceptsEarlierStepsAgain) {
  StlMonitor<double> monitor = monitor_of<double>("!(x < 0)", DelayedQuantitative);
  monitor.process_step(sample("x", 1, 5));
  // reset clears the start time, so a step at 1s, earlier than the 5s seen before, is accepted.
  monitor.reset();
  EXPECT_EQ(monitor.start_time(), std::nullopt);
  EXPECT_EQ(verdicts_of(monitor, {sample("x", 2, 1)}), "t=1s: 2.0");
  EXPECT_EQ(monitor.start_time(), duration_from_secs(1));
}

TEST(Monitor, ResetReleasesInitialValuesAgain) {
  StlMonitor<double> monitor = monitor_of<double>("x > 0 && y > 0", DelayedQuantitative, Naive);
  const std::vector<Step<double>> steps = {sample("x", 1, 1), sample("y", 2, 1)};
  const std::string first = verdicts_of(monitor, steps);
  monitor.reset();
  // Reset with initial values puts the start back at 0ns, so the zeros are fed again.
  EXPECT_EQ(monitor.start_time(), Duration{});
  EXPECT_EQ(verdicts_of(monitor, steps), first);
  // 0ns gives min(0, 0) = 0.0; 1s gives min(1, 2) = 1.0.
  EXPECT_EQ(first, "t=0ns: 0.0\nt=1s: 1.0");
}

TEST(Monitor, MissingVariableFailsTheCallAndLeavesTheMonitorUsable) {
  Variables variables;
  auto built = StlMonitor<bool>::builder()
                   .formula(parsed("!(x > $lim)"))
                   .semantics(DelayedQualitative)
                   .variables(variables)
                   .build();
  ASSERT_TRUE(built);
  // The call fails with the missing variable's message instead of returning a result.
  EXPECT_EQ(failure_of([&] { built->process_step(sample("x", 1, 1)); }),
            "Variable 'lim' not found in context");
  // The failed step still fixed the start time.
  EXPECT_EQ(built->start_time(), duration_from_secs(1));
  variables.set("lim", 0.5);
  // The failed step was accepted by the synchronizer, so its time cannot come again.
  testing::internal::CaptureStderr();
  EXPECT_EQ(built->process_step(sample("x", 1, 1)).evaluations.size(), 0U);
  EXPECT_NE(testing::internal::GetCapturedStderr(), "");
  // After the variable is set, x=0 at 2s gives !(0 > 0.5), true.
  EXPECT_EQ(verdicts_of(*built, {sample("x", 0, 2)}), "t=2s: true");
}

// The failing step is consumed; the steps queued behind it are fed first by the next call, and
// the rest of the batch was never seen.
TEST(Monitor, FailureMidBatchKeepsTheStepsQueuedBehindIt) {
  Variables variables;
  auto built = StlMonitor<double>::builder()
                   .formula(parsed("x > 0 && y > $lim"))
                   .variables(variables)
                   .initialize_signals_to_zero()
                   .build();
  ASSERT_TRUE(built);
  const std::vector<Step<double>> batch = {sample("x", 1, 1), sample("y", 2, 2), sample("x", 3, 3)};
  EXPECT_EQ(failure_of([&] { built->update_batch(batch); }), "Variable 'lim' not found in context");
  variables.set("lim", 1);
  const MonitorOutput<double> output = built->process_step(sample("y", 4, 2));
  std::vector<std::string> fed;
  for (const auto& result : output.evaluations) {
    fed.push_back(std::string(result.sync_step.signal.view()) +
                  std::to_string(static_cast<int>(result.sync_step.value)));
  }
  EXPECT_EQ(fed, (std::vector<std::string>{"x1", "y4"}));
  // y at 0 was consumed by the failure, so the conjunction knows y only from 2s on.
  EXPECT_EQ(output.to_string(), "No verdicts available");
  // At 2s x holds 1 from 1s and y is 4 - 1 = 3, so min(1, 3) = 1.0.
  EXPECT_EQ(verdicts_of(*built, {sample("x", 5, 3)}), "t=2s: 1.0");
  built->reset();
  variables.set("lim", -1);
  // With lim = -1 the y part is y + 1: 0ns min(0, 1) = 0.0, 1s min(1, 1) = 1.0, 2s min(1, 3) =
  // 1.0.
  EXPECT_EQ(verdicts_of(*built, batch), "t=0ns: 0.0\nt=1s: 1.0\nt=2s: 1.0");
}

}  // namespace
}  // namespace tavrin
