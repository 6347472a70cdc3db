#pragma once

// Searches of an operand's cached steps by time, as every operator makes them for the times it
// evaluates: inline, since they sit in the update of every sample, and quick where the times
// looked for mostly lie.

#include <algorithm>
#include <cstddef>
#include <optional>

#include "duration.hpp"
#include "operators/ascending_times.hpp"
#include "ring_buffer.hpp"
#include "step.hpp"

namespace tavrin {

inline double nanos_of(Duration d) {
  return static_cast<double>(d.secs) * 1e9 + static_cast<double>(d.nanos);
}

// `first_after` past the first few steps, for a t at or after the first step and before the
// last. Steps mostly come at an even pace, so the search starts where t would lie between the
// first and the last step and strides out from there in doubling steps: a few probes on even
// data, never much more than a binary search.
template <class Y>
std::size_t first_after_by_pace(const RingBuffer<Y>& cache, Duration t) {
  const std::size_t n = cache.size();
  const double span = nanos_of(cache.back().timestamp) - nanos_of(cache.front().timestamp);
  const double share = (nanos_of(t) - nanos_of(cache.front().timestamp)) / span;
  std::size_t hint = static_cast<std::size_t>(share * static_cast<double>(n - 1));
  hint = std::min(hint, n - 2);
  // The answer lies in (low, high]: cache[low] is at or before t, cache[high] after it.
  std::size_t low = 0;
  std::size_t high = n - 1;
  if (cache[hint].timestamp <= t) {
    low = hint;
    for (std::size_t stride = 1; low + stride < high; stride *= 2) {
      if (cache[low + stride].timestamp > t) {
        high = low + stride;
        break;
      }
      low += stride;
    }
  } else {
    high = hint;
    for (std::size_t stride = 1; stride < high - low; stride *= 2) {
      if (cache[high - stride].timestamp <= t) {
        low = high - stride;
        break;
      }
      high -= stride;
    }
  }
  while (high - low > 1) {
    const std::size_t mid = low + (high - low) / 2;
    if (cache[mid].timestamp <= t) {
      low = mid;
    } else {
      high = mid;
    }
  }
  return high;
}

// The index of the first step of `cache` after t. Inline: the answer is mostly one of the first
// few steps, since windows that are complete start at the front of the pruned caches, or, for
// the times that the eager form decides early, one of the last.
template <class Y>
[[gnu::always_inline]] inline std::size_t first_after(const RingBuffer<Y>& cache, Duration t) {
  const std::size_t n = cache.size();
  if (n == 0 || t < cache.front().timestamp) return 0;
  if (n > 1 && cache[1].timestamp > t) return 1;
  if (t >= cache.back().timestamp) return n;
  // Now cache[0] and cache[1] are at or before t and cache[n - 1] after it.
  if (cache[2].timestamp > t) return 2;
  if (cache[n - 2].timestamp <= t) return n - 1;
  return first_after_by_pace(cache, t);
}

// The same, `hint` when it is that, which an update that resumes where the last one stopped
// checks in constant time, else found by binary search: where the hint misses, the time lies
// anywhere in the cache.
template <class Y>
std::size_t first_after(const RingBuffer<Y>& cache, Duration t, std::size_t hint) {
  const bool after_earlier = hint == 0 || (hint <= cache.size() && cache[hint - 1].timestamp <= t);
  if (after_earlier && (hint == cache.size() || t < cache[hint].timestamp)) return hint;
  return cache.upper_bound(t);
}

// The index of the first step at or after t, found from the front, near which the times looked
// for mostly lie.
template <class Y>
std::size_t first_at_or_after(const RingBuffer<Y>& steps, Duration t) {
  return gallop(steps, [t](const Step<Y>& s) { return s.timestamp < t; });
}

// The step of `cache` in force at t, given the index of the first step after t.
template <class Y>
const Step<Y>* in_force(const RingBuffer<Y>& cache, std::size_t after, Duration t) {
  if (after == 0) return nullptr;
  const Step<Y>& s = cache[after - 1];
  return t < s.valid_until ? &s : nullptr;
}

// The same, given the index of the first step at or after t instead.
template <class Y>
[[gnu::always_inline]] inline const Step<Y>* in_force_from(const RingBuffer<Y>& cache,
                                                           std::size_t at, Duration t) {
  if (at < cache.size() && cache[at].timestamp == t) return &cache[at];
  return in_force(cache, at, t);
}

// How far past `mark` an operand's cached values are final, given its answer to
// `decided_through`: no further than the outputs it has given, where it may still add times
// but only with the value in force.
template <class Y>
[[gnu::always_inline]] inline Duration final_within_outputs(const RingBuffer<Y>& cache,
                                                            Duration mark,
                                                            std::optional<Duration> decided) {
  if (!decided || cache.empty()) return mark;
  return later(mark, earlier(cache.back().timestamp, *decided));
}

}  // namespace tavrin
