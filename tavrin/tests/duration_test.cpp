#include "duration.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "test_support.hpp"

namespace tavrin {
namespace {

struct FromSecsCase {
  double seconds;
  std::uint64_t secs;
  std::uint32_t nanos;
};

class FromSecs : public testing::TestWithParam<FromSecsCase> {};

TEST_P(FromSecs, RoundsToNearestNanosecondTiesToEven) {
  const auto& c = GetParam();
  EXPECT_EQ(duration_from_secs(c.seconds), (Duration{c.secs, c.nanos})) << c.seconds;
}

INSTANTIATE_TEST_SUITE_P(
    Table, FromSecs,
    testing::Values(FromSecsCase{1.5, 1, 500'000'000}, FromSecsCase{0.1, 0, 100'000'000},
                    FromSecsCase{1e-9, 0, 1}, FromSecsCase{4e-10, 0, 0},
                    FromSecsCase{1.5e-9, 0, 1}, FromSecsCase{2.5e-9, 0, 3},
                    FromSecsCase{0.0009765625, 0, 976'562},
                    FromSecsCase{0.0029296875, 0, 2'929'688},
                    FromSecsCase{0.9999999994, 0, 999'999'999},
                    FromSecsCase{0.9999999996, 1, 0}, FromSecsCase{-0.0, 0, 0},
                    FromSecsCase{0.0, 0, 0}, FromSecsCase{std::ldexp(1.0, -32), 0, 0},
                    FromSecsCase{18446744073709549568.0, 18446744073709549568ull, 0},
                    FromSecsCase{4503599627370495.5, 4503599627370495ull, 500'000'000}));

TEST(FromSecs, RefusesNegativeNanAndTooLarge) {
  const std::string negative = "cannot convert float seconds to Duration: value is negative";
  const std::string too_big =
      "cannot convert float seconds to Duration: value is either too big or NaN";
  const double inf = std::numeric_limits<double>::infinity();
  EXPECT_EQ(failure_of([] { duration_from_secs(-1e-300); }), negative);
  EXPECT_EQ(failure_of([&] { duration_from_secs(-inf); }), negative);
  EXPECT_EQ(failure_of([&] { duration_from_secs(inf); }), too_big);
  EXPECT_EQ(failure_of([] { duration_from_secs(std::nan("")); }), too_big);
  EXPECT_EQ(failure_of([] { duration_from_secs(-std::nan("")); }), too_big);
  EXPECT_EQ(failure_of([] { duration_from_secs(18446744073709551615.0); }), too_big);
}

TEST(DurationArithmetic, AdditionCarriesAndDetectsOverflow) {
  EXPECT_EQ((Duration{5, 500'000'000} + Duration{0, 600'000'000}), (Duration{6, 100'000'000}));
  const std::string overflow = "overflow when adding durations";
  EXPECT_EQ(failure_of([] { (void)(Duration::MAX + Duration{0, 1}); }), overflow);
  EXPECT_EQ(failure_of([] { (void)(Duration{UINT64_MAX, 0} + Duration{1, 0}); }), overflow);
}

TEST(DurationArithmetic, Differences) {
  EXPECT_EQ(saturating_sub(Duration{1, 0}, Duration{2, 0}), Duration{});
  EXPECT_EQ(checked_sub(Duration{1, 0}, Duration{2, 0}), std::nullopt);
  EXPECT_EQ(saturating_sub(Duration{2, 0}, Duration{1, 500'000'000}), (Duration{0, 500'000'000}));
  EXPECT_EQ(checked_sub(Duration{2, 0}, Duration{1, 500'000'000}), (Duration{0, 500'000'000}));
}

TEST(DurationOrder, BySecondsThenNanos) {
  EXPECT_LT((Duration{0, 999'999'999}), (Duration{1, 0}));
  EXPECT_LT((Duration{1, 0}), (Duration{1, 1}));
  EXPECT_LT((Duration{UINT64_MAX, 0}), Duration::MAX);
}

TEST(ToSecs, AddsNanosAsFraction) {
  EXPECT_EQ(to_secs(Duration{1, 500'000'000}), 1.5);
  EXPECT_EQ(to_secs(Duration{0, 1}), 1e-9);
}

}  // namespace
}  // namespace tavrin
