// The delayed and eager forms of Until take a shortcut through the usual update (one child step
// later than every step of its own cache and not before any of the other). Random scripts for
// both children switch between it and the general steps: runs of single steps in order on
// either side, steps at the other side's newest time, updates in which both children or neither
// answer or one gives several steps, steps in order on their own side but before the other
// side's newest, late steps at cached and at new times, known-through times that move, NaN,
// infinities and -0. After every update the operator must be in the same state
// as one that took the general steps only: the same outputs, the same known-through time and
// the same memory, also across clone and reset. The delayed form's values, which the first
// few candidates of a window give where they decide it and a fold that slides with the window
// gives otherwise, must also be those of a walk over the window's breakpoints through what the
// children have given so far, late steps and all. The eager form decides a
// time from the fold over its window's known part and where the left operand reaches bottom;
// it must emit what the scan of every pending window, breakpoint by breakpoint with its early
// stops, emitted, at the same updates. The RoSI form takes up each open time's scan after its
// settled part, from folds of the breakpoints past it that one pass takes for every open time,
// where its general steps scan each time from its start: over children that settle their
// values for good, the two must leave the same state.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <iterator>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "operators/until_operator.hpp"
#include "paths_test_support.hpp"
#include "scripted_operator.hpp"

namespace tavrin {

// The eager update as it was before the fold: the general steps, and a visit that scans each
// pending window breakpoint by breakpoint.
struct ScanReference {
  template <class Y>
  using Op = Until<Y, true, false>;
  template <class Y>
  using Sem = RobustnessSemantics<Y>;

  template <class Y>
  static void update(Op<Y>& op, const Step<double>& step, std::vector<Step<Y>>& out) {
    op.core_.left.feed(step, false);
    op.core_.right.feed(step, false);
    op.core_.left.observe();
    op.core_.right.observe();
    op.new_times_.clear();
    op.late_times_.clear();
    op.cache_outputs(op.core_.right, op.right_max_seen_);
    op.cache_outputs(op.core_.left, op.left_max_seen_);
    op.schedule();
    if (op.core_.left.cache.empty() || op.core_.right.cache.empty()) return;
    op.prune(visit(op, step.timestamp, out));
  }

  template <class Y>
  static Duration visit(Op<Y>& op, Duration now, std::vector<Step<Y>>& out) {
    const std::optional<Duration> first_pending =
        op.eval_buffer_.empty() ? std::nullopt : std::optional(op.eval_buffer_.front());
    std::optional<Duration> emitted;
    const RingBuffer<Y>& left = op.core_.left.cache;
    while (!op.eval_buffer_.empty()) {
      const Duration tau = op.eval_buffer_.front();
      const Duration hi = tau + op.interval_.end;
      const bool complete = hi <= op.left_watermark() && hi <= op.right_watermark();
      if (tau > op.left_watermark()) break;
      const std::size_t after_tau = left.upper_bound(tau);
      if (after_tau == 0 || !(tau < left[after_tau - 1].valid_until)) {
        if (tau < left.front().timestamp) {
          op.eval_buffer_.pop_front();
          continue;
        }
        break;
      }
      const Duration upper = std::min(hi, op.horizon(now));
      const std::optional<Y> value = scan(op, tau, tau + op.interval_.start, upper, complete);
      if (!value) break;
      op.note_emitted(tau, complete);
      out.push_back({op.output_, *value, tau, Duration::MAX});
      emitted = tau;
      op.eval_buffer_.pop_front();
    }
    return op.finish_visit(first_pending, emitted);
  }

  // Whether `or(best, c)` is `best` for every candidate c at most `left`, bit for bit.
  static bool no_candidate_changes(double best, double left) {
    return left < best || (left == best && best != 0.0) || best == INF ||
           (left == -INF && !std::isnan(best));
  }
  static bool no_candidate_changes(bool best, bool left) { return best || !left; }
  static bool no_candidate_changes(RobustnessInterval best, RobustnessInterval left) {
    return no_candidate_changes(best.lo, left.lo) && no_candidate_changes(best.hi, left.hi);
  }

