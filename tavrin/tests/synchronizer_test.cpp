/*
 * Tests Synchronizer's input queue. `feed` passes each step to evaluate, drains queue() after
 * every step into "signal@time=value" strings, and captures standard error for the whole run. The
 * cases cover per-signal order, releasing initial values at time 0, steps at 0 replacing initial
 * values, dropping non-increasing timestamps with a single warning line, and reset.
 */
#include "synchronizer.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "monitor_test_support.hpp"
#include "text_forms.hpp"

namespace tavrin {
namespace {

// What the queue holds after the steps, as "x@1s=2" items, and what went to standard error.
struct Fed {
  std::vector<std::string> queued;
  std::string warnings;
};

Fed feed(Synchronizer& synchronizer, const std::vector<Step<double>>& steps) {
  // Capture spans the whole loop so warnings from any step land in one string. It must be paired
  // with the GetCapturedStderr call after the loop.
  testing::internal::CaptureStderr();
  Fed fed;
  for (const Step<double>& step : steps) {
    synchronizer.evaluate(step);
    Ring<Step<double>>& queue = synchronizer.queue();
    // Draining after every evaluate records items in the order they become available, not just the
    // queue's final contents.
    while (!queue.empty()) {
      const Step<double>& s = queue.front();
      std::string item = std::string(s.signal.view()) + "@";
      write_duration(item, s.timestamp);
      // Values are cast to int, so the cases use whole numbers only; 2.5 would print as 2.
      item += "=" + std::to_string(static_cast<int>(s.value));
      fed.queued.push_back(item);
      queue.pop_front();
    }
  }
  fed.warnings = testing::internal::GetCapturedStderr();
  return fed;
}

InitialValues x_and_y() { return {{intern("x"), 7}, {intern("y"), 8}}; }

TEST(Synchronizer, QueuesAndReleasesInitialValues) {
  struct Case {
    const char* name;
    InitialValues initial;
    std::vector<Step<double>> steps;
    std::vector<std::string> queued;
  };
  // Without initial values, steps queue as they arrive, so x at 2s precedes y at 1s. With initial
  // values, the first step past time 0 releases them all at 0ns ahead of itself. The release is in
  // byte order of names (B, a, ab) and includes names no step uses. A step at 0 takes its signal's
  // initial place, and once every signal has a step at 0 no initial value is released.
  const std::vector<Case> cases = {
      {"order is per signal", {}, {sample("x", 1, 2), sample("y", 2, 1)}, {"x@2s=1", "y@1s=2"}},
      {"release before the first step past 0",
       x_and_y(),
       {sample("y", 1, 1)},
       {"x@0ns=7", "y@0ns=8", "y@1s=1"}},
      {"a step at 0 takes its signal's place",
       x_and_y(),
       {sample("x", 1, 0), sample("y", 2, 0.5)},
       {"x@0ns=1", "y@0ns=8", "y@500ms=2"}},
      {"steps at 0 of every signal release nothing",
       x_and_y(),
       {sample("x", 1, 0), sample("y", 2, 0)},
       {"x@0ns=1", "y@0ns=2"}},
      {"names the formula does not read are released too",
       {{intern("z"), 9}, {intern("x"), 7}, {intern("y"), 8}},
       {sample("x", 1, 1)},
       {"x@0ns=7", "y@0ns=8", "z@0ns=9", "x@1s=1"}},
      {"name order is by bytes",
       {{intern("ab"), 1}, {intern("a"), 2}, {intern("B"), 3}},
       {sample("a", 4, 1)},
       {"B@0ns=3", "a@0ns=2", "ab@0ns=1", "a@1s=4"}},
  };
  for (const Case& c : cases) {
    Synchronizer synchronizer(SignalInterpolation::ZeroOrderHold);
    // An empty table skips the call, so those cases run with no set_initial_values at all.
    if (!c.initial.empty()) synchronizer.set_initial_values(c.initial);
    const Fed fed = feed(synchronizer, c.steps);
    EXPECT_EQ(fed.queued, c.queued) << c.name;
    EXPECT_EQ(fed.warnings, "") << c.name;
  }
}

TEST(Synchronizer, DropsLateStepsWithOneWarningLine) {
  struct Case {
    const char* name;
    InitialValues initial;
    std::vector<Step<double>> steps;
    std::vector<std::string> queued;
    std::string warnings;
  };
  // A step not strictly after its signal's last timestamp is dropped with one warning line. After
  // the release at 0, the initial value counts as x's last time, so x at 0 is refused with last
  // 0ns. A dropped step triggers no release.
  const std::vector<Case> cases = {
      {"duplicate",
       {},
       {sample("x", 1, 1), sample("x", 2, 1)},
       {"x@1s=1"},
       "Warning: Ignoring step for signal 'x' at 1s. Timestamp must be strictly increasing "
       "(last: 1s).\n"},
      {"earlier",
       {},
       {sample("x", 1, 1.5), sample("x", 2, 0.25), sample("x", 3, 2)},
       {"x@1.5s=1", "x@2s=3"},
       "Warning: Ignoring step for signal 'x' at 250ms. Timestamp must be strictly increasing "
       "(last: 1.5s).\n"},
      {"0 after the release",
       x_and_y(),
       {sample("y", 1, 1), sample("x", 2, 0)},
       {"x@0ns=7", "y@0ns=8", "y@1s=1"},
       "Warning: Ignoring step for signal 'x' at 0ns. Timestamp must be strictly increasing "
       "(last: 0ns).\n"},
      {"a dropped step releases nothing",
       x_and_y(),
       {sample("x", 1, 0), sample("x", 2, 0), sample("y", 3, 0)},
       {"x@0ns=1", "y@0ns=3"},
       "Warning: Ignoring step for signal 'x' at 0ns. Timestamp must be strictly increasing "
       "(last: 0ns).\n"},
  };
  for (const Case& c : cases) {
    Synchronizer synchronizer(SignalInterpolation::ZeroOrderHold);
    if (!c.initial.empty()) synchronizer.set_initial_values(c.initial);
    const Fed fed = feed(synchronizer, c.steps);
    EXPECT_EQ(fed.queued, c.queued) << c.name;
    EXPECT_EQ(fed.warnings, c.warnings) << c.name;
  }
}

TEST(Synchronizer, ResetForgetsStepsAndMakesInitialValuesPending) {
  Synchronizer synchronizer(SignalInterpolation::Linear);
  synchronizer.set_initial_values(x_and_y());
  const std::vector<Step<double>> steps = {sample("x", 1, 2), sample("y", 2, 3)};
  const Fed first = feed(synchronizer, steps);
  // After reset, the same steps give the same queue and no warnings, so reset clears the last
  // timestamps and makes the initial values pending again while keeping the interpolation mode.
  synchronizer.reset();
  const Fed again = feed(synchronizer, steps);
  EXPECT_EQ(again.queued, first.queued);
  EXPECT_EQ(again.warnings, "");
  EXPECT_EQ(synchronizer.signal_interpolation(), SignalInterpolation::Linear);
}

}  // namespace
}  // namespace tavrin
