/*
 * Tests that insert_time keeps a Ring<Duration> ascending and free of duplicates, and that
 * holds_time answers membership, both on a fixed list and against a std::set on random inputs.
 */
#include "operators/ascending_times.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <set>
#include <vector>

#include "test_support.hpp"

namespace tavrin {
namespace {

TEST(AscendingTimes, InsertKeepsTimesAscendingWithoutDuplicates) {
  Ring<Duration> queue;
  for (const double t : {2.0, 5.0, 5.0, 1.0, 3.0, 2.0, 4.0, 1.0, 6.0, 3.0}) {
    insert_time(queue, sec(t));
  }
  std::vector<double> times;
  for (const Duration d : queue) times.push_back(to_secs(d));
  EXPECT_EQ(times, (std::vector<double>{1, 2, 3, 4, 5, 6}));
}

// Lists long enough that a time lands in either half, searched from the front or the back.
TEST(AscendingTimes, AgreeWithASortedSetOnRandomTimes) {
  // A fixed seed makes a failing round repeat, and each assertion streams the round number.
  std::mt19937_64 random(41);
  for (int round = 0; round < 200; ++round) {
    Ring<Duration> queue;
    std::set<std::uint64_t> model;
    // Ranges as small as one second force many duplicate inserts, and the probe may be one past
    // every inserted time.
    const std::uint64_t range = 1 + random() % 100;
    for (int i = 0, n = static_cast<int>(random() % 80); i < n; ++i) {
      const std::uint64_t t = random() % range;
      insert_time(queue, Duration::from_secs(t));
      model.insert(t);
      std::vector<std::uint64_t> times;
      for (const Duration d : queue) times.push_back(d.secs);
      ASSERT_EQ(times, std::vector<std::uint64_t>(model.begin(), model.end())) << round;
      const std::uint64_t probe = random() % (range + 1);
      ASSERT_EQ(holds_time(queue, Duration::from_secs(probe)), model.contains(probe)) << round;
    }
  }
}

}  // namespace
}  // namespace tavrin
