// The brute-force references checked against values worked out by hand from the definitions.

#include "reference_semantics.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <optional>
#include <tuple>
#include <utility>
#include <vector>

#include "decided_values.hpp"
#include "test_support.hpp"

namespace tavrin::reference {
namespace {

// A formula's values at one time over a trace, worked out by hand.
struct HandCase {
  const char* name;
  Formula formula;
  Trace trace;
  // In seconds, turned into a Duration by sec() only when the case is checked.
  double time;
  // Absent where the formula has no value at that time, or, in the decided cases, where the known
  // samples leave the value open.
  std::optional<double> robustness;
  std::optional<bool> verdict;
};

// The reference is only as good as its reading of the definitions: it must give the values
// that the definitions give by hand.
TEST(ReferenceSemantics, GivesTheValuesOfTheDefinitions) {
  using Kind = Formula::Kind;
  // With a threshold of 0, the robustness of a comparison is the signal's own value, so x at 5
  // gives 5.
  const Formula x = greater("x", 0);
  const Formula y = greater("y", 0);
  // First case: y first exceeds x's running minimum at 2 s, where y is 3 but x has fallen to 2
  // since 1 s, so the until gives 2.
  const std::vector<HandCase> cases{
      {"until over breakpoints 1, 2 and 3", temporal(Kind::Until, 1, 3, {x, y}),
       samples({{"x", 5, 0}, {"x", 2, 1}, {"x", 4, 3}, {"y", -1, 0}, {"y", 3, 2}, {"y", 1, 4}}), 0,
       2.0, true},
      {"until without right value at the window start", temporal(Kind::Until, 0, 2, {x, y}),
       samples({{"x", 1, 0}, {"y", 5, 1}}), 0, 1.0, true},
      {"until whose right operand has no value in the window", temporal(Kind::Until, 0, 1, {x, y}),
       samples({{"x", 1, 0}, {"y", 5, 2}}), 0, -std::numeric_limits<double>::infinity(), false},
      {"eventually ignores NaN", temporal(Kind::Eventually, 0, 2, {x}),
       samples({{"x", 3, 0}, {"x", NaN, 1}, {"x", 5, 2}}), 0, 5.0, true},
      {"globally ignores NaN, but NaN > 0 is false", temporal(Kind::Globally, 0, 2, {x}),
       samples({{"x", 5, 0}, {"x", NaN, 1}, {"x", 1, 2}}), 0, 1.0, false},
      {"globally reads the value in force at the window start",
       temporal(Kind::Globally, 0.5, 1, {x}), samples({{"x", 1, 0}, {"x", 4, 0.75}}), 0, 1.0, true},
      {"and holds each operand's last value", Formula{Kind::And, {}, 0, {}, {x, y}},
       samples({{"x", 1, 1}, {"x", 3, 3}, {"y", 2, 2}}), 2, 1.0, true},
      {"and has no value before both operands have", Formula{Kind::And, {}, 0, {}, {x, y}},
       samples({{"x", 1, 1}, {"x", 3, 3}, {"y", 2, 2}}), 1, std::nullopt, std::nullopt},
  };
  // A fresh Reference for each case, read at one time for both the robustness and the verdict; the
  // name labels any failure.
  for (const HandCase& c : cases) {
    const Reference ref(c.formula, c.trace);
    EXPECT_EQ(ref.robustness(sec(c.time)), c.robustness) << c.name;
    EXPECT_EQ(ref.verdict(sec(c.time)), c.verdict) << c.name;
  }
}

// Shifting the sample times 0, 1 and 2 back by the interval's end of 1 gives outputs final through
// 0 after the second sample and through 1 after the third. The first sample alone completes no
// window.
TEST(ReferenceSemantics, KnowsWhenWindowsAreComplete) {
  using Kind = Formula::Kind;
  // F[0, 1] over x: the sample at 2 s completes the windows of 0 s and 1 s.
  const Reference ref(temporal(Kind::Eventually, 0, 1, {greater("x", 0)}),
                      samples({{"x", 1, 0}, {"x", 2, 1}, {"x", 3, 2}}));
  EXPECT_EQ(ref.final_through(0), std::nullopt);
  EXPECT_EQ(ref.final_through(1), duration_from_secs(0));
  EXPECT_EQ(ref.final_through(2), duration_from_secs(1));
  EXPECT_EQ(ref.fixed_through(2), duration_from_secs(1));
  // The times shifted back by 1 add only 1 again, and those before 0 do not appear, so the times
  // stay 0, 1 and 2.
  EXPECT_EQ(ref.times(), (std::vector<Duration>{duration_from_secs(0), duration_from_secs(1),
                                                duration_from_secs(2)}));
}

// These check the values that the samples known so far already settle, whatever later samples
// bring; an absent value means still open.
TEST(ReferenceSemantics, DecidesWhatTheKnownSamplesDecide) {
  using Kind = Formula::Kind;
  const Formula x = greater("x", 0);
  const Formula y = greater("y", 0);
  const Formula x_and_y{Kind::And, {}, 0, {}, {x, y}};
  const Formula x_or_not_y{Kind::Or, {}, 0, {}, {x, Formula{Kind::Not, {}, 0, {}, {y}}}};
  const Formula f_x = temporal(Kind::Eventually, 0, 1, {x});
  const Formula g_x = temporal(Kind::Globally, 0, 1, {x});
  const Formula x_until_y = temporal(Kind::Until, 0, 1, {x, y});
  // x is known from 0 through 2, y at 1 only.
  const Trace trace = samples({{"x", -INF, 0}, {"x", 3, 1}, {"x", 5, 2}, {"y", -INF, 1}});
  // The first case holds because x at -inf makes the and's minimum -inf, whatever y turns out to
  // be. At 1.5 s x is 3, so the or holds, but not y could still exceed 3, so the robustness stays
  // open.
  const std::vector<HandCase> cases{
      {"y has no sample yet, x alone decides", x_and_y, samples({{"x", -INF, 0}}), 0, -INF, false},
      {"y has no value before its first sample, nor has the and", x_and_y, trace, 0, std::nullopt,
       std::nullopt},
      {"both known", x_and_y, trace, 1, -INF, false},
      {"y no longer known, x does not decide", x_and_y, trace, 1.5, std::nullopt, std::nullopt},
      {"x does not decide at its last sample", x_and_y, trace, 2, std::nullopt, std::nullopt},
      {"not y is +inf", x_or_not_y, trace, 1, INF, true},
      {"not y no longer known, x holds but its 3 decides no robustness", x_or_not_y, trace, 1.5,
       std::nullopt, true},
      {"past the last sample", x, trace, 2.5, std::nullopt, std::nullopt},
      {"eventually holds at a known moment, its maximum is open", f_x,
       samples({{"x", -1, 0}, {"x", 2, 0.5}}), 0, std::nullopt, true},
      {"globally meets -inf in its window", g_x, samples({{"x", 1, 0}, {"x", -INF, 0.5}}), 0, -INF,
       false},
      {"globally over a window known only in part", g_x, samples({{"x", 1, 0}, {"x", 2, 0.5}}), 0,
       std::nullopt, std::nullopt},
      {"globally over a window known through its end", g_x,
       samples({{"x", 1, 0}, {"x", 2, 0.5}, {"x", 3, 1}}), 0, 1.0, true},
      {"until with its left operand open before the right one holds", x_until_y,
       samples({{"x", 1, 0}, {"y", 1, 0.5}}), 0, std::nullopt, std::nullopt},
      {"until with its left operand known up to where the right one holds", x_until_y,
       samples({{"x", 1, 0}, {"y", 1, 0.5}, {"x", 1, 1}}), 0, std::nullopt, true},
      {"until with both operands known through its window", x_until_y,
       samples({{"x", 1, 0}, {"y", 1, 0.5}, {"x", 1, 1}, {"y", 0.5, 1}}), 0, 1.0, true},
  };
  // These take the formula, trace and time directly, with no Reference built first.
  for (const HandCase& c : cases) {
    EXPECT_EQ(decided_robustness(c.formula, c.trace, sec(c.time)), c.robustness) << c.name;
    EXPECT_EQ(decided_verdict(c.formula, c.trace, sec(c.time)), c.verdict) << c.name;
  }
}

}  // namespace
}  // namespace tavrin::reference
