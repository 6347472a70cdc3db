// F and G take a shortcut through the usual update (one child step later than every cached
// one). Random child scripts switch between it and the general steps: runs of steps in order,
// updates with no step or several, late steps at cached and at new times, a known-through time
// that moves, NaN, infinities and -0. After every update the operator must be in the same state
// as one that took the general steps only: the same outputs, the same known-through time and
// the same memory, also across clone and reset. The boolean eager form's search for a
// deciding step is held to the step-by-step fold of the same values as floats.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "operators/unary_temporal_operators.hpp"
#include "paths_test_support.hpp"
#include "scripted_operator.hpp"
#include "test_support.hpp"

namespace tavrin {

namespace {

using namespace paths;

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
      turn.known_through = ticks(random() % (newest + 3));
    }
  }
  return script;
}

Case random_case(std::mt19937_64& random) {
  return {random_interval(random), random_lookahead(random), random(),
          static_cast<std::size_t>(random() % 40), static_cast<std::size_t>(random() % 40)};
}

std::string describe(const Case& c) {
  return case_text(c.interval, c.seed, c.clone_at, c.reset_at) + ", child lookahead " +
         std::to_string(to_secs(c.lookahead)) + " s";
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
    expect_same_update(usual, general, u, c.clone_at, c.reset_at,
                       describe(c) + ", update " + std::to_string(u));
    if (::testing::Test::HasFatalFailure()) return;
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

// The boolean eager form decides a window over the rescan region by a search for a decisive
// step. The same script as floats (true as +inf, false as -inf) folds those windows step by
// step, and must give the same outputs and known-through times, also across clone and reset.
template <class Direction>
void check_decisive_search(const Case& c) {
  std::mt19937_64 script_random(c.seed);
  const std::vector<ScriptedTurn<bool>> script = random_script<bool>(script_random);
  std::vector<ScriptedTurn<double>> as_floats;
  for (const ScriptedTurn<bool>& turn : script) {
    ScriptedTurn<double>& floats = as_floats.emplace_back();
    floats.known_through = turn.known_through;
    for (const auto& [secs, v] : turn.outputs) floats.outputs.push_back({secs, v ? INF : -INF});
  }
  using Searched = UnaryTemporal<Direction, bool, true, false>;
  using Folded = UnaryTemporal<Direction, double, true, false>;
  auto searched = std::make_unique<Searched>(
      c.interval, std::make_unique<ScriptedOperator<bool>>(script, NameSet{}, c.lookahead));
  auto folded = std::make_unique<Folded>(
      c.interval, std::make_unique<ScriptedOperator<double>>(as_floats, NameSet{}, c.lookahead));
  for (std::size_t u = 0; u < 2 * script.size() + 2; ++u) {
    const std::string where = describe(c) + ", update " + std::to_string(u);
    const Step<double> step{intern("x"), 0.0, ticks(u)};
    std::vector<Step<bool>> decided;
    std::vector<Step<double>> reference;
    searched->update(step, decided);
    folded->update(step, reference);
    ASSERT_EQ(decided.size(), reference.size()) << where;
    for (std::size_t i = 0; i < decided.size(); ++i) {
      ASSERT_EQ(decided[i].timestamp, reference[i].timestamp) << where;
      ASSERT_EQ(decided[i].value ? INF : -INF, reference[i].value) << where;
    }
    ASSERT_EQ(searched->known_through(), folded->known_through()) << where;
    if (u == c.clone_at) {
      searched.reset(static_cast<Searched*>(searched->clone().release()));
      folded.reset(static_cast<Folded*>(folded->clone().release()));
    }
    if (u == c.reset_at) {
      searched->reset();
      folded->reset();
    }
  }
}

TEST(UnaryTemporalPaths, BooleanDecisiveSearchGivesWhatTheFoldGives) {
  std::mt19937_64 random(37);
  for (int i = 0, cases = random_cases(1000); i < cases; ++i) {
    const Case c = random_case(random);
    check_decisive_search<EventuallyDirection>(c);
    check_decisive_search<GloballyDirection>(c);
    if (HasFatalFailure()) return;
  }
}

}  // namespace
}  // namespace tavrin
