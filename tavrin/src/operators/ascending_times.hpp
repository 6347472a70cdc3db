#pragma once

// Ascending lists of distinct times, as the operators keep them for the times they are to
// evaluate or have emitted: searches that start where the times looked for mostly lie.

#include <algorithm>
#include <cstddef>

#include "duration.hpp"
#include "ring.hpp"

namespace tavrin {

// The first index in [below, above) whose element fails `pred`, which holds for a prefix.
template <class T, class Pred>
inline std::size_t bisect(const Ring<T>& ring, std::size_t below, std::size_t above, Pred pred) {
  while (below < above) {
    const std::size_t mid = below + (above - below) / 2;
    if (pred(ring[mid])) {
      below = mid + 1;
    } else {
      above = mid;
    }
  }
  return below;
}

// The first index at which pred fails, for a pred that holds on a prefix, found by doubling
// steps from the front and then halving: the times an update looks for lie near the front
// of its queues, so a search costs the logarithm of that distance, not of the length. A
// search that knows pred holds before `from` starts there.
template <class T, class Pred>
inline std::size_t gallop(const Ring<T>& ring, Pred pred, std::size_t from = 0) {
  std::size_t below = from;
  std::size_t probe = from;
  for (std::size_t step = 1; probe < ring.size() && pred(ring[probe]); step *= 2) {
    below = probe + 1;
    probe += step;
  }
  return bisect(ring, below, std::min(probe, ring.size()), pred);
}

// The same, doubling steps from the back, for what lies near the back.
template <class T, class Pred>
std::size_t gallop_from_back(const Ring<T>& ring, Pred pred) {
  std::size_t below = 0;
  std::size_t above = ring.size();
  for (std::size_t step = 1; below < above; step *= 2) {
    const std::size_t probe = above > step ? above - step : 0;
    if (pred(ring[probe])) {
      below = probe + 1;
      break;
    }
    above = probe;
  }
  return bisect(ring, below, above, pred);
}

inline std::size_t first_at_or_after(const Ring<Duration>& times, Duration t) {
  return gallop(times, [t](Duration d) { return d < t; });
}

// The time looked for is most often the first one.
inline bool holds_time(const Ring<Duration>& times, Duration t) {
  if (times.empty() || t < times.front()) return false;
  if (t == times.front()) return true;
  if (t > times.back()) return false;
  return times[first_at_or_after(times, t)] == t;
}

// Inserts t where it belongs unless it is there already.
void insert_time(Ring<Duration>& ascending, Duration t);

}  // namespace tavrin
