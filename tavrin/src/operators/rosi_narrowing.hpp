#pragma once

#include <cmath>
#include <cstddef>
#include <optional>
#include <type_traits>
#include <utility>
#include <vector>

#include "duration.hpp"
#include "robustness.hpp"
#include "step.hpp"

namespace tavrin {

// What a RoSI operator keeps for each pending time from one update to the next. An update
// walks its pending times in ascending order and gives each time's new value as it goes; a
// time the walk passes without one no longer pends, and the times after the walk's last keep
// theirs.
template <class V>
class PendingRecord {
 public:
  // Before the walk.
  void begin() {
    next_.clear();
    read_ = 0;
  }
  // What was kept for t; times are asked for in ascending order.
  const V* find(Duration t) {
    // A walk usually gives again the times kept from the last one, so the next kept time is
    // most often t itself; the time found is passed over, being asked for no more.
    while (read_ < kept_.size()) {
      const std::pair<Duration, V>& next = kept_[read_];
      if (next.first == t) {
        ++read_;
        return &next.second;
      }
      if (t < next.first) return nullptr;
      ++read_;
    }
    return nullptr;
  }
  void keep(Duration t, const V& value) { next_.emplace_back(t, value); }
  // After the walk, whose last time was `last`, if it had one.
  void end(std::optional<Duration> last) {
    if (!last) return;
    for (std::size_t i = read_; i < kept_.size(); ++i) {
      if (kept_[i].first > *last) next_.push_back(kept_[i]);
    }
    kept_.swap(next_);
  }
  void clear() noexcept { kept_.clear(); }
  std::size_t bytes() const noexcept {
    return sizeof(std::pair<Duration, V>) * (kept_.capacity() + next_.capacity());
  }

 private:
  std::vector<std::pair<Duration, V>> kept_;
  std::vector<std::pair<Duration, V>> next_;
  std::size_t read_ = 0;
};

// The last interval a RoSI operator emitted for each time still open. Two bounds on one time
// that come from different child values are both sound, and neither need lie within the
// other: a value held from an earlier child step and widened by the child's reach can be
// narrower than the one the child later gives for a new time in between. What was known
// stays known, so each provisional interval is cut down to the one emitted before it. Only
// intervals are narrowed: a float or boolean RoSI value is no enclosure.
template <class Y>
class EmittedIntervals {
 public:
  // `out` from `first` on holds one pass's outputs in ascending time, of which the first
  // `final_count` are final: those stand as they are and are forgotten. Every other output is
  // narrowed to the interval emitted last for its time, and becomes that interval. The times
  // kept that come after the pass's last output stay; those before its first no longer
  // pend.
  void narrow(std::vector<Step<Y>>& out, std::size_t first, std::size_t final_count) {
    if constexpr (std::is_same_v<Y, RobustnessInterval>) {
      if (first == out.size()) return;
      record_.begin();
      // The final outputs are not looked up: the search for the next time passes over what
      // was kept for them.
      for (std::size_t i = first + final_count; i < out.size(); ++i) {
        Step<Y>& s = out[i];
        if (const Y* before = record_.find(s.timestamp)) s.value = within(s.value, *before);
        record_.keep(s.timestamp, s.value);
      }
      record_.end(out.back().timestamp);
    }
  }
  void clear() noexcept { record_.clear(); }
  std::size_t bytes() const noexcept { return record_.bytes(); }

 private:
  // `now` cut down to `before`, bound by bound. A NaN bound says nothing, and a bound that
  // does not move keeps its own bits (a zero's sign).
  static RobustnessInterval within(RobustnessInterval now, RobustnessInterval before) {
    if (!std::isnan(before.lo) && now.lo < before.lo) now.lo = before.lo;
    if (!std::isnan(before.hi) && now.hi > before.hi) now.hi = before.hi;
    return now;
  }

  PendingRecord<Y> record_;
};

}  // namespace tavrin
