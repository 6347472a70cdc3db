#include "operators/sliding_range_fold.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <random>
#include <string>
#include <vector>

namespace tavrin {
namespace {

// Concatenation is associative and not commutative, so a fold in the wrong order or over the
// wrong pieces shows in the text. Runs of ranges whose ends only move forward, now and then
// one that moves back, over sequences that change between runs, as the tail does.
TEST(SlidingRangeFold, GivesTheFoldOfEachRangeInOrder) {
  std::mt19937_64 random(5);
  SlidingRangeFold<std::string> sliding;
  auto concat = [](const std::string& a, const std::string& b) { return a + b; };
  for (int run = 0; run < 300; ++run) {
    const std::size_t n = 1 + random() % 30;
    std::vector<std::string> pieces(n);
    for (std::string& p : pieces) p = std::string(1, static_cast<char>('a' + random() % 26));
    auto at = [&](std::size_t k) { return pieces[k]; };
    sliding.clear();
    std::size_t first = 0;
    std::size_t end = 1;
    for (int query = 0; query < 40; ++query) {
      if (random() % 10 == 0) {
        first = random() % n;
        end = first + 1 + random() % (n - first);
      } else {
        end = std::min(n, end + random() % 3);
        first = std::min(end - 1, first + random() % 3);
      }
      std::string expected;
      for (std::size_t k = first; k < end; ++k) expected += pieces[k];
      ASSERT_EQ(sliding.fold(first, end, at, concat), expected)
          << "run " << run << ", range [" << first << ", " << end << ")";
    }
  }
}

}  // namespace
}  // namespace tavrin
