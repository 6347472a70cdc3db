// The pieces of the Until fold, combined in any grouping, give bit for bit what the
// breakpoint-by-breakpoint walk gives: NaN of either sign, zeros of either sign and infinities
// among the values, with and without a left `and` taken before the first breakpoint.
#include "operators/until_fold.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <limits>
#include <random>
#include <utility>
#include <vector>

namespace tavrin {
namespace {

constexpr double INF = std::numeric_limits<double>::infinity();
constexpr double NaN = std::numeric_limits<double>::quiet_NaN();

template <class Y>
using Sem = RobustnessSemantics<Y>;

double random_double(std::mt19937_64& random) {
  const double values[] = {NaN, -NaN, -INF, INF, -0.0, 0.0, -1.0, 1.0, 0.5, 2.0};
  return values[random() % std::size(values)];
}

template <class Y>
Y random_value(std::mt19937_64& random) {
  if constexpr (std::is_same_v<Y, bool>) {
    return random() % 2 == 0;
  } else if constexpr (std::is_same_v<Y, double>) {
    return random_double(random);
  } else {
    return RobustnessInterval{random_double(random), random_double(random)};
  }
}

bool same_bits(double a, double b) {
  return std::bit_cast<std::uint64_t>(a) == std::bit_cast<std::uint64_t>(b);
}
bool same_bits(bool a, bool b) { return a == b; }
bool same_bits(RobustnessInterval a, RobustnessInterval b) {
  return same_bits(a.lo, b.lo) && same_bits(a.hi, b.hi);
}

// The walk: the left `and` so far, and the `or` of it `and` the right value at each breakpoint.
template <class Y>
std::pair<Y, Y> walk(const std::vector<std::pair<Y, Y>>& points, const Y* before) {
  Y phi = before ? Sem<Y>::and_(*before, points[0].first) : points[0].first;
  Y value = Sem<Y>::and_(phi, points[0].second);
  for (std::size_t i = 1; i < points.size(); ++i) {
    phi = Sem<Y>::and_(phi, points[i].first);
    value = Sem<Y>::or_(value, Sem<Y>::and_(phi, points[i].second));
  }
  return {phi, value};
}

// The pieces of [first, last) grouped at random.
template <class Y>
UntilPiece<Y> grouped(const std::vector<std::pair<Y, Y>>& points, std::size_t first,
                      std::size_t last, std::mt19937_64& random) {
  if (last - first == 1) return UntilPiece<Y>::at(points[first].first, points[first].second);
  const std::size_t split = first + 1 + random() % (last - first - 1);
  return UntilPiece<Y>::combine(grouped(points, first, split, random),
                                grouped(points, split, last, random));
}

template <class Y>
void check_groupings() {
  std::mt19937_64 random(7);
  for (int c = 0; c < 20000; ++c) {
    std::vector<std::pair<Y, Y>> points(1 + random() % 10);
    for (auto& p : points) p = {random_value<Y>(random), random_value<Y>(random)};
    const Y before = random_value<Y>(random);
    const UntilPiece<Y> piece = grouped(points, 0, points.size(), random);
    const auto [left, alone] = walk<Y>(points, nullptr);
    const Y under = walk<Y>(points, &before).second;
    ASSERT_TRUE(same_bits(left_and(piece), left)) << "case " << c;
    // Under the first left value, which the walk takes in first anyway.
    ASSERT_TRUE(same_bits(piece.under(points[0].first), alone)) << "case " << c;
    ASSERT_TRUE(same_bits(piece.under(before), under)) << "case " << c;
  }
}

// A stretch that decides gives every window that starts with it the walk's value, whatever
// follows.
template <class Y>
void check_deciding_prefixes() {
  std::mt19937_64 random(11);
  int deciding = 0;
  for (int c = 0; c < 20000; ++c) {
    std::vector<std::pair<Y, Y>> points(1 + random() % 10);
    for (auto& p : points) p = {random_value<Y>(random), random_value<Y>(random)};
    const Y before = random_value<Y>(random);
    const Y alone = walk<Y>(points, nullptr).second;
    const Y under = walk<Y>(points, &before).second;
    for (std::size_t k = 1; k <= points.size(); ++k) {
      const UntilPiece<Y> prefix = grouped(points, 0, k, random);
      if (!prefix.decides()) continue;
      ++deciding;
      ASSERT_TRUE(same_bits(prefix.under(points[0].first), alone)) << "case " << c << " at " << k;
      ASSERT_TRUE(same_bits(prefix.under(before), under)) << "case " << c << " at " << k;
    }
  }
  EXPECT_GT(deciding, 10000);
}

TEST(UntilFold, AnyGroupingGivesTheWalkBitForBit) {
  check_groupings<double>();
  check_groupings<bool>();
  check_groupings<RobustnessInterval>();
}

TEST(UntilFold, AStretchThatDecidesGivesTheWholeWindow) {
  check_deciding_prefixes<double>();
  check_deciding_prefixes<bool>();
  check_deciding_prefixes<RobustnessInterval>();
}

}  // namespace
}  // namespace tavrin
