/*
 * Tests the three robustness algebras (double, bool and RobustnessInterval) through the static
 * members of RobustnessSemantics: and_, or_, negate, the identities, undetermined, from_sample,
 * is_final and write_debug. Most tests are tables of cases. Each result is compared with `same`,
 * which tells signed zeros apart, so a 0.0 where -0.0 was expected fails. Failures print through
 * the algebra's own debug writer via `shown`. The float cases fix how NaN and equal operands pass
 * through and/or, and the interval cases check that each bound follows the float rule.
 */
#include "robustness.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "test_support.hpp"

namespace tavrin {
namespace {

using Float = RobustnessSemantics<double>;
using Bool = RobustnessSemantics<bool>;
using Interval = RobustnessSemantics<RobustnessInterval>;

// Equality that tells 0.0 from -0.0 and takes NaN as equal to itself.
bool same(double a, double b) {
  // A NaN matches only another NaN, whatever its sign bit. Without this branch NaN == NaN would be
  // false and every NaN case would fail.
  if (std::isnan(a) || std::isnan(b)) return std::isnan(a) && std::isnan(b);
  // == alone counts 0.0 and -0.0 as equal. The signbit check separates them, which the "second of
  // equal operands" cases depend on.
  return a == b && std::signbit(a) == std::signbit(b);
}

bool same(RobustnessInterval a, RobustnessInterval b) {
  return same(a.lo, b.lo) && same(a.hi, b.hi);
}

// Renders with the algebra's own debug writer, so failure messages spell -0.0 and NaN the way the
// algebra does.
std::string shown(double x) {
  std::string out;
  Float::write_debug(out, x);
  return out;
}

std::string shown(RobustnessInterval x) {
  std::string out;
  Interval::write_debug(out, x);
  return out;
}

template <class Y>
struct BinaryCase {
  Y a;
  Y b;
  Y expected;
};

template <class Y>
struct UnaryCase {
  Y x;
  Y expected;
};

TEST(FloatAlgebra, AndIgnoresNanAndGivesTheSecondOfEqualOperands) {
  // and_ acts as a minimum. A NaN operand yields the other operand, and only NaN with NaN gives
  // NaN. Operands that compare equal give b: {0.0, -0.0} gives -0.0, while {-0.0, 0.0} gives 0.0.
  const std::vector<BinaryCase<double>> cases = {
      {NaN, 2.0, 2.0},  {2.0, NaN, 2.0},   {NaN, NaN, NaN},   {0.0, -0.0, -0.0},
      {-0.0, 0.0, 0.0}, {1.0, 2.0, 1.0},   {2.0, 1.0, 1.0},   {-INF, 3.0, -INF},
      {INF, INF, INF},  {NaN, -INF, -INF}, {-INF, NaN, -INF},
  };
  for (const auto& c : cases) {
    const double got = Float::and_(c.a, c.b);
    EXPECT_TRUE(same(got, c.expected))
        << "and(" << shown(c.a) << ", " << shown(c.b) << ") = " << shown(got);
  }
}

TEST(FloatAlgebra, OrIgnoresNanAndGivesTheSecondOfEqualOperands) {
  // or_ acts as a maximum with the same NaN and equal-operand rules. For example, -INF with 3.0
  // gives 3.0, and a NaN beside INF gives INF.
  const std::vector<BinaryCase<double>> cases = {
      {NaN, 2.0, 2.0},    {2.0, NaN, 2.0}, {NaN, NaN, NaN}, {0.0, -0.0, -0.0},
      {-0.0, 0.0, 0.0},   {1.0, 2.0, 2.0}, {2.0, 1.0, 2.0}, {-INF, 3.0, 3.0},
      {-INF, -INF, -INF}, {NaN, INF, INF}, {INF, NaN, INF},
  };
  for (const auto& c : cases) {
    const double got = Float::or_(c.a, c.b);
    EXPECT_TRUE(same(got, c.expected))
        << "or(" << shown(c.a) << ", " << shown(c.b) << ") = " << shown(got);
  }
}

TEST(FloatAlgebra, NegationFlipsTheSignBitOnly) {
  const std::vector<UnaryCase<double>> cases = {
      {0.0, -0.0}, {-0.0, 0.0}, {1.5, -1.5}, {-INF, INF}, {INF, -INF}, {NaN, NaN},
  };
  for (const auto& c : cases) {
    const double got = Float::negate(c.x);
    EXPECT_TRUE(same(got, c.expected)) << "-(" << shown(c.x) << ") = " << shown(got);
  }
  // Checks that the flipped sign of zero survives into the debug text as "-0.0".
  EXPECT_EQ(shown(Float::negate(0.0)), "-0.0");
}

TEST(IntervalAlgebra, AndTakesTheFloatAndOfEachBound) {
  // Bounds fold independently. For [1, 3] with [2, NaN], lo is and(1, 2) = 1 and hi is and(3, NaN)
  // = 3, so a NaN bound drops out rather than spreading, and a [NaN, NaN] operand leaves the other
  // interval unchanged.
  const std::vector<BinaryCase<RobustnessInterval>> cases = {
      {{1.0, 3.0}, {2.0, NaN}, {1.0, 3.0}},     {{-INF, INF}, {0.0, 0.0}, {-INF, 0.0}},
      {{0.0, 0.0}, {-0.0, -0.0}, {-0.0, -0.0}}, {{-1.0, 5.0}, {-2.0, 4.0}, {-2.0, 4.0}},
      {{NaN, NaN}, {1.0, 2.0}, {1.0, 2.0}},
  };
  for (const auto& c : cases) {
    const RobustnessInterval got = Interval::and_(c.a, c.b);
    EXPECT_TRUE(same(got, c.expected))
        << "and(" << shown(c.a) << ", " << shown(c.b) << ") = " << shown(got);
  }
}

TEST(IntervalAlgebra, OrTakesTheFloatOrOfEachBound) {
  // For [-INF, INF] or [0, 0], lo is or(-INF, 0) = 0 and hi is or(INF, 0) = INF, giving [0, INF].
  // For [-0, 0] or [0, -0], the equal-operand rule gives [0, -0].
  const std::vector<BinaryCase<RobustnessInterval>> cases = {
      {{-INF, INF}, {0.0, 0.0}, {0.0, INF}},
      {{1.0, 3.0}, {2.0, NaN}, {2.0, 3.0}},
      {{-0.0, 0.0}, {0.0, -0.0}, {0.0, -0.0}},
      {{-1.0, 5.0}, {-2.0, 4.0}, {-1.0, 5.0}},
  };
  for (const auto& c : cases) {
    const RobustnessInterval got = Interval::or_(c.a, c.b);
    EXPECT_TRUE(same(got, c.expected))
        << "or(" << shown(c.a) << ", " << shown(c.b) << ") = " << shown(got);
  }
}

TEST(IntervalAlgebra, NegationSwapsAndFlipsTheBounds) {
  // The new lo is -hi and the new hi is -lo, so [1, 2] becomes [-2, -1]. [0, 0] becomes [-0, -0]
  // because each bound is negated.
  const std::vector<UnaryCase<RobustnessInterval>> cases = {
      {{-INF, INF}, {-INF, INF}},
      {{1.0, 2.0}, {-2.0, -1.0}},
      {{0.0, 0.0}, {-0.0, -0.0}},
      {{-INF, -INF}, {INF, INF}},
  };
  for (const auto& c : cases) {
    const RobustnessInterval got = Interval::negate(c.x);
    EXPECT_TRUE(same(got, c.expected)) << "-" << shown(c.x) << " = " << shown(got);
  }
}

TEST(BoolAlgebra, LogicalOperations) {
  for (const bool a : {false, true}) {
    EXPECT_EQ(Bool::negate(a), !a);
    for (const bool b : {false, true}) {
      EXPECT_EQ(Bool::and_(a, b), a && b);
      EXPECT_EQ(Bool::or_(a, b), a || b);
    }
  }
}

// The identity of Globally is neutral for `and`, that of Eventually for `or`, in every kind.
TEST(Identities, AreNeutralAndHaveTheirValues) {
  EXPECT_TRUE(same(Float::eventually_identity(), -INF));
  EXPECT_TRUE(same(Float::globally_identity(), INF));
  EXPECT_FALSE(Bool::eventually_identity());
  EXPECT_TRUE(Bool::globally_identity());
  // Each interval identity is a point at an infinity, so each of its bounds is the float identity
  // and the bound-wise and/or leaves the other operand as it is.
  EXPECT_TRUE(same(Interval::eventually_identity(), {-INF, -INF}));
  EXPECT_TRUE(same(Interval::globally_identity(), {INF, INF}));

  for (const double x : {-INF, -1.0, -0.0, 0.0, 2.5, INF}) {
    EXPECT_TRUE(same(Float::and_(Float::globally_identity(), x), x)) << shown(x);
    EXPECT_TRUE(same(Float::or_(Float::eventually_identity(), x), x)) << shown(x);
  }
  for (const bool x : {false, true}) {
    EXPECT_EQ(Bool::and_(Bool::globally_identity(), x), x);
    EXPECT_EQ(Bool::or_(Bool::eventually_identity(), x), x);
  }
  for (const RobustnessInterval x : {RobustnessInterval{-INF, INF}, RobustnessInterval{-1.0, 2.0},
                                     RobustnessInterval{0.0, 0.0}}) {
    EXPECT_TRUE(same(Interval::and_(Interval::globally_identity(), x), x)) << shown(x);
    EXPECT_TRUE(same(Interval::or_(Interval::eventually_identity(), x), x)) << shown(x);
  }
}

TEST(Undetermined, IsAbsorbedByTheFloatOperationsAndUnknownForIntervals) {
  EXPECT_TRUE(std::isnan(Float::undetermined()));
  EXPECT_FALSE(Bool::undetermined());
  // The unknown interval spans everything. The next check shows it equals a default-constructed
  // RobustnessInterval.
  EXPECT_TRUE(same(Interval::undetermined(), {-INF, INF}));
  EXPECT_TRUE(same(Interval::undetermined(), RobustnessInterval{}));

  // The float undetermined value is NaN, which and_/or_ drop, so 1.5 and -1.5 pass through
  // unchanged.
  EXPECT_TRUE(same(Float::and_(1.5, Float::undetermined()), 1.5));
  EXPECT_TRUE(same(Float::or_(Float::undetermined(), -1.5), -1.5));
  // For intervals, undetermined is not absorbed. With [1, 2], and_ gives lo = and(-INF, 1) = -INF
  // and hi = and(INF, 2) = 2, so the result is [-INF, 2].
  EXPECT_TRUE(same(Interval::and_(Interval::undetermined(), {1.0, 2.0}), {-INF, 2.0}));
  EXPECT_TRUE(same(Interval::or_(Interval::undetermined(), {1.0, 2.0}), {1.0, INF}));
}

TEST(Samples, BecomeValuesOfEachKindAndOnlyNarrowIntervalsAreFinal) {
  EXPECT_TRUE(same(Float::from_sample(-0.5, true), -0.5));
  // In these cases the bool follows from_sample's second argument, not the sign of the value: -0.5
  // with true gives true.
  EXPECT_TRUE(Bool::from_sample(-0.5, true));
  EXPECT_FALSE(Bool::from_sample(0.5, false));
  EXPECT_TRUE(same(Interval::from_sample(-0.5, true), {-0.5, -0.5}));

  EXPECT_TRUE(Float::is_final(Float::undetermined()));
  EXPECT_TRUE(Bool::is_final(false));
  EXPECT_TRUE(Interval::is_final({0.5, 0.5}));
  // [0.0, -0.0] counts as final, so finality compares the bounds numerically rather than by bits.
  // [0.5, 0.75] is not final.
  EXPECT_TRUE(Interval::is_final({0.0, -0.0}));
  EXPECT_FALSE(Interval::is_final({0.5, 0.75}));
  EXPECT_FALSE(Interval::is_final(Interval::undetermined()));
}

TEST(DebugForms, OfEachKind) {
  struct IntervalText {
    RobustnessInterval x;
    std::string text;
  };
  // Infinities print as inf and integral values keep ".0". Small and large magnitudes use
  // e-notation with an unpadded exponent, as in -1e-5 and 1e16.
  const std::vector<IntervalText> intervals = {
      {{-INF, INF}, "RobustnessInterval(-inf, inf)"},
      {{-INF, 1.0}, "RobustnessInterval(-inf, 1.0)"},
      {{0.5, 0.5}, "RobustnessInterval(0.5, 0.5)"},
      {{-1e-5, INF}, "RobustnessInterval(-1e-5, inf)"},
      {{-0.0, 1e16}, "RobustnessInterval(-0.0, 1e16)"},
  };
  for (const auto& c : intervals) EXPECT_EQ(shown(c.x), c.text);

  EXPECT_EQ(shown(3.0), "3.0");
  // A NaN with its sign bit set still prints as plain "NaN".
  EXPECT_EQ(shown(-NaN), "NaN");
  EXPECT_EQ(shown(1.5e-5), "1.5e-5");

  // write_debug appends to the string rather than replacing it, so the "v=" prefix and the comma
  // survive.
  std::string out = "v=";
  Bool::write_debug(out, true);
  out += ',';
  Bool::write_debug(out, false);
  EXPECT_EQ(out, "v=true,false");
}

}  // namespace
}  // namespace tavrin
