#include "operators/reach_widening.hpp"

#include <gtest/gtest.h>

#include "test_support.hpp"

namespace tavrin {
namespace {

// Each bound that is not known opens to the widest it can become; a known bound stays.
TEST(ReachWidening, OpensEachBoundThatIsNotKnown) {
  struct Row {
    bool low_known;
    bool high_known;
    RobustnessInterval widened;
  };
  const Row rows[] = {
      {true, true, {1, 2}},
      {true, false, {1, INF}},
      {false, true, {-INF, 2}},
      {false, false, {-INF, INF}},
  };
  for (const Row& row : rows) {
    const RobustnessInterval got =
        widen_by_reach(RobustnessInterval{1, 2}, row.low_known, row.high_known);
    EXPECT_TRUE(identical(got, row.widened))
        << "low known " << row.low_known << ", high known " << row.high_known;
  }
}

// A float or a verdict is no enclosure: the `or` and `and` with the undetermined value keep a
// float whole and with no bound known it is lost; a verdict is true only while its lower bound
// is known.
TEST(ReachWidening, KeepsAPointValueAsItsAlgebraCombinesIt) {
  struct Row {
    bool low_known;
    bool high_known;
    double widened_float;
    bool widened_true;
  };
  const Row rows[] = {
      {true, true, 1.5, true},
      {true, false, 1.5, true},
      {false, true, 1.5, false},
      {false, false, NaN, false},
  };
  for (const Row& row : rows) {
    EXPECT_TRUE(identical(widen_by_reach(1.5, row.low_known, row.high_known), row.widened_float))
        << "low known " << row.low_known << ", high known " << row.high_known;
    EXPECT_EQ(widen_by_reach(true, row.low_known, row.high_known), row.widened_true)
        << "low known " << row.low_known << ", high known " << row.high_known;
    EXPECT_FALSE(widen_by_reach(false, row.low_known, row.high_known));
  }
}

}  // namespace
}  // namespace tavrin
