#pragma once

#include <cmath>
#include <cstddef>
#include <type_traits>
#include <utility>
#include <vector>

#include "duration.hpp"
#include "robustness.hpp"
#include "step.hpp"

namespace tavrin {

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
      next_.clear();
      std::size_t k = 0;
      const Duration front = out[first].timestamp;
      while (k < kept_.size() && kept_[k].first < front) ++k;
      for (std::size_t i = first; i < out.size(); ++i) {
        Step<Y>& s = out[i];
        while (k < kept_.size() && kept_[k].first < s.timestamp) ++k;
        const bool known = k < kept_.size() && kept_[k].first == s.timestamp;
        if (i - first < final_count) continue;
        if (known) s.value = within(s.value, kept_[k].second);
        next_.emplace_back(s.timestamp, s.value);
      }
      const Duration back = out.back().timestamp;
      for (; k < kept_.size(); ++k) {
        if (kept_[k].first > back) next_.push_back(kept_[k]);
      }
      kept_.swap(next_);
    }
  }
  void clear() noexcept { kept_.clear(); }
  std::size_t capacity() const noexcept { return kept_.capacity() + next_.capacity(); }

 private:
  // `now` cut down to `before`, bound by bound. A NaN bound says nothing, and a bound that
  // does not move keeps its own bits (a zero's sign).
  static RobustnessInterval within(RobustnessInterval now, RobustnessInterval before) {
    if (!std::isnan(before.lo) && now.lo < before.lo) now.lo = before.lo;
    if (!std::isnan(before.hi) && now.hi > before.hi) now.hi = before.hi;
    return now;
  }

  std::vector<std::pair<Duration, Y>> kept_;
  std::vector<std::pair<Duration, Y>> next_;
};

}  // namespace tavrin
