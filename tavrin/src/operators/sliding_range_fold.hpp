#pragma once

#include <cstddef>
#include <vector>

namespace tavrin {

// The fold of the pieces [first, end) of a sequence under an associative operation, made
// cheap for ranges whose two ends never move back. The pieces from a pivot on are folded forward
// into one; those before it are folded from the pivot back, one fold per start. A piece enters each
// side at most once between two `clear`s, so a pass over ascending ranges costs amortised O(1) per
// range, whatever their lengths.
template <class P>
class SlidingRangeFold {
 public:
  void clear() noexcept {
    first_ = 0;
    pivot_ = 0;
    back_end_ = 0;
  }
  // `first < end`; `at(k)` gives piece k, and `combine` joins two adjacent folds in order.
  template <class At, class Combine>
  P fold(std::size_t first, std::size_t end, At&& at, Combine&& combine) {
    if (first >= pivot_ || first < first_ || end < back_end_) {
      // The folds before the pivot are used up, or do not hold this range: the whole range
      // moves before a new pivot.
      if (front_.size() < end) front_.resize(end);
      front_[end - 1] = at(end - 1);
      for (std::size_t k = end - 1; k-- > first;) front_[k] = combine(at(k), front_[k + 1]);
      first_ = first;
      pivot_ = back_end_ = end;
      return front_[first];
    }
    first_ = first;
    for (; back_end_ < end; ++back_end_) {
      back_ = back_end_ == pivot_ ? at(back_end_) : combine(back_, at(back_end_));
    }
    return back_end_ == pivot_ ? front_[first] : combine(front_[first], back_);
  }

 private:
  // front_[k] for k from the last range's first piece up to the pivot: the fold from k up to
  // the pivot.
  std::vector<P> front_;
  P back_{};
  std::size_t first_ = 0;
  std::size_t pivot_ = 0;
  std::size_t back_end_ = 0;
};

}  // namespace tavrin
