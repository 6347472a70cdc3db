// F and G take a shortcut through the usual update (one child step later than every cached
// one). Random child scripts switch between it and the general steps: runs of steps in order,
// updates with no step or several, late steps at cached and at new times, a known-through time
// that moves, NaN, infinities and -0. After every update the operator must be in the same state
// as one that took the general steps only: the same outputs, the same known-through time and
// the same memory, also across clone and reset.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "operators/unary_temporal_operators.hpp"
#include "scripted_operator.hpp"
#include "temporal_reference.hpp"
#include "temporal_test_support.hpp"
#include "test_support.hpp"

namespace tavrin {

struct UnaryTemporalPaths {
  template <class Op, class Y>
  static void general_update(Op& op, const Step<double>& step, std::vector<Step<Y>>& out) {
    op.update(step, out, false);
  }
};

namespace {

constexpr double INF = std::numeric_limits<double>::infinity();
constexpr double NaN = std::numeric_limits<double>::quiet_NaN();
constexpr std::uint64_t TICK_MS = 250;

double random_float(std::mt19937_64& random) {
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

// Identical also in the sign of zero, which `and` and `or` pass on from one operand.
bool identical(double a, double b) {
  return same_value(a, b) && std::signbit(a) == std::signbit(b);
}
bool identical(bool a, bool b) { return a == b; }
bool identical(RobustnessInterval a, RobustnessInterval b) {
  return identical(a.lo, b.lo) && identical(a.hi, b.hi);
}

struct Case {
  TimeInterval interval;
  Duration lookahead;
  std::uint64_t seed;
  // The update after which both operators are replaced by clones, and the one after which
  // both are reset; the scripted child then plays its script again.
  std::size_t clone_at;
  std::size_t reset_at;
};

template <class Y>
std::vector<ScriptedTurn<Y>> random_script(std::mt19937_64& random) {
  std::vector<ScriptedTurn<Y>> script(1 + random() % 30);
  std::vector<std::uint64_t> given;  // the ticks of the steps given so far
  std::uint64_t newest = random() % 3;
  auto step_at = [&](std::uint64_t tick) {
    return std::pair<double, Y>{static_cast<double>(tick * TICK_MS) / 1000.0,
                                random_value<Y>(random)};
  };
  for (ScriptedTurn<Y>& turn : script) {
    const std::uint64_t kind = random() % 10;
    if (kind <= 6 || given.empty()) {
      // In order: one step, now and then several, or none.
      const std::uint64_t count = kind == 0 ? 0 : kind == 6 ? 2 + random() % 2 : 1;
      for (std::uint64_t i = 0; i < count; ++i) {
        newest += given.empty() && i == 0 ? 0 : 1 + random() % 6;
        turn.outputs.push_back(step_at(newest));
        given.push_back(newest);
      }
    } else if (kind <= 8) {
      // Late, at a time given before.
      turn.outputs.push_back(step_at(given[random() % given.size()]));
    } else {
      // Late, at a new time before the newest.
      turn.outputs.push_back(step_at(random() % (newest + 1)));
    }
    if (random() % 2 == 0) {
      turn.known_through = Duration::from_nanos((random() % (newest + 3)) * TICK_MS * 1'000'000);
    }
  }
  return script;
}

Duration ticks(std::uint64_t n) { return Duration::from_nanos(n * TICK_MS * 1'000'000); }

Case random_case(std::mt19937_64& random) {
  static const std::uint64_t bounds[] = {0, 1, 2, 4, 8};
  const std::uint64_t a = bounds[random() % 5];
  const std::uint64_t b = bounds[random() % 5];
  static const std::uint64_t lookaheads[] = {0, 0, 1, 4};
  return {{ticks(std::min(a, b)), ticks(std::max(a, b))},
          ticks(lookaheads[random() % 4]),
          random(),
          static_cast<std::size_t>(random() % 40),
          static_cast<std::size_t>(random() % 40)};
}

std::string describe(const Case& c) {
  return "interval [" + std::to_string(to_secs(c.interval.start)) + ", " +
         std::to_string(to_secs(c.interval.end)) + "], child lookahead " +
         std::to_string(to_secs(c.lookahead)) + " s, script seed " + std::to_string(c.seed) +
         ", clone after " + std::to_string(c.clone_at) + ", reset after " +
         std::to_string(c.reset_at);
}

template <class Direction, class Y, bool EAGER>
void check_paths(const Case& c) {
  using Op = UnaryTemporal<Direction, Y, EAGER, false>;
  std::mt19937_64 script_random(c.seed);
  const std::vector<ScriptedTurn<Y>> script = random_script<Y>(script_random);
  auto make = [&] {
    return std::make_unique<Op>(
        c.interval, std::make_unique<ScriptedOperator<Y>>(script, NameSet{}, c.lookahead));
  };
  std::unique_ptr<Op> usual = make();
  std::unique_ptr<Op> general = make();
  const std::size_t updates = 2 * script.size() + 2;
  for (std::size_t u = 0; u < updates; ++u) {
    const Step<double> step{intern("x"), 0.0, ticks(u)};
    std::vector<Step<Y>> usual_out;
    std::vector<Step<Y>> general_out;
    usual->update(step, usual_out);
    UnaryTemporalPaths::general_update(*general, step, general_out);
    const std::string where = describe(c) + ", update " + std::to_string(u);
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
    if (u == c.clone_at) {
      usual.reset(static_cast<Op*>(usual->clone().release()));
      general.reset(static_cast<Op*>(general->clone().release()));
    }
    if (u == c.reset_at) {
      usual->reset();
      general->reset();
    }
  }
}

template <class Direction>
void check_every_kind(const Case& c) {
  check_paths<Direction, double, false>(c);
  check_paths<Direction, double, true>(c);
  check_paths<Direction, bool, false>(c);
  check_paths<Direction, bool, true>(c);
  check_paths<Direction, RobustnessInterval, false>(c);
  check_paths<Direction, RobustnessInterval, true>(c);
}

TEST(UnaryTemporalPaths, UsualUpdateLeavesTheStateTheGeneralStepsLeave) {
  std::mt19937_64 random(31);
  for (int i = 0, cases = random_cases(1000); i < cases; ++i) {
    const Case c = random_case(random);
    check_every_kind<EventuallyDirection>(c);
    check_every_kind<GloballyDirection>(c);
    if (HasFatalFailure()) return;
  }
}

}  // namespace
}  // namespace tavrin
