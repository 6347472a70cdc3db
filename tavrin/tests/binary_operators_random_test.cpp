// Random trees of comparisons, negations and connectives over random traces, in every form and
// value kind, checked against the reference: the value that the trace decides at each output's
// time, and the times at which the delayed form emits.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "decided_values.hpp"
#include "reference_semantics.hpp"
#include "test_support.hpp"

namespace tavrin {
namespace {

using reference::Formula;
const char* const SIGNALS[] = {"x", "y", "z"};

Formula grow(std::mt19937& rng, int depth) {
  std::uniform_int_distribution<int> pick(0, 9);
  const int roll = pick(rng);
  Formula f;
  if (depth == 0 || roll < 3) {
    f.kind = roll % 2 ? Formula::Kind::Greater : Formula::Kind::Less;
    f.signal = SIGNALS[std::uniform_int_distribution<int>(0, 2)(rng)];
    f.threshold = std::array{-1.0, 0.0, 0.5, 1.0}[pick(rng) % 4];
  } else if (roll < 4) {
    f.kind = Formula::Kind::Not;
    f.operands.push_back(grow(rng, depth - 1));
  } else {
    f.kind = roll < 7 ? Formula::Kind::And : Formula::Kind::Or;
    f.operands.push_back(grow(rng, depth - 1));
    f.operands.push_back(grow(rng, depth - 1));
  }
  return f;
}

Formula random_formula(std::mt19937& rng) {
  Formula left = grow(rng, 3);
  Formula right = grow(rng, 2);
  const Formula::Kind kind = rng() % 2 ? Formula::Kind::And : Formula::Kind::Or;
  return {kind, {}, 0.0, {}, {std::move(left), std::move(right)}};
}

// Up to 25 timestamps a millisecond or more apart, each with samples of one to three signals.
reference::Trace random_trace(std::mt19937& rng) {
  const double values[] = {-2, -1, -0.5, 0, 0.5, 1, 2, NaN, INF, -INF};
  reference::Trace trace;
  std::uint64_t now_ms = std::uniform_int_distribution<std::uint64_t>(0, 3)(rng);
  const int timestamps = std::uniform_int_distribution<int>(1, 25)(rng);
  for (int i = 0; i < timestamps; ++i) {
    std::vector<int> signals{0, 1, 2};
    std::shuffle(signals.begin(), signals.end(), rng);
    const int count = std::uniform_int_distribution<int>(1, 3)(rng);
    for (int k = 0; k < count; ++k) {
      trace.push_back({SIGNALS[signals[k]], values[rng() % 10], ms(now_ms)});
    }
    now_ms += std::array<std::uint64_t, 4>{1, 1, 250, 1000}[rng() % 4];
  }
  return trace;
}

// The times the delayed form emits, each with the index of the input step after which it is
// due: every evaluation time, once the input is known through it.
std::map<Duration, std::size_t> delayed_schedule(const reference::Reference& ref,
                                                 std::size_t steps) {
  std::map<Duration, std::size_t> due;
  for (std::size_t k = 0; k < steps; ++k) {
    const std::optional<Duration> known = ref.final_through(k);
    if (!known) continue;
    for (const Duration t : ref.times()) {
      if (t > *known) break;
      due.try_emplace(t, k);
    }
  }
  return due;
}

// Whether some signal the formula reads has no sample at or before t.
bool before_start(const reference::Reference& ref, Duration t) {
  return ref.times().empty() || t < ref.times().front();
}

// The case as text, for a failure message.
std::string describe(const reference::Case& c) {
  return reference::formula_text<bool, false, false>(c.formula) + " over\n" +
         reference::trace_text(c.trace);
}

template <class Y, bool EAGER, bool ROSI>
void check_case(const reference::Case& c, const std::string& label) {
  const reference::Trace& trace = c.trace;
  const OperatorPtr<Y> op = reference::build_operator_tree<Y, EAGER, ROSI>(c.formula);
  const reference::Reference ref(c.formula, trace);
  const std::map<Duration, std::size_t> due = delayed_schedule(ref, trace.size());
  std::map<Duration, std::size_t> emitted;
  std::vector<Step<Y>> out;
  for (std::size_t k = 0; k < trace.size(); ++k) {
    out.clear();
    op->update(reference::input_step(trace[k]), out);
    for (std::size_t i = 0; i < out.size(); ++i) {
      const Duration t = out[i].timestamp;
      const std::string where =
          label + " step " + std::to_string(k) + " at " + std::to_string(to_secs(t));
      ASSERT_TRUE(i == 0 || out[i - 1].timestamp < t) << where << ": not ascending";
      // Before every signal has been sampled, an eager operand's early value is held over
      // times at which that operand has no value yet, so such times are not checked; the
      // monitor gives every signal a value from the start.
      if (EAGER && before_start(ref, t)) {
        ASSERT_TRUE(emitted.emplace(t, k).second) << where << ": emitted twice";
        continue;
      }
      const std::optional<Y> expected = reference::decided_at<Y>(c.formula, trace, t);
      ASSERT_TRUE(expected) << where << ": undecided time emitted " << describe(c);
      EXPECT_TRUE(same_signed_value(out[i].value, *expected)) << where << " " << describe(c);
      if constexpr (ROSI) {
        ASSERT_TRUE(due.contains(t) && due.at(t) <= k) << where << ": not due";
        emitted.try_emplace(t, k);
      } else {
        ASSERT_TRUE(emitted.emplace(t, k).second) << where << ": emitted twice";
        if constexpr (!EAGER) {
          ASSERT_TRUE(due.contains(t)) << where << ": not due";
          EXPECT_EQ(due.at(t), k) << where << ": emitted late or early";
        }
      }
    }
  }
  for (const auto& [t, k] : due) {
    ASSERT_TRUE(emitted.contains(t)) << label << ": lost " << to_secs(t);
    EXPECT_LE(emitted.at(t), k) << label << ": later than delayed at " << to_secs(t);
  }
}

template <class Y>
void check_every_form(const reference::Case& c, const std::string& label) {
  check_case<Y, false, false>(c, label + " delayed");
  check_case<Y, true, false>(c, label + " eager");
  check_case<Y, false, true>(c, label + " rosi");
}

TEST(BinaryRandom, EveryFormAndKindAgreesWithTheDecidedMeaning) {
  std::mt19937 rng(20261215);
  for (int i = 0, cases = random_cases(400); i < cases; ++i) {
    reference::Case c;
    c.formula = random_formula(rng);
    c.trace = random_trace(rng);
    const std::string label = "case " + std::to_string(i);
    check_every_form<double>(c, label + " float");
    check_every_form<bool>(c, label + " bool");
    check_every_form<RobustnessInterval>(c, label + " interval");
    if (HasFatalFailure() || HasNonfatalFailure()) break;
  }
}

}  // namespace
}  // namespace tavrin
