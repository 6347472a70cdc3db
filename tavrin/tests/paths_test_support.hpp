#pragma once

// What the tests share that hold an operator's shortcut through the usual update to its
// general steps: random values with the awkward floats and one update of both operators
// compared field by field.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <random>
#include <string>
#include <type_traits>
#include <vector>

#include "robustness.hpp"
#include "step.hpp"
#include "test_support.hpp"
#include "time_interval.hpp"

namespace tavrin {

// Friend of the operators with a shortcut: runs the general steps alone.
struct GeneralPath {
  template <class Op, class Y>
  static void update(Op& op, const Step<double>& step, std::vector<Step<Y>>& out) {
    op.update(step, out, false);
  }
};

namespace paths {
constexpr std::uint64_t TICK_MS = 250;

inline Duration ticks(std::uint64_t n) { return Duration::from_nanos(n * TICK_MS * 1'000'000); }

// An interval on the tick grid, now and then a single point; and a child's lookahead.
inline TimeInterval random_interval(std::mt19937_64& random) {
  static const std::uint64_t bounds[] = {0, 1, 2, 4, 8};
  const std::uint64_t a = bounds[random() % 5];
  const std::uint64_t b = bounds[random() % 5];
  return {ticks(std::min(a, b)), ticks(std::max(a, b))};
}
inline Duration random_lookahead(std::mt19937_64& random) {
  static const std::uint64_t lookaheads[] = {0, 0, 1, 4};
  return ticks(lookaheads[random() % 4]);
}

// The interval, the script seed and the updates after which both operators are cloned and
// reset, for a failure message.
inline std::string case_text(TimeInterval interval, std::uint64_t seed, std::size_t clone_at,
                             std::size_t reset_at) {
  return "interval [" + std::to_string(to_secs(interval.start)) + ", " +
         std::to_string(to_secs(interval.end)) + "], script seed " + std::to_string(seed) +
         ", clone after " + std::to_string(clone_at) + ", reset after " + std::to_string(reset_at);
}

inline double random_float(std::mt19937_64& random) {
  static const double values[] = {-2, -1, -0.0, 0, 0.5, 1, 2, NaN, INF, -INF};
  return values[random() % 10];
}

template <class Y>
Y random_value(std::mt19937_64& random) {
  if constexpr (std::is_same_v<Y, bool>) {
    return random() % 2 == 0;
  } else if constexpr (std::is_same_v<Y, double>) {
    return random_float(random);
  } else {
    const double a = random_float(random);
    const double b = random_float(random);
    return a <= b ? RobustnessInterval{a, b} : RobustnessInterval{b, a};
  }
}

// Update `u` of a case: one input step at tick u to `usual` and, through the general steps, to
// `general`; the two must leave the same outputs, known-through time and memory. Both are then
// replaced by clones after update `clone_at` and reset after update `reset_at`.
template <class Op>
void expect_same_update(std::unique_ptr<Op>& usual, std::unique_ptr<Op>& general, std::size_t u,
                        std::size_t clone_at, std::size_t reset_at, const std::string& where) {
  using Y = typename Op::Value;
  const Step<double> step{intern("x"), 0.0, ticks(u)};
  std::vector<Step<Y>> usual_out;
  std::vector<Step<Y>> general_out;
  usual->update(step, usual_out);
  GeneralPath::update(*general, step, general_out);
  ASSERT_EQ(usual_out.size(), general_out.size()) << where;
  for (std::size_t i = 0; i < usual_out.size(); ++i) {
    ASSERT_EQ(usual_out[i].timestamp, general_out[i].timestamp) << where;
    ASSERT_EQ(usual_out[i].signal, general_out[i].signal) << where;
    ASSERT_EQ(usual_out[i].valid_until, general_out[i].valid_until) << where;
    ASSERT_TRUE(identical(usual_out[i].value, general_out[i].value))
        << where << " at " << to_secs(usual_out[i].timestamp);
  }
  ASSERT_EQ(usual->known_through(), general->known_through()) << where;
  ASSERT_EQ(usual->total_size(), general->total_size()) << where;
  if (u == clone_at) {
    usual.reset(static_cast<Op*>(usual->clone().release()));
    general.reset(static_cast<Op*>(general->clone().release()));
  }
  if (u == reset_at) {
    usual->reset();
    general->reset();
  }
}

}  // namespace paths
}  // namespace tavrin
