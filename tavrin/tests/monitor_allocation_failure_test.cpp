// Every allocation of an update fails in turn. Afterwards the monitor must either be exactly
// as if the update had not been made, or refuse every step until reset, which makes it a new
// monitor again: never a verdict that a monitor fed only the accepted steps would not give.

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdio>
#include <new>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "failing_allocator.hpp"
#include "monitor_test_support.hpp"
#include "test_support.hpp"

namespace tavrin {
namespace {

using enum Semantics;

constexpr std::string_view REFUSAL =
    "the monitor ran out of memory during an earlier update and refuses further samples until "
    "it is reset";

using Steps = std::vector<Step<double>>;

// Steps before the failing call, the call's own steps (one for `process_step`, more for a
// batch), and the steps after it.
struct Stream {
  Steps before;
  Steps failing;
  Steps after;
};

template <class Y>
std::string outputs_of(StlMonitor<Y>& monitor, std::span<const Step<double>> steps) {
  std::string text;
  for (const Step<double>& step : steps) {
    monitor.process_step(step).write_debug(text);
    text += '\n';
  }
  return text;
}

template <class Y>
MonitorOutput<Y> make_call(StlMonitor<Y>& monitor, const Steps& steps) {
  if (steps.size() == 1) return monitor.process_step(steps.front());
  return monitor.update_batch(steps);
}

// The outputs of the whole stream, the failing call made as in the sweep.
template <class Y>
std::string replay(StlMonitor<Y>& monitor, const Stream& stream) {
  std::string text = outputs_of(monitor, stream.before);
  make_call(monitor, stream.failing).write_debug(text);
  return text + '\n' + outputs_of(monitor, stream.after);
}

// How the monitors came out of the failures of one sweep.
struct Outcomes {
  std::size_t refused = 0;
  std::size_t as_if_not_called = 0;
};

// After a failed call, `monitor` either refuses every step and batch until reset, and is
// then a new monitor, or goes on as `twin`, which was never given the call.
template <class Y>
void expect_twin(StlMonitor<Y>& monitor, StlMonitor<Y>& twin, StlMonitor<Y>& fresh,
                 const Stream& stream, Outcomes& outcomes) {
  const std::string first = failure_of([&] { monitor.process_step(stream.after.front()); });
  if (first == "no failure") {
    ++outcomes.as_if_not_called;
    twin.process_step(stream.after.front());
    const std::span rest = std::span(stream.after).subspan(1);
    EXPECT_EQ(outputs_of(monitor, rest), outputs_of(twin, rest));
    return;
  }
  ++outcomes.refused;
  EXPECT_EQ(first, REFUSAL);
  EXPECT_EQ(failure_of([&] { monitor.update_batch(stream.after); }), REFUSAL);
  EXPECT_EQ(failure_of([&] { monitor.update_batch({}); }), REFUSAL);
  monitor.reset();
  EXPECT_EQ(replay(monitor, stream), replay(fresh, stream));
}

// Fails the k-th allocation of the call for every k it reaches; the number of allocations.
template <class Y>
std::size_t sweep(std::string_view formula, Semantics semantics, const Stream& stream,
                  Outcomes& outcomes) {
  for (std::size_t k = 1;; ++k) {
    StlMonitor<Y> monitor = monitor_of<Y>(formula, semantics);
    StlMonitor<Y> twin = monitor_of<Y>(formula, semantics);
    StlMonitor<Y> fresh = monitor_of<Y>(formula, semantics);
    outputs_of(monitor, stream.before);
    outputs_of(twin, stream.before);
    bool threw = false;
    fail_allocation(k);
    try {
      make_call(monitor, stream.failing);
    } catch (const std::bad_alloc&) {
      threw = true;
    }
    const bool reached = allocation_failed();
    EXPECT_EQ(threw, reached) << formula << " k=" << k;
    if (!reached) return k - 1;
    expect_twin(monitor, twin, fresh, stream, outcomes);
    if (testing::Test::HasFailure()) {
      ADD_FAILURE() << formula << " under " << text_of(semantics) << ", allocation " << k;
      return k;
    }
  }
}

constexpr std::string_view FORMULAS[] = {
    "F[0, 3](x > 0.5)",
    "G[0, 2](x > 0.2) && F[0, 1](y < 0.5)",
    "(x > 0.4) U[0, 2] (y < 0.5) || !G[1, 2](x > 0.7)",
    "F[0.5, 1.5](G[0, 1](x < 0.6)) && (y > 0.1)",
};

// Two signals taking turns at uneven times, long enough for every cache to grow a few times.
Steps trace() {
  Steps steps;
  for (int i = 0; i < 40; ++i) {
    const double value = static_cast<double>((i * 7) % 10) / 10.0;
    steps.push_back(sample(i % 3 == 0 ? "y" : "x", value, 0.5 + 0.4 * i + 0.1 * (i % 4)));
  }
  return steps;
}

// The streams whose failing call is each step of the trace in turn, then a batch of five
// steps out of time order.
std::vector<Stream> streams() {
  const Steps steps = trace();
  std::vector<Stream> out;
  for (std::size_t i = 0; i + 1 < steps.size(); ++i) {
    out.push_back({Steps(steps.begin(), steps.begin() + i),
                   {steps[i]},
                   Steps(steps.begin() + i + 1, steps.end())});
  }
  Steps batch(steps.begin() + 10, steps.begin() + 15);
  std::swap(batch[0], batch[3]);
  out.push_back(
      {Steps(steps.begin(), steps.begin() + 10), batch, Steps(steps.begin() + 15, steps.end())});
  return out;
}

template <class Y>
void sweep_cases(Semantics semantics) {
  Outcomes outcomes;
  std::size_t allocations = 0;
  for (const std::string_view formula : FORMULAS) {
    for (const Stream& stream : streams()) {
      allocations += sweep<Y>(formula, semantics, stream, outcomes);
    }
  }
  EXPECT_GT(outcomes.refused, 0u);
  EXPECT_EQ(outcomes.refused + outcomes.as_if_not_called, allocations);
  std::printf("%s: %zu allocations failed, %zu refused until reset, %zu as if not called\n",
              std::string(text_of(semantics)).c_str(), allocations, outcomes.refused,
              outcomes.as_if_not_called);
}

TEST(MonitorAllocationFailure, DelayedQuantitative) { sweep_cases<double>(DelayedQuantitative); }
TEST(MonitorAllocationFailure, DelayedQualitative) { sweep_cases<bool>(DelayedQualitative); }
TEST(MonitorAllocationFailure, EagerQualitative) { sweep_cases<bool>(EagerQualitative); }
TEST(MonitorAllocationFailure, RobustnessInterval) {
  sweep_cases<tavrin::RobustnessInterval>(Semantics::RobustnessInterval);
}

// A reset that fails to allocate leaves the refusal in force; the next one ends it.
TEST(MonitorAllocationFailure, FailedResetKeepsRefusing) {
  const std::string_view formula = "G[0, 2](x > 0.2) && F[0, 1](y < 0.5)";
  const Steps steps = {sample("x", 0.3, 1), sample("y", 0.1, 2), sample("x", 0.6, 4)};
  std::size_t failed_resets = 0;
  for (std::size_t k = 1;; ++k) {
    StlMonitor<double> monitor = monitor_of<double>(formula, DelayedQuantitative);
    StlMonitor<double> fresh = monitor_of<double>(formula, DelayedQuantitative);
    outputs_of(monitor, steps);
    fail_allocation(k);
    bool threw = false;
    try {
      monitor.reset();
    } catch (const std::bad_alloc&) {
      threw = true;
    }
    if (!allocation_failed()) break;
    ASSERT_TRUE(threw);
    ++failed_resets;
    EXPECT_EQ(failure_of([&] { monitor.process_step(steps.front()); }), REFUSAL);
    monitor.reset();
    EXPECT_EQ(outputs_of(monitor, steps), outputs_of(fresh, steps));
  }
  EXPECT_GT(failed_resets, 0u);
}

}  // namespace
}  // namespace tavrin
