#pragma once

#include <algorithm>
#include <cstddef>
#include <optional>

#include "duration.hpp"
#include "ring.hpp"
#include "step.hpp"

namespace tavrin {

// The ordered store of steps that operators keep for their children's outputs. A buffer filled
// by `insert_step` has strictly increasing timestamps, each step but the last holding until the
// next one; owners that append or remove themselves keep their own order.
template <class T>
class RingBuffer : public Ring<Step<T>> {
  using Base = Ring<Step<T>>;

 public:
  using Base::back;
  using Base::empty;
  using Base::front;
  using Base::size;

  // The index of the first step at or after t; size() when there is none.
  std::size_t lower_bound(Duration t) const {
    return this->partition_point([t](const Step<T>& s) { return s.timestamp < t; });
  }
  // The number of steps at or before t, which is the index of the first step after t.
  std::size_t upper_bound(Duration t) const {
    return this->partition_point([t](const Step<T>& s) { return s.timestamp <= t; });
  }

  // Inserts in timestamp order, linking the neighbours through `valid_until`; a step at a
  // timestamp already held replaces that step's signal and value instead.
  void insert_step(Step<T> step);
  // Whether a step at exactly step.timestamp was found; its signal and value are then replaced
  // and its `valid_until` kept.
  bool update_step(Step<T> step);
  // The step in force at t under zero-order hold.
  std::optional<Step<T>> zoh_at(Duration t) const;
  // Drops front steps older than `window` before the last step; the last step always stays.
  // Only the front and the last step are read, so a buffer in arrival order is pruned alike.
  void prune(Duration window);
};

// Drops the front steps before `cutoff` but never the step in force at t; with no step in force
// at t, every step from t on stays. Walking from the front visits only the steps that go, and
// owners prune after every update, so that is usually one step or none. Inline: it sits in
// the update of every sample.
template <class T>
[[gnu::always_inline]] inline void prune_before(RingBuffer<T>& buffer, Duration cutoff,
                                                Duration t) {
  while (buffer.front().timestamp < cutoff) {
    const Step<T>& front = buffer.front();
    const bool before_last_at_t = buffer.size() > 1 && buffer[1].timestamp <= t;
    const bool lapsed_before_t = front.timestamp < t && !(t < front.valid_until);
    if (!before_last_at_t && !lapsed_before_t) return;
    buffer.pop_front();
  }
}

// Prunes with `window` but never past the step in force at t.
template <class T>
void guarded_prune(RingBuffer<T>& buffer, Duration window, Duration t) {
  if (buffer.empty()) return;
  prune_before(buffer, saturating_sub(buffer.back().timestamp, window), t);
}

template <class T>
void RingBuffer<T>::insert_step(Step<T> step) {
  if (empty()) {
    this->push_back(step);
    return;
  }
  Step<T>& last = back();
  if (step.timestamp > last.timestamp) {
    if (last.valid_until == Duration::MAX) last.valid_until = step.timestamp;
    this->push_back(step);
    return;
  }
  const std::size_t g = lower_bound(step.timestamp);
  Step<T>& later = (*this)[g];
  if (later.timestamp == step.timestamp) {
    later.signal = step.signal;
    later.value = step.value;
    return;
  }
  if (g > 0) {
    Step<T>& earlier = (*this)[g - 1];
    earlier.valid_until = std::min(earlier.valid_until, step.timestamp);
  }
  step.valid_until = later.timestamp;
  this->insert_at(g, step);
}

template <class T>
bool RingBuffer<T>::update_step(Step<T> step) {
  if (empty() || step.timestamp > back().timestamp) return false;
  Step<T>& found = (*this)[lower_bound(step.timestamp)];
  if (found.timestamp != step.timestamp) return false;
  found.signal = step.signal;
  found.value = step.value;
  return true;
}

template <class T>
std::optional<Step<T>> RingBuffer<T>::zoh_at(Duration t) const {
  const std::size_t through = upper_bound(t);
  if (through == 0) return std::nullopt;
  const Step<T>& s = (*this)[through - 1];
  if (t < s.valid_until) return s;
  return std::nullopt;
}

template <class T>
void RingBuffer<T>::prune(Duration window) {
  if (empty()) return;
  const Duration cutoff = saturating_sub(back().timestamp, window);
  while (front().timestamp < cutoff) this->pop_front();
}

}  // namespace tavrin
