/*
 * Checks conversion of float seconds to `Duration`, rounding to the nearest nanosecond with ties
 * to even, and its refusal of negative, NaN and too-large input. It also checks addition with
 * carry and overflow detection, clamped and checked differences, ordering and conversion back to
 * seconds. The random test compares `duration_from_secs` against `exact_from_secs`, which rounds
 * the exact product in 128-bit integers.
 */
#include "duration.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <random>
#include <string>

#include "test_support.hpp"

namespace tavrin {
namespace {

// One table row: the input seconds, then the whole seconds and nanoseconds expected.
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

// Exact ties round to even: 2^-10 s is 976562.5 ns and gives 976562, while 3 * 2^-10 s is
// 2929687.5 ns and gives 2929688. A value just under a second that rounds up to 10^9 ns carries to
// {1, 0}.
INSTANTIATE_TEST_SUITE_P(
    Table, FromSecs,
    testing::Values(FromSecsCase{1.5, 1, 500'000'000}, FromSecsCase{0.1, 0, 100'000'000},
                    FromSecsCase{1e-9, 0, 1}, FromSecsCase{4e-10, 0, 0}, FromSecsCase{1.5e-9, 0, 1},
                    FromSecsCase{2.5e-9, 0, 3}, FromSecsCase{0.0009765625, 0, 976'562},
                    FromSecsCase{0.0029296875, 0, 2'929'688},
                    FromSecsCase{0.9999999994, 0, 999'999'999}, FromSecsCase{0.9999999996, 1, 0},
                    FromSecsCase{-0.0, 0, 0}, FromSecsCase{0.0, 0, 0},
                    FromSecsCase{std::ldexp(1.0, -32), 0, 0},
                    FromSecsCase{18446744073709549568.0, 18446744073709549568ull, 0},
                    FromSecsCase{4503599627370495.5, 4503599627370495ull, 500'000'000}));

// x seconds to the nearest nanosecond, ties to even, from the exact product of x's integer
// mantissa with 10^9.
Duration exact_from_secs(double x) {
  // The product of a 53-bit mantissa and 10^9 is below 2^83, so the shifts below need 128 bits.
  __extension__ using Wide = unsigned __int128;
  int exponent = 0;
  // frexp gives a fraction in [0.5, 1), so scaling it by 2^53 yields an exact integer; zero gives
  // mantissa 0 and hence 0 ns.
  const auto mantissa = static_cast<std::uint64_t>(std::ldexp(std::frexp(x, &exponent), 53));
  exponent -= 53;  // x = mantissa * 2^exponent
  const Wide product = static_cast<Wide>(mantissa) * 1'000'000'000u;
  Wide nanos = 0;
  // Reached only for x >= 2^53; the caller skips x >= 2^64, so the exponent is at most 11 and the
  // shift stays below 128 bits.
  if (exponent >= 0) {
    nanos = product << exponent;
  } else if (-exponent < 128) {
    const int shift = -exponent;
    nanos = product >> shift;
    // For 2^-10: mantissa 2^52, exponent -62, product / 2^62 = 976562.5, so rest equals half and
    // the even 976562 is kept.
    const Wide rest = product - (nanos << shift);
    const Wide half = static_cast<Wide>(1) << (shift - 1);
    if (rest > half || (rest == half && nanos % 2 == 1)) ++nanos;
  }
  return {static_cast<std::uint64_t>(nanos / 1'000'000'000u),
          static_cast<std::uint32_t>(nanos % 1'000'000'000u)};
}

TEST(FromSecs, AgreesWithTheExactProductOnRandomFloats) {
  std::mt19937_64 random(20261216);
  std::uniform_int_distribution<int> exponent(-40, 64);
  // Multiples of 2^-10 are ties at every odd multiple: 2^-10 s is 976562.5 ns.
  std::uniform_int_distribution<int> denominator_bits(0, 40);
  for (int i = 0; i < 200'000; ++i) {
    // 53 random bits scaled into [0, 1), plus 0.5, give a mantissa in [0.5, 1.5).
    const double mantissa = std::ldexp(static_cast<double>(random() >> 11), -53) + 0.5;
    double x = std::ldexp(mantissa, exponent(random));
    if (i % 2 == 1) {
      const int bits = denominator_bits(random);
      // Odd rounds draw an integer over 2^bits; with 10 or more fraction bits many of these land
      // exactly on half a nanosecond.
      x = std::ldexp(static_cast<double>(random() >> (11 + bits / 2)), -bits);
    }
    // Values this large do not fit in the whole-seconds field and are refused instead.
    if (x >= std::ldexp(1.0, 64)) continue;
    ASSERT_EQ(duration_from_secs(x), exact_from_secs(x)) << std::hexfloat << x;
  }
}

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
  // 2^64 - 1 is not representable as a double and rounds to 2^64, one past the largest
  // whole-seconds value.
  EXPECT_EQ(failure_of([] { duration_from_secs(18446744073709551615.0); }), too_big);
}

TEST(DurationArithmetic, AdditionCarriesAndDetectsOverflow) {
  EXPECT_EQ((Duration{5, 500'000'000} + Duration{0, 600'000'000}), (Duration{6, 100'000'000}));
  const std::string overflow = "overflow when adding durations";
  EXPECT_EQ(failure_of([] { (void)(Duration::MAX + Duration{0, 1}); }), overflow);
  EXPECT_EQ(failure_of([] { (void)(Duration{UINT64_MAX, 0} + Duration{1, 0}); }), overflow);
}

TEST(DurationArithmetic, Differences) {
  // Below zero, saturating_sub clamps to zero while checked_sub returns no value.
  EXPECT_EQ(saturating_sub(Duration{1, 0}, Duration{2, 0}), Duration{});
  EXPECT_EQ(checked_sub(Duration{1, 0}, Duration{2, 0}), std::nullopt);
  EXPECT_EQ(saturating_sub(Duration{2, 0}, Duration{1, 500'000'000}), (Duration{0, 500'000'000}));
  EXPECT_EQ(checked_sub(Duration{2, 0}, Duration{1, 500'000'000}), (Duration{0, 500'000'000}));
}

TEST(DurationArithmetic, UncheckedAdditionCarries) {
  EXPECT_EQ(unchecked_add(Duration{5, 500'000'000}, Duration{0, 600'000'000}),
            (Duration{6, 100'000'000}));
  EXPECT_EQ(unchecked_add(Duration{5, 400'000'000}, Duration{1, 600'000'000}), (Duration{7, 0}));
  // The nanosecond carry lifts the seconds to UINT64_MAX without any check.
  EXPECT_EQ(unchecked_add(Duration{UINT64_MAX - 1, 999'999'999}, Duration{0, 1}),
            (Duration{UINT64_MAX, 0}));
}

TEST(DurationOrder, EarlierAndLater) {
  const Duration a{1, 999'999'999};
  const Duration b{2, 0};
  EXPECT_EQ(earlier(a, b), a);
  EXPECT_EQ(earlier(b, a), a);
  EXPECT_EQ(later(a, b), b);
  EXPECT_EQ(later(b, a), b);
  EXPECT_EQ(earlier(b, std::optional<Duration>{a}), a);
  EXPECT_EQ(earlier(a, std::optional<Duration>{b}), a);
  // An empty optional leaves the other operand as the earlier one.
  EXPECT_EQ(earlier(b, std::optional<Duration>{}), b);
}

TEST(DurationOrder, BySecondsThenNanos) {
  EXPECT_LT((Duration{0, 999'999'999}), (Duration{1, 0}));
  EXPECT_LT((Duration{1, 0}), (Duration{1, 1}));
  // Comparison is by seconds, then nanos, so MAX must have UINT64_MAX seconds and a nonzero nanos
  // part.
  EXPECT_LT((Duration{UINT64_MAX, 0}), Duration::MAX);
}

TEST(ToSecs, AddsNanosAsFraction) {
  EXPECT_EQ(to_secs(Duration{1, 500'000'000}), 1.5);
  EXPECT_EQ(to_secs(Duration{0, 1}), 1e-9);
}

}  // namespace
}  // namespace tavrin
