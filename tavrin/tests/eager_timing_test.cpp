// Random formulas over random traces: every eager verdict comes once the input decides it,
// with the decided value, never later than the delayed form gives it, and for the shapes whose
// operands are comparisons, at the very sample that decides it.

#include "eager_timing.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <set>
#include <string>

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

}  // namespace
}  // namespace tavrin::reference
