// Random formulas over random traces: every eager verdict comes once the input decides it,
// with the decided value, never later than the delayed form gives it, and for the shapes whose
// operands are comparisons, at the very sample that decides it.

#include "eager_timing.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "test_support.hpp"

namespace tavrin::reference {
namespace {

const int CASES = random_cases(600);
constexpr int REPORTED = 3;

std::string case_text(const Case& c) {
  return "formula: " + formula_text<bool, false, false>(c.formula) +
         "\ntrace (signal value time):\n" + trace_text(c.trace);
}

TEST(EagerTiming, NeverBeforeTheInputDecidesNorAfterTheDelayedForm) {
  int failures = 0;
  for (int i = 0; i < CASES; ++i) {
    const Case c = timing_case(10'000'000 + static_cast<std::uint64_t>(i));
    const EagerTiming timing = eager_timing(c);
    if (!timing.violation) continue;
    if (++failures <= REPORTED) ADD_FAILURE() << case_text(c) << *timing.violation;
  }
  EXPECT_EQ(failures, 0);
}

// A parent asks how far an eager operator's output is final after every sample, of which
// many leave that operator alone: the answer kept between updates must be the one worked out
// afresh, as a copy, which keeps no answer, works it out.
TEST(EagerTiming, DecidedThroughKeptBetweenUpdatesIsTheFreshOne) {
  for (int i = 0, cases = random_cases(20'000); i < cases; ++i) {
    const Case c = timing_case(30'000'000 + static_cast<std::uint64_t>(i));
    const OperatorPtr<bool> root = build_operator_tree<bool, true, false>(c.formula);
    std::vector<Step<bool>> out;
    for (std::size_t k = 0; k < c.trace.size(); ++k) {
      root->update(input_step(c.trace[k]), out);
      ASSERT_EQ(root->decided_through(), root->clone()->decided_through())
          << case_text(c) << "after sample " << k;
    }
  }
}

// Over comparisons every eager operator knows all that the input says.
TEST(EagerTiming, OverComparisonsAVerdictComesAtTheSampleThatDecidesIt) {
  const std::set<std::string> shapes{"comparison", "not over a comparison",
                                     "F/G over a comparison"};
  int failures = 0;
  for (int i = 0; i < CASES; ++i) {
    const Case c = timing_case(11'000'000 + static_cast<std::uint64_t>(i));
    if (!shapes.contains(shape_of(c.formula))) continue;
    for (const TimedVerdict& v : eager_timing(c).verdicts) {
      if (v.decision && v.emitted <= v.decision->due) continue;
      if (++failures <= REPORTED) {
        ADD_FAILURE() << case_text(c) << "time " << seconds_text(v.time) << " s: decided after "
                      << (v.decision ? "sample " + std::to_string(v.decision->due) : "none")
                      << ", emitted after sample " << v.emitted;
      }
      break;
    }
  }
  EXPECT_EQ(failures, 0);
}

// Cases where an operand of the top operator is known at a time only by an output it gave
// there, by values it holds that are final though its times are not, or known to have no value
// there: the verdict at that time still comes at the sample that decides it.
TEST(EagerTiming, HandCasesComeAtTheSampleThatDecidesThem) {
  using Kind = Formula::Kind;
  const auto less = [](std::string signal, double threshold) {
    return Formula{Kind::Less, std::move(signal), threshold, {}, {}};
  };
  const auto both = [](Formula left, Formula right) {
    return Formula{Kind::And, {}, 0.0, {}, {std::move(left), std::move(right)}};
  };
  // The window of y at 0.75 holds the y below 0.5 at 1, which decides it with the times up
  // to 0.75 while the window's operand is known only through 0.25.
  const Formula until_over_window =
      temporal(Kind::Until, 0, 0,
               {greater("x", -1), temporal(Kind::Globally, 0.25, 0.75, {greater("y", 0.5)})});
  const Trace window_trace = samples({{"x", 0, 0}, {"y", 1, 0}, {"x", 0, 0.9}, {"y", 0, 1}});
  struct Hand {
    const char* name;
    Case c;
    double time;
    std::size_t sample;
  };
  const std::vector<Hand> cases{
      {"a window of one moment reads the eager operand's output there",
       {temporal(Kind::Globally, 0, 0, {temporal(Kind::Eventually, 0, 4, {greater("y", 0)})}),
        samples({{"y", 3, 7}, {"y", 1, 9}})},
       7,
       0},
      {"an operand without a value there does not hold the connective back",
       {both(less("y", 2), temporal(Kind::Eventually, 0, 0.5, {greater("x", -1)})),
        samples({{"x", 3, 15}, {"y", 3, 19}})},
       19,
       1},
      {"a window over final values of an eager operand is decided",
       {temporal(Kind::Globally, 0, 1, {temporal(Kind::Eventually, 0, 0.75, {less("x", 2)})}),
        samples({{"x", 0.5, 2.5}, {"x", 0.5, 4.5}})},
       3.5,
       1},
      {"a connective reads the value an eager operand holds where its values are final",
       {both(temporal(Kind::Eventually, 0, 0.25, {Formula{}}),
             temporal(Kind::Globally, 0, 1.25, {less("x", 0.5)})),
        samples({{"x", 0.5, 1.5}, {"x", 0.5, 3}})},
       2.75,
       1},
      {"an until reads the values an eager operand holds where they are final",
       {until_over_window, window_trace},
       0.75,
       3},
      {"an until reads an until's values where they are final",
       {temporal(Kind::Until, 0, 0, {greater("x", -1), until_over_window}), window_trace},
       0.75,
       3},
      {"an until whose left operand is at bottom before the window does not wait for the right",
       {temporal(Kind::Until, 1, 1,
                 {greater("x", 0), temporal(Kind::Eventually, 0, 2, {greater("y", 0)})}),
        samples({{"x", -1, 0}, {"y", 1, 0}, {"x", -1, 3}})},
       2,
       2},
      {"nothing comes before the first time of an eventually",
       {both(Formula{}, temporal(Kind::Eventually, 0, 3, {less("x", -1)})),
        samples({{"y", 1, 4}, {"x", -2, 6}, {"x", 0, 7}})},
       6,
       1},
  };
  for (const Hand& h : cases) {
    const EagerTiming timing = eager_timing(h.c);
    EXPECT_FALSE(timing.violation) << h.name << ": " << *timing.violation;
    const auto found =
        std::find_if(timing.verdicts.begin(), timing.verdicts.end(),
                     [&](const TimedVerdict& v) { return v.time == duration_from_secs(h.time); });
    if (found == timing.verdicts.end() || !found->decision) {
      ADD_FAILURE() << h.name << ": not emitted";
      continue;
    }
    EXPECT_EQ(found->decision->due, h.sample) << h.name;
    EXPECT_EQ(found->emitted, h.sample) << h.name;
  }
}

}  // namespace
}  // namespace tavrin::reference
