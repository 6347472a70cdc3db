#include "operators/input_horizon.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <vector>

#include "duration.hpp"
#include "interner.hpp"

namespace tavrin {
namespace {

Duration sec(double s) { return duration_from_secs(s); }

struct Turn {
  const char* signal;
  double time;
  std::optional<double> complete;  // seconds, after the step
  std::optional<double> seen;
};

void expect_turns(InputHorizon horizon, const std::vector<Turn>& turns) {
  for (const Turn& t : turns) {
    horizon.note(intern(t.signal), sec(t.time));
    const auto secs = [](std::optional<Duration> d) {
      return d ? std::optional(to_secs(*d)) : std::nullopt;
    };
    EXPECT_EQ(secs(horizon.complete_through()), t.complete) << t.signal << " at " << t.time;
    EXPECT_EQ(secs(horizon.seen_through()), t.seen) << t.signal << " at " << t.time;
  }
}

// x is read through a lookahead of 2 s, y through none: y lagging by less than 2 s holds
// nothing back, and each signal's own lookahead is taken off its own newest sample.
TEST(InputHorizon, EachSignalWaitsForItsOwnLookahead) {
  const InputHorizon horizon({{intern("x"), sec(2)}, {intern("y"), sec(0)}}, sec(2));
  expect_turns(horizon, {{"x", 1, std::nullopt, std::nullopt},
                         {"y", 1, std::nullopt, 1},
                         {"x", 3, 1, 1},
                         {"x", 4, 1, 1},
                         {"y", 3, 2, 3},
                         {"z", 9, 2, 3},
                         {"x", 3.5, 2, 3},
                         {"x", 6, 3, 3}});
}

// An operand that reads no signal takes every step, and waits for its whole depth.
TEST(InputHorizon, AnOperandThatReadsNoSignalCountsEveryStep) {
  const InputHorizon horizon({}, sec(1));
  expect_turns(horizon, {{"x", 0.5, std::nullopt, 0.5}, {"y", 2, 1, 2}, {"x", 1, 1, 2}});
}

TEST(InputHorizon, ClearForgetsTheSamplesNotTheLookaheads) {
  InputHorizon horizon({{intern("x"), sec(1)}}, sec(1));
  horizon.note(intern("x"), sec(5));
  horizon.clear();
  EXPECT_EQ(horizon.complete_through(), std::nullopt);
  expect_turns(horizon, {{"x", 0.5, std::nullopt, 0.5}, {"x", 1.5, 0.5, 1.5}});
}

}  // namespace
}  // namespace tavrin
