// The delayed `And` and `Or` over children that return steps in any order (mostly later than
// all they returned before, sometimes earlier, sometimes at a time already returned), checked
// update by update against the merge written here from the rules: caches as ordered maps, the
// watermark rule, the merge over the union of cached times, and pruning to the step in force
// at the cut. Both the outputs and the memory the caches report must agree.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "operators/binary_operators.hpp"
#include "scripted_operator.hpp"
#include "test_support.hpp"

namespace tavrin {
namespace {

using Script = std::vector<ScriptedTurn<double>>;

// A child's turns: usually one or two steps after everything it returned, now and then a step
// at or before its newest one, on a half-second grid so that both children meet at times.
Script random_script(std::mt19937& rng, int turns) {
  const double values[] = {-1, -0.0, 0, 0.5, 2, std::numeric_limits<double>::quiet_NaN()};
  Script script;
  double newest = -0.5;
  for (int i = 0; i < turns; ++i) {
    ScriptedTurn<double> turn;
    const int count = std::array{0, 1, 1, 1, 2, 3}[rng() % 6];
    for (int k = 0; k < count; ++k) {
      double t;
      if (newest >= 0 && rng() % 5 == 0) {
        t = std::max(0.0, newest - 0.5 * static_cast<double>(rng() % 6));
      } else {
        t = newest + 0.5 * static_cast<double>(1 + rng() % 3);
      }
      newest = std::max(newest, t);
      turn.outputs.emplace_back(t, values[rng() % 6]);
    }
    script.push_back(std::move(turn));
  }
  return script;
}

// The delayed connective by its rules, caches as maps from time to value. Every child step
// holds until the next cached one, as the children's steps are open-ended.
struct Model {
  struct Side {
    std::map<Duration, double> cache;
    std::optional<Duration> watermark;
    std::size_t largest = 0;  // the most steps the cache has held

    // The storage a cache of that many steps has grown to, from 4 steps by doubling.
    std::size_t capacity() const {
      std::size_t capacity = 0;
      while (capacity < largest) capacity = capacity == 0 ? 4 : 2 * capacity;
      return capacity;
    }
    std::optional<double> at(Duration t) const {
      auto it = cache.upper_bound(t);
      if (it == cache.begin()) return std::nullopt;
      return std::prev(it)->second;
    }
  };

  bool conjunction;
  Duration lookahead;
  Side left;
  Side right;
  std::optional<Duration> last_emitted;

  void take(Side& side, const std::vector<std::pair<double, double>>& outputs) {
    if (!outputs.empty()) {
      const Duration newest = duration_from_secs(outputs.back().first);
      side.watermark = side.watermark ? std::max(*side.watermark, newest) : newest;
    }
    for (const auto& [secs, value] : outputs) {
      const Duration t = duration_from_secs(secs);
      if (!last_emitted || t > *last_emitted) side.cache[t] = value;
    }
    side.largest = std::max(side.largest, side.cache.size());
  }

  void prune(Side& side, Duration cut) const {
    if (side.cache.empty()) return;
    auto in_force = side.cache.upper_bound(cut);
    const Duration anchor = in_force == side.cache.begin() ? cut : std::prev(in_force)->first;
    const Duration back = side.cache.rbegin()->first;
    const Duration keep = std::max(lookahead, saturating_sub(back, std::min(cut, anchor)));
    const Duration cutoff = saturating_sub(back, keep);
    side.cache.erase(side.cache.begin(), side.cache.lower_bound(cutoff));
  }

  std::vector<std::pair<Duration, double>> update(
      const std::vector<std::pair<double, double>>& left_outputs,
      const std::vector<std::pair<double, double>>& right_outputs) {
    take(left, left_outputs);
    take(right, right_outputs);
    std::vector<std::pair<Duration, double>> out;
    if (left.watermark && right.watermark) {
      const Duration bound = std::min(*left.watermark, *right.watermark);
      std::map<Duration, bool> times;
      for (const Side* side : {&left, &right}) {
        for (const auto& entry : side->cache) times[entry.first] = true;
      }
      for (const auto& [t, unused] : times) {
        if ((last_emitted && t <= *last_emitted) || t > bound) continue;
        const std::optional<double> l = left.at(t);
        const std::optional<double> r = right.at(t);
        if (!l || !r) continue;
        out.emplace_back(t, conjunction ? RobustnessSemantics<double>::and_(*l, *r)
                                        : RobustnessSemantics<double>::or_(*l, *r));
      }
    }
    if (!out.empty()) last_emitted = out.back().first;
    const Duration known = left.watermark && right.watermark
                               ? std::min(*left.watermark, *right.watermark)
                               : Duration{};
    const Duration cut = saturating_sub(known, lookahead);
    prune(left, cut);
    prune(right, cut);
    return out;
  }
};

std::uint64_t bits(double x) {
  return std::bit_cast<std::uint64_t>(std::isnan(x) ? std::numeric_limits<double>::quiet_NaN() : x);
}

template <class Connective>
void check_case(std::mt19937& rng, bool conjunction, const std::string& label) {
  const int turns = 40;
  const Script left_script = random_script(rng, turns);
  const Script right_script = random_script(rng, turns);
  const Duration left_lookahead = Duration::from_nanos(500'000'000 * (rng() % 5));
  const Duration right_lookahead = Duration::from_nanos(500'000'000 * (rng() % 5));
  BinaryOperator<double, false, false, Connective> op(
      std::make_unique<ScriptedOperator<double>>(left_script, NameSet{}, left_lookahead),
      std::make_unique<ScriptedOperator<double>>(right_script, NameSet{}, right_lookahead));
  op.get_signal_identifiers();
  const std::size_t empty_size = op.total_size();
  Model model{conjunction, std::max(left_lookahead, right_lookahead), {}, {}, std::nullopt};
  const Step<double> step{intern("x"), 0, Duration{}};
  for (int i = 0; i < turns; ++i) {
    const std::string where = label + " update " + std::to_string(i);
    const std::vector<std::pair<Duration, double>> expected =
        model.update(left_script[i].outputs, right_script[i].outputs);
    const std::vector<Step<double>> out = run(op, step);
    ASSERT_EQ(out.size(), expected.size()) << where;
    for (std::size_t k = 0; k < out.size(); ++k) {
      EXPECT_EQ(out[k].timestamp, expected[k].first) << where << " output " << k;
      EXPECT_EQ(bits(out[k].value), bits(expected[k].second)) << where << " output " << k;
    }
    ASSERT_EQ(op.total_size(), empty_size + 56 * (model.left.capacity() + model.right.capacity()))
        << where;
  }
}

TEST(BinaryDifferential, DelayedFormFollowsTheMergeRulesWhateverTheChildOrder) {
  std::mt19937 rng(20261216);
  for (int i = 0; i < 300; ++i) {
    check_case<Conjunction>(rng, true, "and case " + std::to_string(i));
    check_case<Disjunction>(rng, false, "or case " + std::to_string(i));
    if (HasFatalFailure() || HasNonfatalFailure()) break;
  }
}

}  // namespace
}  // namespace tavrin
