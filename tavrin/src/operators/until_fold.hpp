#pragma once

#include <cmath>
#include <cstddef>
#include <limits>
#include <optional>
#include <type_traits>

#include "duration.hpp"
#include "operators/cached_steps.hpp"
#include "ring.hpp"
#include "ring_buffer.hpp"
#include "robustness.hpp"

namespace tavrin {

// A stretch of an Until window as one value of an associative operation, so that a window
// slides in amortised constant time. A stretch of breakpoints holds `m`, the `and` of the left
// operand over it, and `u`, the `or` over its breakpoints of the right operand's value there
// `and` the left operand's `and` from the stretch's start; stretch A then B makes
// (A.m `and` B.m, A.u `or` (A.m `and` B.u)).
//
// `and` and `or` pass over NaN and keep the later of two equal values, so they do not
// distribute over each other bit for bit: A.m `and` B's candidates one by one is not A.m `and`
// B.u where a candidate is NaN (it gives A.m) or a zero meets a zero of the other sign. The
// float piece keeps what settles those cases, so every fold is bit for bit the fold taken
// breakpoint by breakpoint from the left.
template <class Y>
struct UntilPiece;

template <>
struct UntilPiece<double> {
  using Sem = RobustnessSemantics<double>;

  double m;
  double u;
  // Whether a candidate is NaN.
  bool nan;
  // The latest candidate that is NaN or not below zero, when there is one.
  bool has_q;
  double q;

  // One breakpoint: the left value in force there and the right one.
  static UntilPiece at(double left, double right) {
    const double c = Sem::and_(left, right);
    const bool q = std::isnan(c) || c >= 0.0;
    return {left, c, std::isnan(c), q, c};
  }
  // The `or` of `left and c` over the candidates c, in order.
  double under(double left) const {
    if (std::isnan(left)) return std::isnan(u) ? left : u;
    if (!nan && u < left) return u;
    // The result equals `left`; a zero of the latest candidate at least as great gives its sign.
    if (left == 0.0 && has_q && q == 0.0) return q;
    return left;
  }
  // Whether no stretch after this one changes `under`: a left `and` below zero and at most the
  // value so far bounds every later candidate by it, and none of them is NaN or a zero.
  bool decides() const { return m < 0.0 && u >= m; }
  static UntilPiece combine(const UntilPiece& a, const UntilPiece& b) {
    UntilPiece out{Sem::and_(a.m, b.m), Sem::or_(a.u, b.under(a.m)),
                   a.nan || (b.nan && std::isnan(a.m)), a.has_q, a.q};
    // A left `and` below zero keeps every later candidate below zero.
    if (b.has_q && !(a.m < 0.0)) {
      out.has_q = true;
      out.q = std::isnan(b.q) ? a.m : Sem::and_(a.m, b.q);
    }
    return out;
  }
};

template <>
struct UntilPiece<bool> {
  bool m;
  bool u;

  static UntilPiece at(bool left, bool right) { return {left, left && right}; }
  bool under(bool left) const { return left && u; }
  bool decides() const { return u || !m; }
  static UntilPiece combine(const UntilPiece& a, const UntilPiece& b) {
    return {a.m && b.m, a.u || (a.m && b.u)};
  }
};

// Each bound on its own: `and` and `or` act on the bounds apart.
template <>
struct UntilPiece<RobustnessInterval> {
  UntilPiece<double> lo;
  UntilPiece<double> hi;

  static UntilPiece at(RobustnessInterval left, RobustnessInterval right) {
    return {UntilPiece<double>::at(left.lo, right.lo), UntilPiece<double>::at(left.hi, right.hi)};
  }
  RobustnessInterval m() const { return {lo.m, hi.m}; }
  RobustnessInterval under(RobustnessInterval left) const {
    return {lo.under(left.lo), hi.under(left.hi)};
  }
  bool decides() const { return lo.decides() && hi.decides(); }
  static UntilPiece combine(const UntilPiece& a, const UntilPiece& b) {
    return {UntilPiece<double>::combine(a.lo, b.lo), UntilPiece<double>::combine(a.hi, b.hi)};
  }
};

// The left `and` of a piece, for every kind.
inline double left_and(const UntilPiece<double>& p) { return p.m; }
inline bool left_and(const UntilPiece<bool>& p) { return p.m; }
inline RobustnessInterval left_and(const UntilPiece<RobustnessInterval>& p) { return p.m(); }

// What a caller reads off a window's fold: the left operand's `and` over it, which needs every
// piece, or only the window's value under the `and` before it, which a stretch that `decides`
// settles without the pieces after it.
enum class FoldUse { left_and, value };

// A window's value under the left operand's `and` before it.
template <class Y>
class UntilValue {
 public:
  explicit UntilValue(const UntilPiece<Y>& piece) : piece_(piece) {}
  Y under(const Y& left) const { return piece_.under(left); }

