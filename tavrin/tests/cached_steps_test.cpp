#include "operators/cached_steps.hpp"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <random>

namespace tavrin {
namespace {

Duration ns(std::uint64_t n) { return Duration::from_nanos(n); }

// Caches of distinct ascending times, on an even pace or not, some steps lapsing before the
// next; every probe time, before the first step, on and between steps and after the last,
// against a count over the steps.
TEST(CachedSteps, SearchesAgreeWithCountingTheSteps) {
  std::mt19937_64 random(23);
  for (int round = 0; round < 300; ++round) {
    RingBuffer<double> cache;
    const std::uint64_t gap = 1 + random() % 3;
    std::uint64_t t = random() % 4;
    for (int i = 0, n = static_cast<int>(random() % 40); i < n; ++i) {
      t += round % 2 == 0 ? gap : 1 + random() % 5;
      cache.insert_step({{}, static_cast<double>(i), ns(t)});
    }
    for (std::size_t i = 0; i < cache.size(); ++i) {
      if (random() % 4 == 0) cache[i].valid_until = ns(cache[i].timestamp.nanos + 1);
    }
    for (std::uint64_t probe = 0; probe <= t + 2; ++probe) {
      std::size_t at_or_before = 0;
      std::size_t before = 0;
      for (const Step<double>& s : cache) {
        at_or_before += s.timestamp.nanos <= probe;
        before += s.timestamp.nanos < probe;
      }
      const Step<double>* held = nullptr;
      if (at_or_before > 0 && probe < cache[at_or_before - 1].valid_until.nanos) {
        held = &cache[at_or_before - 1];
      }
      const Duration p = ns(probe);
      ASSERT_EQ(first_after(cache, p), at_or_before) << round << " " << probe;
      ASSERT_EQ(first_at_or_after(cache, p), before) << round << " " << probe;
      ASSERT_EQ(in_force(cache, at_or_before, p), held) << round << " " << probe;
      ASSERT_EQ(in_force_from(cache, before, p), held) << round << " " << probe;
      const std::size_t hint = static_cast<std::size_t>(random() % (cache.size() + 2));
      ASSERT_EQ(first_after(cache, p, hint), at_or_before) << round << " " << probe << " " << hint;
      ASSERT_EQ(first_after(cache, p, at_or_before), at_or_before) << round << " " << probe;
    }
  }
}

}  // namespace
}  // namespace tavrin