  // The value at tau if later input cannot change it. Each breakpoint's candidate is open
  // where an operand is beyond its watermark; the left operand at bottom decides the time
  // once its values up to there are known, or at once if it was there before lo; the scan
  // stops where no later candidate can change the best one.
  template <class Y>
  static std::optional<Y> scan(const Op<Y>& op, Duration tau, Duration lo, Duration upper,
                               bool complete) {
    const RingBuffer<Y>& left = op.core_.left.cache;
    const RingBuffer<Y>& right = op.core_.right.cache;
    const Duration lwm = op.left_watermark();
    const Duration rwm = op.right_watermark();
    const Duration w = std::min(lwm, rwm);
    std::size_t l = left.upper_bound(tau);
    Y phi = left[l - 1].value;
    std::optional<Duration> bottom;
    if (Sem<Y>::decides_and(phi)) bottom = tau;
    auto fold_through = [&](Duration t) {
      for (; l < left.size() && left[l].timestamp <= t; ++l) {
        phi = Sem<Y>::and_(phi, left[l].value);
        if (!bottom && Sem<Y>::decides_and(phi)) bottom = left[l].timestamp;
      }
    };
    std::vector<Duration> breakpoints;
    if (lo <= upper) breakpoints.push_back(lo);
    for (const RingBuffer<Y>* cache : {&left, &right}) {
      for (std::size_t i = 0; i < cache->size(); ++i) {
        const Duration t = (*cache)[i].timestamp;
        if (t > lo && t <= upper) breakpoints.push_back(t);
      }
    }
    if (breakpoints.empty()) return std::nullopt;
    std::sort(breakpoints.begin(), breakpoints.end());
    breakpoints.erase(std::unique(breakpoints.begin(), breakpoints.end()), breakpoints.end());
    std::optional<Y> value;
    std::optional<Y> value_known;
    for (const Duration t : breakpoints) {
      fold_through(t);
      Y right_value = Sem<Y>::undetermined();
      if (t <= rwm) {
        const std::size_t r = right.upper_bound(t);
        right_value = r > 0 && t < right[r - 1].valid_until ? right[r - 1].value
                                                            : Sem<Y>::eventually_identity();
      }
      const Y candidate = Sem<Y>::and_(t <= lwm ? phi : Sem<Y>::undetermined(), right_value);
      if (bottom && (*bottom < lo || (tau <= w && *bottom <= w))) {
        const Y b = Sem<Y>::eventually_identity();
        return value ? Sem<Y>::or_(*value, b) : b;
      }
      if (t <= w) value_known = value_known ? Sem<Y>::or_(*value_known, candidate) : candidate;
      value = value ? Sem<Y>::or_(*value, candidate) : candidate;
      if (upper <= lwm && no_candidate_changes(*value, phi)) break;
    }
    if (complete || (value_known && Sem<Y>::decides_or(*value_known))) return value;
    return std::nullopt;
  }
};

namespace {

using namespace paths;

template <class Y>
struct Scripts {
  std::vector<ScriptedTurn<Y>> left;
  std::vector<ScriptedTurn<Y>> right;
};

// Both children's scripts at once, so that a step can be made later than every step either
// child has given.
template <class Y>
Scripts<Y> random_scripts(std::mt19937_64& random) {
  const std::size_t turns = 1 + random() % 40;
  Scripts<Y> scripts{std::vector<ScriptedTurn<Y>>(turns), std::vector<ScriptedTurn<Y>>(turns)};
  // The ticks each child has given, and the newest of either.
  std::vector<std::uint64_t> given[2];
  std::uint64_t newest = random() % 3;
  bool any = false;
  for (std::size_t i = 0; i < turns; ++i) {
    ScriptedTurn<Y>* turn[2] = {&scripts.left[i], &scripts.right[i]};
    auto give = [&](int side, std::uint64_t tick) {
      turn[side]->outputs.push_back(
          {static_cast<double>(tick * TICK_MS) / 1000.0, random_value<Y>(random)});
      given[side].push_back(tick);
      newest = std::max(newest, tick);
      any = true;
    };
    auto after_newest = [&] { return any ? newest + 1 + random() % 3 : newest; };
    const int side = static_cast<int>(random() % 2);
    const std::uint64_t kind = random() % 12;
    if (kind <= 5) {
      // The usual update: one step after every step given.
      give(side, after_newest());
    } else if (kind == 6) {
      // Both children answer, now and then at the same time.
      const std::uint64_t tick = after_newest();
      give(0, tick);
      give(1, random() % 2 == 0 ? tick : tick + 1);
    } else if (kind == 7) {
      // Several steps in order from one child.
      const std::uint64_t tick = after_newest();
      give(side, tick);
      give(side, tick + 1 + random() % 2);
    } else if (kind == 8) {
      // In order for this child, but not after the other child's newest step; most often at
      // that step's time, as when both signals are sampled together.
      const std::uint64_t own = given[side].empty() ? 0 : given[side].back() + 1;
      if (own <= newest) {
        give(side, random() % 2 == 0 ? newest : own + random() % (newest - own + 1));
      }
    } else if (kind == 9 && !given[side].empty()) {
      // Late, at a time given before.
      give(side, given[side][random() % given[side].size()]);
    } else if (kind == 10) {
      // Late, at a new time before the newest.
      give(side, random() % (newest + 1));
    }
    for (ScriptedTurn<Y>* t : turn) {
      if (random() % 2 == 0) t->known_through = ticks(random() % (newest + 3));
    }
  }
  return scripts;
}

// Scripts for children that settle their values for good, as RoSI operands do: each states
// from its first turn on a time that never moves back as known (without a statement its
// newest step would count as known) and gives no step at or before it, but may still give
// steps at or between the times after it, each child at its own pace and lag, so that the
// windows of an until reach past what is settled, or lie wholly beyond it.
template <class Y>
Scripts<Y> settling_scripts(std::mt19937_64& random) {
  const std::size_t turns = 1 + random() % 40;
  Scripts<Y> scripts{std::vector<ScriptedTurn<Y>>(turns), std::vector<ScriptedTurn<Y>>(turns)};
  for (std::vector<ScriptedTurn<Y>>* script : {&scripts.left, &scripts.right}) {
    // Now and then a child lags far, so that the newest windows begin where nothing is
    // settled and many of them end there.
    const std::uint64_t lag = random() % 4 == 0 ? 6 + random() % 10 : random() % 6;
    std::uint64_t newest = 0;
    std::uint64_t known = 0;
    for (std::size_t u = 0; u < turns; ++u) {
      ScriptedTurn<Y>& turn = (*script)[u];
      auto give = [&](std::uint64_t tick) {
        if (u > 0 && tick <= known) return;
        turn.outputs.push_back(
            {static_cast<double>(tick * TICK_MS) / 1000.0, random_value<Y>(random)});
        newest = std::max(newest, tick);
      };
      const std::uint64_t kind = random() % 8;
      if (kind <= 4) give(newest + 1 + random() % 2);
      // Late, at or between the times not yet settled.
      if (kind == 5) give(newest - std::min<std::uint64_t>(newest, random() % (lag + 1)));
      if (kind == 6) {
        give(newest + 1);
        give(newest + 1 + random() % 2);
      }
      if (u >= lag && random() % 4 != 0) known = std::max<std::uint64_t>(known, u - lag);
      turn.known_through = ticks(known);
    }
  }
  return scripts;
}

struct Case {
  TimeInterval interval;
  Duration left_lookahead;
  Duration right_lookahead;
  std::uint64_t seed;
  // The update after which both operators are replaced by clones, and the one after which
  // both are reset; the scripted children then play their scripts again.
  std::size_t clone_at;
  std::size_t reset_at;
};

Case random_case(std::mt19937_64& random) {
  return {random_interval(random),
          random_lookahead(random),
          random_lookahead(random),
          random(),
          static_cast<std::size_t>(random() % 50),
          static_cast<std::size_t>(random() % 50)};
}

std::string describe(const Case& c) {
  return case_text(c.interval, c.seed, c.clone_at, c.reset_at) + ", child lookaheads " +
         std::to_string(to_secs(c.left_lookahead)) + " and " +
         std::to_string(to_secs(c.right_lookahead)) + " s";
}

// An Until of the case's window over the two scripted operands.
template <class Op, class Y = typename Op::Value>
std::unique_ptr<Op> scripted_until(const Case& c, const Scripts<Y>& scripts) {
  auto op = std::make_unique<Op>(
      c.interval, std::make_unique<ScriptedOperator<Y>>(scripts.left, NameSet{}, c.left_lookahead),
      std::make_unique<ScriptedOperator<Y>>(scripts.right, NameSet{}, c.right_lookahead));
  op->get_signal_identifiers();
  return op;
}

template <class Y, bool EAGER, bool ROSI = false>
void check_paths(const Case& c) {
  using Op = Until<Y, EAGER, ROSI>;
  std::mt19937_64 script_random(c.seed);
  const Scripts<Y> scripts =
      ROSI ? settling_scripts<Y>(script_random) : random_scripts<Y>(script_random);
  std::unique_ptr<Op> usual = scripted_until<Op>(c, scripts);
  std::unique_ptr<Op> general = scripted_until<Op>(c, scripts);
  const std::size_t updates = 2 * scripts.left.size() + 2;
  for (std::size_t u = 0; u < updates; ++u) {
    expect_same_update(usual, general, u, c.clone_at, c.reset_at,
                       describe(c) + ", update " + std::to_string(u));
    if (::testing::Test::HasFatalFailure()) return;
  }
}

// A child's signal as given so far: the newest value given at each time.
template <class Y>
using Given = std::map<Duration, Y>;

// The value in force at t, if any.
template <class Y>
const Y* in_force_at(const Given<Y>& signal, Duration t) {
  auto after = signal.upper_bound(t);
  return after == signal.begin() ? nullptr : &std::prev(after)->second;
}

// The walk that defines the value at tau: the left `and` from tau on, and at each breakpoint in
// [lo, hi] (lo, then every time either child gave) its `and` with the right value in force,
// `or`-ed in time order; the right operand adds nothing where it has no value.
template <class Y>
Y walk(const Given<Y>& left, const Given<Y>& right, Duration tau, const TimeInterval& window) {
  using Sem = RobustnessSemantics<Y>;
  const Duration lo = tau + window.start;
  const Duration hi = tau + window.end;
  Y phi = *in_force_at(left, tau);
  for (auto it = left.upper_bound(tau); it != left.end() && it->first <= lo; ++it) {
    phi = Sem::and_(phi, it->second);
  }
  std::vector<Duration> breakpoints{lo};
  for (const Given<Y>* signal : {&left, &right}) {
    for (auto it = signal->upper_bound(lo); it != signal->end() && it->first <= hi; ++it) {
      breakpoints.push_back(it->first);
    }
  }
  std::sort(breakpoints.begin(), breakpoints.end());
  breakpoints.erase(std::unique(breakpoints.begin(), breakpoints.end()), breakpoints.end());
  std::optional<Y> value;
  for (const Duration t : breakpoints) {
    if (t > lo && left.contains(t)) phi = Sem::and_(phi, left.at(t));
    const Y* r = in_force_at(right, t);
    const Y candidate = Sem::and_(phi, r ? *r : Sem::eventually_identity());
    value = value ? Sem::or_(*value, candidate) : candidate;
  }
  return *value;
}

template <class Y>
void check_delayed_values(const Case& c) {
  std::mt19937_64 script_random(c.seed);
  const Scripts<Y> scripts = random_scripts<Y>(script_random);
  const std::unique_ptr<Until<Y, false, false>> until =
      scripted_until<Until<Y, false, false>>(c, scripts);
  Until<Y, false, false>& op = *until;
  Given<Y> left;
  Given<Y> right;
  // The operator keeps the steps from its newest emitted time, and those within its lookahead
  // of each child's newest. A later step before either finds the steps around it pruned: the
  // walk no longer applies after one.
  std::optional<Duration> emitted;
  auto kept = [&](Duration t) {
    for (const Given<Y>* signal : {&left, &right}) {
      if (!signal->empty() && t + op.get_max_lookahead() < signal->rbegin()->first) return false;
    }
    return !emitted || t > *emitted;
  };
  auto give = [&](Given<Y>& signal, const std::vector<std::pair<double, Y>>& outputs) {
    bool all_kept = true;
    for (const auto& [secs, value] : outputs) {
      const Duration t = duration_from_secs(secs);
      all_kept = all_kept && kept(t);
      signal[t] = value;
    }
    return all_kept;
  };
  std::vector<Step<Y>> out;
  for (std::size_t u = 0; u < scripts.left.size(); ++u) {
    const bool left_kept = give(left, scripts.left[u].outputs);
    if (!give(right, scripts.right[u].outputs) || !left_kept) return;
    out.clear();
    op.update({intern("x"), 0.0, ticks(u)}, out);
    for (const Step<Y>& s : out) {
      const Y expected = walk(left, right, s.timestamp, c.interval);
      ASSERT_TRUE(identical(s.value, expected))
          << describe(c) << ", update " << u << " at " << to_secs(s.timestamp);
      emitted = emitted ? std::max(*emitted, s.timestamp) : s.timestamp;
    }
  }
}

TEST(UntilPaths, DelayedValuesAreThoseOfTheWalkOverTheWindow) {
  std::mt19937_64 random(53);
  for (int i = 0, cases = random_cases(1000); i < cases; ++i) {
    const Case c = random_case(random);
    check_delayed_values<double>(c);
    check_delayed_values<bool>(c);
    check_delayed_values<RobustnessInterval>(c);
    if (HasFatalFailure()) return;
  }
}

template <class Y>
void check_eager_against_scan(const Case& c) {
  using Op = Until<Y, true, false>;
  std::mt19937_64 script_random(c.seed);
  const Scripts<Y> scripts = random_scripts<Y>(script_random);
  std::unique_ptr<Op> folded = scripted_until<Op>(c, scripts);
  std::unique_ptr<Op> scanned = scripted_until<Op>(c, scripts);
  const std::size_t updates = 2 * scripts.left.size() + 2;
  for (std::size_t u = 0; u < updates; ++u) {
    const std::string where = describe(c) + ", update " + std::to_string(u);
    const Step<double> step{intern("x"), 0.0, ticks(u)};
    std::vector<Step<Y>> folded_out;
    std::vector<Step<Y>> scanned_out;
    folded->update(step, folded_out);
    ScanReference::update(*scanned, step, scanned_out);
    ASSERT_EQ(folded_out.size(), scanned_out.size()) << where;
    for (std::size_t i = 0; i < folded_out.size(); ++i) {
      ASSERT_EQ(folded_out[i].timestamp, scanned_out[i].timestamp) << where;
      ASSERT_TRUE(identical(folded_out[i].value, scanned_out[i].value))
          << where << " at " << to_secs(folded_out[i].timestamp);
    }
    ASSERT_EQ(folded->known_through(), scanned->known_through()) << where;
    if (u == c.clone_at) {
      folded.reset(static_cast<Op*>(folded->clone().release()));
      scanned.reset(static_cast<Op*>(scanned->clone().release()));
    }
    if (u == c.reset_at) {
      folded->reset();
      scanned->reset();
    }
  }
}

TEST(UntilPaths, EagerVerdictsAreThoseOfTheScanOfEachWindow) {
  std::mt19937_64 random(59);
  for (int i = 0, cases = random_cases(1000); i < cases; ++i) {
    const Case c = random_case(random);
    check_eager_against_scan<double>(c);
    check_eager_against_scan<bool>(c);
    check_eager_against_scan<RobustnessInterval>(c);
    if (HasFatalFailure()) return;
  }
}

TEST(UntilPaths, UsualUpdateLeavesTheStateTheGeneralStepsLeave) {
  std::mt19937_64 random(47);
  for (int i = 0, cases = random_cases(1000); i < cases; ++i) {
    const Case c = random_case(random);
    check_paths<double, false>(c);
    check_paths<double, true>(c);
    check_paths<bool, false>(c);
    check_paths<bool, true>(c);
    check_paths<RobustnessInterval, false>(c);
    check_paths<RobustnessInterval, true>(c);
    if (HasFatalFailure()) return;
  }
}

TEST(UntilPaths, RosiResumedScansGiveWhatScansFromTheStartGive) {
  std::mt19937_64 random(59);
  for (int i = 0, cases = random_cases(3000); i < cases; ++i) {
    const Case c = random_case(random);
    check_paths<double, false, true>(c);
    check_paths<bool, false, true>(c);
    check_paths<RobustnessInterval, false, true>(c);
    if (HasFatalFailure()) return;
  }
}

}  // namespace
}  // namespace tavrin