 private:
  UntilPiece<Y> piece_;
};

// The fold over the breakpoints of both caches (each step time of either, with the left and the
// right value in force there) within a window that only moves forward. The newest pieces are
// folded into one as they come; when the oldest run is used up, what is left is folded again
// from its end, each piece kept with the fold from it on (two stacks), so each piece is folded
// a bounded number of times. Where only the value is asked for and the fold from the window's
// start through the oldest run decides it, the newest breakpoints wait for a window that needs
// them. A window that moves back or starts past the newest piece folded, or a cache that
// changes at or before that piece (`clear`), starts afresh. A window of a few breakpoints is
// folded on its own and leaves the stacks as they are.
template <class Y, FoldUse USE = FoldUse::left_and>
class SlidingUntil {
 public:
  using Piece = UntilPiece<Y>;
  using Folded = std::conditional_t<USE == FoldUse::value, UntilValue<Y>, Piece>;

  // The fold over the breakpoints from the breakpoint `from` through the time `through`.
  Folded fold(const RingBuffer<Y>& left, const RingBuffer<Y>& right, Duration from,
              Duration through);
  // For a cache that changed at t.
  void forget_from(Duration t) noexcept {
    if (end_ && t <= *end_) clear();
  }
  void clear() noexcept {
    oldest_.clear();
    newest_.reset();
    end_.reset();
  }
  std::size_t capacity() const noexcept { return oldest_.capacity(); }
  static constexpr std::size_t ENTRY_BYTES = sizeof(Duration) + sizeof(Piece);

 private:
  struct Entry {
    Duration time;
    // The fold from this piece through the last of `oldest_`.
    Piece from_here;
  };
  // Folds the breakpoints from the breakpoint `from` through the time `through` into
  // `newest_`; `l` and `r` index the first step after `from` in each cache.
  void take(const RingBuffer<Y>& left, const RingBuffer<Y>& right, std::size_t l, std::size_t r,
            Duration from, Duration through);

  Ring<Entry> oldest_;
  // The fold of the pieces after `oldest_`.
  std::optional<Piece> newest_;
  // How far the breakpoints are folded in.
  std::optional<Duration> end_;
};

// The first time from tau on at which the left operand holds a value that `IS_BOTTOM` picks:
// tau, or the first such step after it. As tau moves forward the search walks on from where
// the last one ended, so each step is looked at a bounded number of times; a cache that
// changes at or before what has been searched (`forget_from`) starts it afresh.
template <class Y, bool (*IS_BOTTOM)(const Y&)>
class BottomSearch {
 public:
  // `after_tau` indexes the first step of `left` after tau; `at_tau` is the value in force at tau.
  std::optional<Duration> find(const RingBuffer<Y>& left, std::size_t after_tau, Duration tau,
                               const Y& at_tau) {
    if (IS_BOTTOM(at_tau)) return tau;
    std::size_t i = after_tau;
    if (!searched_ || tau < from_ || (found_ && *found_ <= tau)) {
      searched_ = true;
      from_ = to_ = tau;
      found_.reset();
    } else if (found_) {
      return found_;
    } else if (to_ > tau) {
      i = first_after(left, to_);
    }
    for (; i < left.size(); ++i) {
      if (IS_BOTTOM(left[i].value)) {
        found_ = to_ = left[i].timestamp;
        return found_;
      }
    }
    if (!left.empty()) to_ = later(to_, left.back().timestamp);
    return std::nullopt;
  }
  void forget_from(Duration t) noexcept {
    if (searched_ && t <= to_) searched_ = false;
  }
  void clear() noexcept { searched_ = false; }

 private:
  // The steps after `from_` through `to_` were searched; `found_` is the first that is bottom.
  bool searched_ = false;
  Duration from_;
  Duration to_;
  std::optional<Duration> found_;
};

template <class Y>
bool at_bottom(const Y& v) {
  return RobustnessSemantics<Y>::decides_and(v);
}

// Eager form: the first moment from tau on at which the left operand's `and` from tau reaches
// bottom, which decides every window that holds it.
template <class Y>
class FirstBottom {
 public:
  std::optional<Duration> find(const RingBuffer<Y>& left, std::size_t after_tau, Duration tau,
                               const Y& at_tau) {
    return search_.find(left, after_tau, tau, at_tau);
  }
  void forget_from(Duration t) noexcept { search_.forget_from(t); }
  void clear() noexcept { search_.clear(); }

 private:
  BottomSearch<Y, at_bottom<Y>> search_;
};

inline bool lo_at_bottom(const RobustnessInterval& v) {
  return v.lo == -std::numeric_limits<double>::infinity();
}
inline bool hi_at_bottom(const RobustnessInterval& v) {
  return v.hi == -std::numeric_limits<double>::infinity();
}

// The `and` acts on the bounds apart: bottom once both have reached it.
template <>
class FirstBottom<RobustnessInterval> {
 public:
  std::optional<Duration> find(const RingBuffer<RobustnessInterval>& left, std::size_t after_tau,
                               Duration tau, const RobustnessInterval& at_tau) {
    const std::optional<Duration> lo = lo_.find(left, after_tau, tau, at_tau);
    const std::optional<Duration> hi = hi_.find(left, after_tau, tau, at_tau);
    if (!lo || !hi) return std::nullopt;
    return later(*lo, *hi);
  }
  void forget_from(Duration t) noexcept {
    lo_.forget_from(t);
    hi_.forget_from(t);
  }
  void clear() noexcept {
    lo_.clear();
    hi_.clear();
  }

 private:
  BottomSearch<RobustnessInterval, lo_at_bottom> lo_;
  BottomSearch<RobustnessInterval, hi_at_bottom> hi_;
};

}  // namespace tavrin
