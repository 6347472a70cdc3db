#include "operators/ascending_times.hpp"

namespace tavrin {

void insert_time(Ring<Duration>& queue, Duration t) {
  if (queue.empty() || t > queue.back()) {
    queue.push_back(t);
    return;
  }
  if (t == queue.back() || t == queue.front()) return;
  if (t < queue.front()) {
    queue.push_front(t);
    return;
  }
  // A time scheduled in the middle is mostly a recent child time less a short shift.
  const auto before_t = [t](Duration d) { return d < t; };
  const std::size_t at =
      t > queue[queue.size() / 2] ? gallop_from_back(queue, before_t) : gallop(queue, before_t);
  if (queue[at] != t) queue.insert_at(at, t);
}

}  // namespace tavrin
