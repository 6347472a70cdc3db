#pragma once

// The members of every instance, compiled once per evaluation form by that form's own file.
#include <algorithm>
#include <cmath>
#include <limits>

#include "operators/ascending_times.hpp"
#include "operators/cached_steps.hpp"
#include "operators/reach_widening.hpp"
#include "operators/until_operator.hpp"
#include "text_forms.hpp"

namespace tavrin {

namespace {

constexpr double INF = std::numeric_limits<double>::infinity();
constexpr Duration ONE_NANO = Duration::from_nanos(1);

template <class Y>
using Sem = RobustnessSemantics<Y>;

// Whether `or(best, c)` is `best` for every candidate c that is at most `left` (the `and` of
// the left operand so far, which every later candidate is bounded by), bit for bit: a candidate
// equal to `best` replaces it, which changes nothing unless the two are zeros of opposite sign.
// On smooth data `best` is often `left` itself, so equality must stop the scan too.
inline bool no_candidate_changes(double best, double left) {
  // A `left` greater than `best` leaves room for a later candidate, and `best` is not at top
  // then; an equal one stops the scan unless both are zeros; what is left involves NaN.
  if (left < best) return true;
  if (left > best) return false;
  if (left == best) return best != 0.0;
  return best == INF || (left == -INF && !std::isnan(best));
}
inline bool no_candidate_changes(bool best, bool left) { return best || !left; }
inline bool no_candidate_changes(RobustnessInterval best, RobustnessInterval left) {
  return no_candidate_changes(best.lo, left.lo) && no_candidate_changes(best.hi, left.hi);
}

// A RoSI window's candidates past its settled part, by value alone. Under a left `and` phi
// that is no NaN, each candidate is min(phi, the left steps so far, r), r being the right
// value there, or nothing where it is NaN, or bottom for a lower bound where the left
// operand is open; so their `or` is min(phi, reach) for one `reach` per stretch. `and` and
// `or` do not tell apart equal values of different bits, so this gives the bits only where
// it is no zero.
inline double by_value(double x) { return std::isnan(x) ? INF : x; }
inline double candidate_reach(double right, bool) { return by_value(right); }
inline bool candidate_reach(bool right, bool left_known) { return left_known && right; }
inline RobustnessInterval candidate_reach(RobustnessInterval right, bool left_known) {
  return {left_known ? by_value(right.lo) : -INF, by_value(right.hi)};
}
inline double left_reach(double left) { return by_value(left); }
inline bool left_reach(bool left) { return left; }
inline RobustnessInterval left_reach(RobustnessInterval left) {
  return {by_value(left.lo), by_value(left.hi)};
}
// min(phi, reach) with its bits, where its value alone gives them.
inline bool exactly_under(double phi, double reach, double& out) {
  if (std::isnan(phi) || phi == 0.0 || reach == 0.0) return false;
  out = phi <= reach ? phi : reach;
  return true;
}
inline bool exactly_under(bool phi, bool reach, bool& out) {
  out = phi && reach;
  return true;
}
inline bool exactly_under(RobustnessInterval phi, RobustnessInterval reach,
                          RobustnessInterval& out) {
  return exactly_under(phi.lo, reach.lo, out.lo) && exactly_under(phi.hi, reach.hi, out.hi);
}

// `contains` from index `first` on, searched from there in doubling strides.
inline bool contains_from(const Ring<Duration>& sorted, std::size_t first, Duration t) {
  const std::size_t n = sorted.size();
  std::size_t low = first;
  std::size_t high = n;
  for (std::size_t probe = first, stride = 1; probe < n; probe += stride, stride *= 2) {
    if (sorted[probe] == t) return true;
    if (sorted[probe] > t) {
      high = probe;
      break;
    }
    low = probe + 1;
  }
  while (low < high) {
    const std::size_t mid = low + (high - low) / 2;
    if (sorted[mid] == t) return true;
    if (sorted[mid] < t) {
      low = mid + 1;
    } else {
      high = mid;
    }
  }
  return false;
}

// Whether an ascending ring holds t. The times asked for are mostly among the oldest two.
[[gnu::always_inline]] inline bool contains(const Ring<Duration>& sorted, Duration t) {
  if (sorted.empty() || t < sorted.front() || t > sorted.back()) return false;
  if (t == sorted.front() || t == sorted.back()) return true;
  return t == sorted[1] || contains_from(sorted, 2, t);
}

// The `and` of the left operand from tau on, folded step by step as the breakpoints advance,
// with the first moment at which it reached bottom.
template <class Y>
class LeftFold {
 public:
  // `first` is the index of the first step after tau.
  LeftFold(const RingBuffer<Y>& cache, std::size_t first, Duration tau, Y at_tau)
      : cache_(cache), next_(first), value_(at_tau) {
    if (Sem<Y>::decides_and(value_)) bottom_ = tau;
  }
  void fold_through(Duration t) {
    for (; next_ < cache_.size() && cache_[next_].timestamp <= t; ++next_) {
      value_ = Sem<Y>::and_(value_, cache_[next_].value);
      if (!bottom_ && Sem<Y>::decides_and(value_)) bottom_ = cache_[next_].timestamp;
    }
  }
  const Y& value() const { return value_; }
  std::optional<Duration> bottom() const { return bottom_; }

 private:
  const RingBuffer<Y>& cache_;
  std::size_t next_;
  Y value_;
  std::optional<Duration> bottom_;
};

// The breakpoints of a window [lo, upper]: lo, then every timestamp of either cache after lo
// and at or before upper, each once, by one merged forward walk.
template <class Y>
class Breakpoints {
 public:
  // `left_first` and `right_first` index the first step after lo in each cache.
  Breakpoints(const RingBuffer<Y>& left, const RingBuffer<Y>& right, std::size_t left_first,
              std::size_t right_first, Duration lo, Duration upper)
      : left_(left), right_(right), l_(left_first), r_(right_first), lo_(lo), upper_(upper) {}

  std::optional<Duration> peek() const {
    if (!started_) {
      if (lo_ <= upper_) return lo_;
      return std::nullopt;
    }
    std::optional<Duration> t;
    if (l_ < left_.size()) t = left_[l_].timestamp;
    if (r_ < right_.size() && (!t || right_[r_].timestamp < *t)) t = right_[r_].timestamp;
    if (t && *t <= upper_) return t;
    return std::nullopt;
  }
  void advance_past(Duration t) {
    started_ = true;
    while (l_ < left_.size() && left_[l_].timestamp <= t) ++l_;
    while (r_ < right_.size() && right_[r_].timestamp <= t) ++r_;
  }

 private:
  const RingBuffer<Y>& left_;
  const RingBuffer<Y>& right_;
  std::size_t l_;
  std::size_t r_;
  Duration lo_;
  Duration upper_;
  bool started_ = false;
};

// The right operand's step in force, for times that only grow.
template <class Y>
class RightHold {
 public:
  // `first` indexes the first step after the first time asked for.
  RightHold(const RingBuffer<Y>& cache, std::size_t first) : cache_(cache), next_(first) {}
  const Step<Y>* at(Duration t) {
    while (next_ < cache_.size() && cache_[next_].timestamp <= t) ++next_;
    return in_force(cache_, next_, t);
  }

 private:
  const RingBuffer<Y>& cache_;
  std::size_t next_;
};

// The index of the first step after t, for times that never decrease: the first searched,
// each later one by walking on from the last, so a pass over ascending times walks each cache
// once.
template <class Y>
class StepsAfter {
 public:
  explicit StepsAfter(const RingBuffer<Y>& cache) : cache_(cache) {}
  std::size_t operator()(Duration t) {
    if (!started_) {
      next_ = first_after(cache_, t);
      started_ = true;
    }
    while (next_ < cache_.size() && cache_[next_].timestamp <= t) ++next_;
    return next_;
  }

 private:
  const RingBuffer<Y>& cache_;
  std::size_t next_ = 0;
  bool started_ = false;
};

// The newest step time of `cache` before index `after`, if later than `t`.
template <class Y>
Duration later_step(const RingBuffer<Y>& cache, std::size_t after, Duration t) {
  return after > 0 ? later(t, cache[after - 1].timestamp) : t;
}

// The newest breakpoint at or before t, given the first left step after it: the left operand
// has a value at t.
template <class Y>
Duration breakpoint_at(const RingBuffer<Y>& left, std::size_t left_after,
                       const RingBuffer<Y>& right, Duration t) {
  return later_step(right, first_after(right, t), left[left_after - 1].timestamp);
}

// Calls `f(t, left_value, right_value)` for each breakpoint t from the breakpoint `from` through
// `through`, with the left value in force there and the right one, or nothing where the right
// operand has no value, until `f` returns false. `l` and `r` index the first step after `from`
// in each cache.
template <class Y, class F>
void for_breakpoints(const RingBuffer<Y>& left, const RingBuffer<Y>& right, std::size_t l,
                     std::size_t r, Duration from, Duration through, F&& f) {
  for (Duration t = from;;) {
    const Step<Y>* held = r > 0 ? &right[r - 1] : nullptr;
    const Y right_value =
        held && t < held->valid_until ? held->value : Sem<Y>::eventually_identity();
    if (!f(t, left[l - 1].value, right_value)) return;
    const bool left_next = l < left.size() && left[l].timestamp <= through;
    const bool right_next = r < right.size() && right[r].timestamp <= through;
    // Each cache's times strictly ascend, so a breakpoint passes at most one step of each.
    if (left_next && (!right_next || left[l].timestamp <= right[r].timestamp)) {
      t = left[l++].timestamp;
      if (right_next && right[r].timestamp == t) ++r;
    } else if (right_next) {
      t = right[r++].timestamp;
    } else {
      return;
    }
  }
}

// The `or` of the candidates at the breakpoints from `from` through `through`, the left `and`
// starting from `before`, walked breakpoint by breakpoint while no candidate bounds every later
// one; absent where the first `limit` leave it open.
template <class Y>
std::optional<Y> short_walk(const RingBuffer<Y>& left, const RingBuffer<Y>& right, std::size_t l,
                            std::size_t r, Duration from, Duration through, Y before,
                            std::size_t limit) {
  Y phi = before;
  Y value{};
  std::size_t taken = 0;
  bool open = false;
  for_breakpoints(left, right, l, r, from, through, [&](Duration, const Y& lv, const Y& rv) {
    phi = Sem<Y>::and_(phi, lv);
    const Y candidate = Sem<Y>::and_(phi, rv);
    value = taken == 0 ? candidate : Sem<Y>::or_(value, candidate);
    if (no_candidate_changes(value, phi)) return false;
    open = ++taken == limit;
    return !open;
  });
  if (open) return std::nullopt;
  return value;
}

// The value of a cached step at a later time t: kept where the child's value there is known,
// otherwise opened towards `undetermined` by how far the child's value at t reaches, measured
// against `reached`, the time through which the child has both answered and been handed its
// input (a child's provisional outputs run ahead of what it has seen).
template <class Y>
Y held_value(const Step<Y>& step, Duration t, std::optional<Duration> known,
             std::pair<Duration, Duration> reach, std::optional<Duration> reached) {
  if (step.timestamp >= t || (known && t <= *known)) return step.value;
  const bool lower_known = reached && t + reach.first <= *reached;
  const bool upper_known = reached && t + reach.second <= *reached;
  return widen_by_reach(step.value, lower_known, upper_known);
}

}  // namespace

template <class Y, FoldUse USE>
auto SlidingUntil<Y, USE>::fold(const RingBuffer<Y>& left, const RingBuffer<Y>& right,
                                Duration from, Duration through) -> Folded {
  // A stretch of a few breakpoints is folded on its own and leaves the stacks to the long
  // ones, which move forward: the eager form asks for both kinds in turn.
  constexpr std::size_t FEW = 4;
  auto few_in = [through](const RingBuffer<Y>& cache, std::size_t after) {
    return after + FEW > cache.size() || cache[after + FEW - 1].timestamp > through;
  };
  const std::size_t left_first = first_after(left, from);
  if (few_in(left, left_first)) {
    const std::size_t right_first = first_after(right, from);
    if (few_in(right, right_first)) {
      std::optional<Piece> folded;
      for_breakpoints(left, right, left_first, right_first, from, through,
                      [&folded](Duration, const Y& l, const Y& r) {
                        const Piece p = Piece::at(l, r);
                        folded = folded ? Piece::combine(*folded, p) : p;
                        return true;
                      });
      return Folded(*folded);
    }
  }
  // A window past everything folded starts afresh too: the caches may have been pruned past it.
  if (end_ && (through < *end_ || from < oldest_.front().time || from > *end_)) clear();
  // Afresh, the whole window goes to the oldest run.
  if (!end_) end_ = through;
  while (!oldest_.empty() && oldest_.front().time < from) oldest_.pop_front();
  if constexpr (USE == FoldUse::value) {
    if (!oldest_.empty() && oldest_.front().from_here.decides()) {
      return Folded(oldest_.front().from_here);
    }
  }
  if (through > *end_) {
    std::size_t l = first_after(left, *end_);
    std::size_t r = first_after(right, *end_);
    const bool left_next = l < left.size() && left[l].timestamp <= through;
    const bool right_next = r < right.size() && right[r].timestamp <= through;
    if (left_next || right_next) {
      // The first breakpoint after those folded, and the first steps after it.
      const Duration next = left_next && (!right_next || left[l].timestamp <= right[r].timestamp)
                                ? left[l].timestamp
                                : right[r].timestamp;
      if (left_next && left[l].timestamp == next) ++l;
      if (right_next && right[r].timestamp == next) ++r;
      take(left, right, l, r, next, through);
    }
    end_ = through;
  }
  if (oldest_.empty()) {
    for_breakpoints(left, right, left_first, first_after(right, from), from, *end_,
                    [this](Duration t, const Y& l, const Y& r) {
                      oldest_.push_back({t, Piece::at(l, r)});
                      return true;
                    });
    for (std::size_t i = oldest_.size() - 1; i-- > 0;) {
      oldest_[i].from_here = Piece::combine(oldest_[i].from_here, oldest_[i + 1].from_here);
    }
    newest_.reset();
  }
  const Piece& head = oldest_.front().from_here;
  return Folded(newest_ ? Piece::combine(head, *newest_) : head);
}

template <class Y, FoldUse USE>
void SlidingUntil<Y, USE>::take(const RingBuffer<Y>& left, const RingBuffer<Y>& right,
                                std::size_t l, std::size_t r, Duration from, Duration through) {
  for_breakpoints(left, right, l, r, from, through, [this](Duration, const Y& lv, const Y& rv) {
    const Piece p = Piece::at(lv, rv);
    newest_ = newest_ ? Piece::combine(*newest_, p) : p;
    return true;
  });
}

template <class Y, bool EAGER, bool ROSI>
  requires EvaluationForm<EAGER, ROSI>
Until<Y, EAGER, ROSI>::Until(TimeInterval interval, OperatorPtr<Y> left, OperatorPtr<Y> right)
    : core_(std::move(left), std::move(right), Watermark(Duration{})),
      max_lookahead_(interval.end + core_.children_lookahead()),
      interval_(interval) {}

template <class Y, bool EAGER, bool ROSI>
  requires EvaluationForm<EAGER, ROSI>
std::unique_ptr<StlOperatorTrait<Y>> Until<Y, EAGER, ROSI>::clone() const {
  return std::make_unique<Until>(*this);
}

template <class Y, bool EAGER, bool ROSI>
  requires EvaluationForm<EAGER, ROSI>
void Until<Y, EAGER, ROSI>::write_text(std::string& out) const {
  std::string infix = " U[";
  write_plain_float(infix, to_secs(interval_.start));
  infix += ", ";
  write_plain_float(infix, to_secs(interval_.end));
  infix += "] ";
  core_.write_text(out, infix);
}

template <class Y, bool EAGER, bool ROSI>
  requires EvaluationForm<EAGER, ROSI>
NameSet Until<Y, EAGER, ROSI>::get_signal_identifiers() {
  return core_.get_signal_identifiers();
}

// The value at t depends on the operands' values up to t + end, which in turn reach as far as
// the farther of the children's own reaches.
template <class Y, bool EAGER, bool ROSI>
  requires EvaluationForm<EAGER, ROSI>
std::pair<Duration, Duration> Until<Y, EAGER, ROSI>::reach() const {
  const auto [l0, l1] = core_.left.child->reach();
  const auto [r0, r1] = core_.right.child->reach();
  const Duration g = interval_.end + std::max({l0, l1, r0, r1});
  return {g, g};
}

template <class Y, bool EAGER, bool ROSI>
  requires EvaluationForm<EAGER, ROSI>
void Until<Y, EAGER, ROSI>::reset() {
  eval_buffer_.clear();
  left_max_seen_.reset();
  right_max_seen_.reset();
  first_time_.reset();
  last_emitted_.reset();
  settled_emitted_.reset();
  early_emitted_.clear();
  window_.clear();
  left_window_.clear();
  bottom_.clear();
  before_bottom_.clear();
  bottom_stretch_.walked.reset();
  emitted_.clear();
  carried_.clear();
  core_.reset();
}

template <class Y, bool EAGER, bool ROSI>
  requires EvaluationForm<EAGER, ROSI>
std::optional<Duration> Until<Y, EAGER, ROSI>::known_through() const {
  if constexpr (!EAGER) {
    return std::nullopt;
  } else {
    const Duration own = last_emitted_.value_or(Duration{});
    const Duration k = std::min(final_through(core_.left), final_through(core_.right));
    Duration through = saturating_sub(k, interval_.end);
    // No time before the first is ever scheduled. The first leaves the queue emitted, and then
    // is not admitted again, or dropped for want of a left value there, which the left operand,
    // final through it, never gives later: either way it is final once out of the queue.
    if (first_time_ && (eval_buffer_.empty() || eval_buffer_.front() > *first_time_)) {
      through = std::max(through, std::min(*first_time_, k));
    }
    return std::min(own, through);
  }
}

// Past `known_through` a time may still come: from an operand's output where its values are
// final, which changes no value of the Until, or from one later than that. So the times whose
// windows end where both operands' values are final, up to the first pending one, hold no
// time still to come with another value than the one in force.
template <class Y, bool EAGER, bool ROSI>
  requires EvaluationForm<EAGER, ROSI>
std::optional<Duration> Until<Y, EAGER, ROSI>::decided_through() const {
  const std::optional<Duration> known = known_through();
  if (!EAGER || core_.left.cache.empty() || core_.right.cache.empty()) return known;
  const Duration left_values = values_through(core_.left);
  const Duration cap =
      eval_buffer_.empty() ? Duration::MAX : saturating_sub(eval_buffer_.front(), ONE_NANO);
  Duration through =
      later(*known, earlier(cap, saturating_sub(earlier(left_values, values_through(core_.right)),
                                                interval_.end)));
  // Where the left operand is final at bottom the Until is bottom, whatever comes later.
  std::optional<std::pair<Duration, Duration>>& walked = bottom_stretch_.walked;
  if (!walked || through < walked->first || walked->second < through)
    walked.emplace(through, through);
  Duration& reach = walked->second;
  const RingBuffer<Y>& left = core_.left.cache;
  // The walk goes on from the step in force just past the stretch, so that one resumed at a
  // step's end goes on as one that passed it.
  for (std::size_t i = reach < Duration::MAX ? first_after(left, reach + ONE_NANO) : 0; i > 0;
       ++i) {
    const Step<Y>& s = left[i - 1];
    if (!Sem<Y>::decides_and(s.value) || reach + ONE_NANO < s.timestamp) break;
    const Duration end = earlier(saturating_sub(s.valid_until, ONE_NANO), left_values);
    if (end <= reach) break;
    reach = end;
    if (i == left.size()) break;
  }
  return later(through, earlier(reach, cap));
}

template <class Y, bool EAGER, bool ROSI>
  requires EvaluationForm<EAGER, ROSI>
std::size_t Until<Y, EAGER, ROSI>::total_size() const {
  return 368 + 16 * (eval_buffer_.capacity() + early_emitted_.capacity()) +
         SlidingUntil<Y>::ENTRY_BYTES *
             (window_.capacity() + left_window_.capacity() + before_bottom_.capacity()) +
         emitted_.bytes() + carried_.bytes() + core_.total_size();
}

template <class Y, bool EAGER, bool ROSI>
  requires EvaluationForm<EAGER, ROSI>
inline Duration Until<Y, EAGER, ROSI>::lower_watermark() const {
  return std::min(left_watermark(), right_watermark());
}

// Steps of different signals need not arrive in time order, so a child may be known beyond
// the current step's time.
template <class Y, bool EAGER, bool ROSI>
  requires EvaluationForm<EAGER, ROSI>
Duration Until<Y, EAGER, ROSI>::horizon(Duration now) const {
  return std::max({now, left_watermark(), right_watermark()});
}

template <class Y, bool EAGER, bool ROSI>
  requires EvaluationForm<EAGER, ROSI>
void Until<Y, EAGER, ROSI>::update(const Step<double>& step, std::vector<Step<Y>>& out) {
  update(step, out, true);
}

template <class Y, bool EAGER, bool ROSI>
  requires EvaluationForm<EAGER, ROSI>
void Until<Y, EAGER, ROSI>::update(const Step<double>& step, std::vector<Step<Y>>& out,
                                   bool fast_path) {
  const Duration now = step.timestamp;
  // Only the RoSI form asks how far the children have been handed their input.
  core_.left.feed(step, ROSI);
  core_.right.feed(step, ROSI);
  core_.left.observe();
  core_.right.observe();
  if constexpr (!ROSI) {
    const std::size_t l = core_.left.outputs.size();
    const std::size_t r = core_.right.outputs.size();
    BinarySide<Y>& side = l == 1 ? core_.left : core_.right;
    if (fast_path && l + r == 1 && !core_.left.cache.empty() && !core_.right.cache.empty() &&
        interval_.start <= interval_.end) {
      const Duration t = side.outputs.front().timestamp;
      const BinarySide<Y>& other = &side == &core_.left ? core_.right : core_.left;
      if (t > side.cache.back().timestamp && t >= other.cache.back().timestamp) {
        advance(side, t > other.cache.back().timestamp, now, out);
        return;
      }
    }
  }

  new_times_.clear();
  late_times_.clear();
  cache_outputs(core_.right, right_max_seen_);
  cache_outputs(core_.left, left_max_seen_);
  schedule();
  if (core_.left.cache.empty() || core_.right.cache.empty()) return;

  if constexpr (ROSI) {
    prune(walk_rosi(now, fast_path, out));
  } else {
    prune(visit(now, out));
  }
}

template <class Y, bool EAGER, bool ROSI>
  requires EvaluationForm<EAGER, ROSI>
void Until<Y, EAGER, ROSI>::cache_outputs(BinarySide<Y>& side, std::optional<Duration>& max_seen) {
  RingBuffer<Y>& cache = side.cache;
  for (const Step<Y>& s : side.outputs) {
    new_times_.push_back(s.timestamp);
    if constexpr (ROSI) {
      if (Sem<Y>::is_final(s.value)) {
        max_seen = std::max(max_seen.value_or(s.timestamp), s.timestamp);
      }
    }
    if (!cache.empty() && cache.back().timestamp > s.timestamp) late_times_.push_back(s.timestamp);
    cache.insert_step(s);
    window_.forget_from(s.timestamp);
    left_window_.forget_from(s.timestamp);
    before_bottom_.forget_from(s.timestamp);
    if (&side == &core_.left) bottom_.forget_from(s.timestamp);
  }
}

template <class Y, bool EAGER, bool ROSI>
  requires EvaluationForm<EAGER, ROSI>
bool Until<Y, EAGER, ROSI>::admits(Duration c, bool late, Duration w) const {
  std::optional<Duration> bound = last_emitted_;
  if constexpr (EAGER) {
    // An early verdict is final; scheduling it again could only repeat it. What bounds new
    // times is the newest verdict whose window was complete, not an early one ahead of it.
    if (contains(early_emitted_, c)) return false;
    bound = settled_emitted_;
  }
  if (!bound || c > *bound) return true;
  return late && c + interval_.end > w;
}

template <class Y, bool EAGER, bool ROSI>
  requires EvaluationForm<EAGER, ROSI>
void Until<Y, EAGER, ROSI>::schedule() {
  if (new_times_.size() > 1) {
    std::sort(new_times_.begin(), new_times_.end());
    new_times_.erase(std::unique(new_times_.begin(), new_times_.end()), new_times_.end());
  }
  std::sort(late_times_.begin(), late_times_.end());
  const Duration w = lower_watermark();
  for (const Duration g : new_times_) {
    if (!first_time_) first_time_ = g;
    // A window that starts after it ends has no moment to look at: it would wait forever.
    if (interval_.start > interval_.end) continue;
    const bool late = std::binary_search(late_times_.begin(), late_times_.end(), g);
    auto consider = [&](Duration c) {
      if (c >= *first_time_ && admits(c, late, w)) insert_time(eval_buffer_, c);
    };
    consider(g);
    if (interval_.start != Duration{}) {
      if (const auto c = checked_sub(g, interval_.start)) consider(*c);
    }
    if (const auto c = checked_sub(g, interval_.end)) consider(*c);
  }
}

// The RoSI steps of one pending time, resumed after the breakpoints that `carried` covers,
// whose spans were settled when it was taken: no later input changes what they gave. The
// scan then leaves in `carried` its state after the last settled span it passed.
template <class Y, bool EAGER, bool ROSI>
  requires EvaluationForm<EAGER, ROSI>
typename Until<Y, EAGER, ROSI>::Scan Until<Y, EAGER, ROSI>::rosi_scan(
    Duration tau, Duration lo, Duration upper, Y left_at_tau, const Known& known,
    const Starts& starts, std::optional<Carried>& carried) const {
  const RingBuffer<Y>& left = core_.left.cache;
  const RingBuffer<Y>& right = core_.right.cache;
  Scan s;
  bool any = false;
  std::size_t left_first = starts.left_after_tau;
  std::size_t left_after_lo = starts.left_after_lo;
  std::size_t right_after_lo = starts.right_after_lo;
  if (carried) {
    if (carried->stopped) {
      s.value = carried->best;
      s.left_before_open = carried->phi;
      s.has_breakpoint = true;
      return s;
    }
    left_first = left_after_lo = first_after(left, carried->through);
    right_after_lo = first_after(right, carried->through);
    left_at_tau = carried->phi;
    s.value = carried->best;
    any = true;
  }
  LeftFold<Y> fold(left, left_first, tau, left_at_tau);
  Breakpoints<Y> breakpoints(left, right, left_after_lo, right_after_lo, lo, upper);
  if (carried) breakpoints.advance_past(carried->through);
  RightHold<Y> hold(right, right_after_lo);
  const Y undetermined = Sem<Y>::undetermined();
  // Where the right operand is still open, the left `and` that bounds the value is the one at
  // the start of that stretch, not the one folded further.
  const Duration open_start = std::min(std::max(lo, right_watermark()), upper);
  bool open_taken = false;
  // The value at tau is final once tau is settled, and so is every span before the first
  // that is not.
  bool settled_so_far = known.left_known(tau);
  auto accumulate = [&](const Y& candidate) {
    s.value = any ? Sem<Y>::or_(s.value, candidate) : candidate;
    any = true;
  };

  while (const std::optional<Duration> next = breakpoints.peek()) {
    const Duration t = *next;
    if (!open_taken && t > open_start) {
      s.left_before_open = fold.value();
      open_taken = true;
    }
    breakpoints.advance_past(t);
    fold.fold_through(t);
    const Y& phi = fold.value();
    const Step<Y>* right_step = t <= right_watermark() ? hold.at(t) : nullptr;
    // Where the right operand is known but has no value, it holds nowhere: such a moment adds
    // nothing to the `or`. Beyond its watermark it is merely not known yet.
    auto candidate_at = [&](Duration u, const Step<Y>* held) {
      const Y psi = held ? held_value(*held, u, known.right, known.right_reach, known.right_reached)
                    : u <= right_watermark() ? Sem<Y>::eventually_identity()
                                             : undetermined;
      const Y phi_eff = known.left_known(u) ? phi : Sem<Y>::and_(phi, undetermined);
      return Sem<Y>::and_(psi, phi_eff);
    };
    accumulate(candidate_at(t, right_step));
    // The held right value and the left value open up as time passes within the span up to
    // the next breakpoint; its last moment is the widest.
    const std::optional<Duration> following = breakpoints.peek();
    const Duration e = following ? saturating_sub(*following, ONE_NANO) : upper;
    const bool settled_there = known.settled(e);
    if (e > t && !settled_there) {
      const bool held = right_step && e <= right_watermark() && e < right_step->valid_until;
      accumulate(candidate_at(e, held ? right_step : nullptr));
    }
    const bool stop = no_candidate_changes(s.value, fold.value());
    // A span that ends before the next breakpoint is settled for good; the last one grows
    // with the input.
    settled_so_far = settled_so_far && following && settled_there;
    if (settled_so_far) carried = Carried{t, fold.value(), s.value, stop};
    if (stop) break;
  }
  // Every left step up to the last breakpoint is folded in, and those up to `open_start` are
  // breakpoints. After a stop for dominance the value widened with the fold so far is still
  // dominated, so folding on to `open_start` would change nothing.
  if (!open_taken) s.left_before_open = fold.value();
  s.has_breakpoint = any;
  return s;
}

// Settled values stay settled; a state taken beyond what is settled now is not used.
template <class Y, bool EAGER, bool ROSI>
  requires EvaluationForm<EAGER, ROSI>
bool Until<Y, EAGER, ROSI>::carried_holds(const Carried& carried, Duration tau,
                                          const Known& known) {
  return known.left_known(tau) && known.settled(carried.through);
}

// The right operand's value at u as far as it is known, from the step `held` in force there.
template <class Y, bool EAGER, bool ROSI>
  requires EvaluationForm<EAGER, ROSI>
inline Y Until<Y, EAGER, ROSI>::right_at(Duration u, const Step<Y>* held,
                                         const Known& known) const {
  if (held) return held_value(*held, u, known.right, known.right_reach, known.right_reached);
  return u <= right_watermark() ? Sem<Y>::eventually_identity() : Sem<Y>::undetermined();
}

// The right step in force at a breakpoint, if still in force and known at e within its span.
template <class Y, bool EAGER, bool ROSI>
  requires EvaluationForm<EAGER, ROSI>
inline const Step<Y>* Until<Y, EAGER, ROSI>::still_held(const Step<Y>* step, Duration e) const {
  return step && e <= right_watermark() && e < step->valid_until ? step : nullptr;
}

// The steps of `rosi_scan` past a breakpoint that depend on the breakpoint alone, taken once
// for every window that reaches them.
template <class Y, bool EAGER, bool ROSI>
  requires EvaluationForm<EAGER, ROSI>
void Until<Y, EAGER, ROSI>::take_tail(Duration after, Duration upper, const Known& known) {
  const RingBuffer<Y>& left = core_.left.cache;
  const RingBuffer<Y>& right = core_.right.cache;
  const Duration rwm = right_watermark();
  std::size_t l = first_after(left, after);
  std::size_t r = first_after(right, after);
  auto next = [&]() -> std::optional<Duration> {
    std::optional<Duration> t;
    if (l < left.size()) t = left[l].timestamp;
    if (r < right.size() && (!t || right[r].timestamp < *t)) t = right[r].timestamp;
    if (t && *t <= upper) return t;
    return std::nullopt;
  };
  tail_.clear();
  for (std::optional<Duration> t = next(); t;) {
    TailBreakpoint& b = tail_.emplace_back();
    b.time = *t;
    b.has_left = l < left.size() && left[l].timestamp == *t;
    if (b.has_left) b.left = left[l++].value;
    while (r < right.size() && right[r].timestamp <= *t) ++r;
    const Step<Y>* right_step = *t <= rwm ? in_force(right, r, *t) : nullptr;
    b.right = right_at(*t, right_step, known);
    b.left_known = known.left_known(*t);
    const std::optional<Duration> following = next();
    const Duration e = following ? saturating_sub(*following, ONE_NANO) : upper;
    const bool settled_there = known.settled(e);
    b.has_end = e > *t && !settled_there;
    if (b.has_end) {
      b.right_at_end = right_at(e, still_held(right_step, e), known);
      b.left_known_at_end = known.left_known(e);
    }
    b.settles = following && settled_there;
    b.right_after = r;
    t = following;
  }
  tail_settled_ = 0;
  while (tail_settled_ < tail_.size() && tail_[tail_settled_].settles) ++tail_settled_;
  open_rest_.clear();
  // Each stretch folded from its end back: `and` and `or` are associative, bit for bit.
  const Y none = Sem<Y>::eventually_identity();
  for (const auto& [first, end] :
       {std::pair{std::size_t{0}, tail_settled_}, std::pair{tail_settled_, tail_.size()}}) {
    for (std::size_t k = end; k-- > first;) {
      TailBreakpoint& b = tail_[k];
      const TailBreakpoint* later_one = k + 1 < end ? &tail_[k + 1] : nullptr;
      b.candidates = candidate_reach(b.right, b.left_known);
      if (b.has_end) {
        b.candidates =
            Sem<Y>::or_(b.candidates, candidate_reach(b.right_at_end, b.left_known_at_end));
      }
      const Y reach = Sem<Y>::or_(b.candidates, later_one ? later_one->reach : none);
      b.reach = b.has_left ? Sem<Y>::and_(left_reach(b.left), reach) : reach;
      auto fold_left = [&](bool later_any, const Y& later_value, bool& any, Y& value) {
        any = b.has_left || later_any;
        value = !b.has_left ? later_value : later_any ? Sem<Y>::and_(b.left, later_value) : b.left;
      };
      fold_left(later_one && later_one->any_left_on, later_one ? later_one->left_on : none,
                b.any_left_on, b.left_on);
      if (b.time <= rwm) {
        fold_left(later_one && later_one->any_left_to_open,
                  later_one ? later_one->left_to_open : none, b.any_left_to_open, b.left_to_open);
      } else {
        b.any_left_to_open = false;
      }
    }
  }
}

template <class Y, bool EAGER, bool ROSI>
  requires EvaluationForm<EAGER, ROSI>
inline typename Until<Y, EAGER, ROSI>::Scan Until<Y, EAGER, ROSI>::tail_scan(
    std::size_t first, Duration open_start, std::optional<Carried>& carried) const {
  const Y undetermined = Sem<Y>::undetermined();
  Scan s;
  s.has_breakpoint = true;
  s.value = carried->best;
  Y phi = carried->phi;
  bool open_taken = false;
  bool settled_so_far = true;
  auto candidate = [&](const Y& right, bool left_known) {
    return Sem<Y>::and_(right, left_known ? phi : Sem<Y>::and_(phi, undetermined));
  };
  for (std::size_t k = first; k < tail_.size(); ++k) {
    const TailBreakpoint& b = tail_[k];
    if (!open_taken && b.time > open_start) {
      s.left_before_open = phi;
      open_taken = true;
    }
    if (b.has_left) phi = Sem<Y>::and_(phi, b.left);
    s.value = Sem<Y>::or_(s.value, candidate(b.right, b.left_known));
    if (b.has_end) s.value = Sem<Y>::or_(s.value, candidate(b.right_at_end, b.left_known_at_end));
    const bool stop = no_candidate_changes(s.value, phi);
    settled_so_far = settled_so_far && b.settles;
    if (settled_so_far) carried = Carried{b.time, phi, s.value, stop};
    if (stop) break;
  }
  if (!open_taken) s.left_before_open = phi;
  return s;
}

// A candidate past a settled breakpoint is at most the left `and` there, so a stop for
// dominance changes no value: the folds take every candidate, and the state kept is that after
// the settled stretch, which stops wherever a scan that stopped within it would have.
template <class Y, bool EAGER, bool ROSI>
  requires EvaluationForm<EAGER, ROSI>
inline bool Until<Y, EAGER, ROSI>::tail_fold(std::size_t first, std::size_t end, Duration upper,
                                             bool ends_within, const Known& known,
                                             std::optional<Carried>& carried, Scan& s) {
  Y phi = carried->phi;
  Y best = carried->best;
  std::size_t open = first;
  std::optional<Carried> settled;
  if (first < tail_settled_) {
    const TailBreakpoint& b = tail_[first];
    Y under{};
    if (!exactly_under(phi, b.reach, under)) return false;
    best = Sem<Y>::or_(best, under);
    if (b.any_left_on) phi = Sem<Y>::and_(phi, b.left_on);
    settled = Carried{tail_[tail_settled_ - 1].time, phi, best, no_candidate_changes(best, phi)};
    open = tail_settled_;
  }
  Y value = best;
  Y left_before_open = phi;
  if (ends_within) {
    // Its fold runs from the first breakpoint of the open rest.
    if (open != tail_settled_ || end <= open) return false;
    const TailPiece window = window_piece(open, end, upper, known);
    Y under{};
    if (!exactly_under(phi, window.reach, under)) return false;
    value = Sem<Y>::or_(best, under);
    // The right operand counts as open after the window's end where that comes before its
    // watermark.
    const TailBreakpoint& first_open = tail_[open];
    if (upper < right_watermark()) {
      if (window.any_left) left_before_open = Sem<Y>::and_(phi, window.left);
    } else if (first_open.any_left_to_open) {
      left_before_open = Sem<Y>::and_(phi, first_open.left_to_open);
    }
  } else if (open < tail_.size()) {
    const TailBreakpoint& b = tail_[open];
    Y under{};
    if (!exactly_under(phi, b.reach, under)) return false;
    value = Sem<Y>::or_(best, under);
    if (b.any_left_to_open) left_before_open = Sem<Y>::and_(phi, b.left_to_open);
  }
  s.has_breakpoint = true;
  s.value = value;
  s.left_before_open = left_before_open;
  if (settled) carried = settled;
  return true;
}

// A breakpoint's candidates `own` under its left step.
template <class Y, bool EAGER, bool ROSI>
  requires EvaluationForm<EAGER, ROSI>
inline auto Until<Y, EAGER, ROSI>::tail_piece(const TailBreakpoint& b, const Y& own) -> TailPiece {
  const Y left_value = b.has_left ? left_reach(b.left) : Sem<Y>::globally_identity();
  return {b.has_left, b.left, left_value, Sem<Y>::and_(left_value, own)};
}

template <class Y, bool EAGER, bool ROSI>
  requires EvaluationForm<EAGER, ROSI>
inline auto Until<Y, EAGER, ROSI>::join(const TailPiece& a, const TailPiece& b) -> TailPiece {
  return {a.any_left || b.any_left,
          !a.any_left  ? b.left
          : b.any_left ? Sem<Y>::and_(a.left, b.left)
                       : a.left,
          Sem<Y>::and_(a.left_value, b.left_value),
          Sem<Y>::or_(a.reach, Sem<Y>::and_(a.left_value, b.reach))};
}

template <class Y, bool EAGER, bool ROSI>
  requires EvaluationForm<EAGER, ROSI>
auto Until<Y, EAGER, ROSI>::window_piece(std::size_t first, std::size_t end, Duration upper,
                                         const Known& known) -> TailPiece {
  const TailBreakpoint& last = tail_[end - 1];
  Y own = candidate_reach(last.right, last.left_known);
  if (upper > last.time && !known.settled(upper)) {
    const Step<Y>* step = last.time <= right_watermark()
                              ? in_force(core_.right.cache, last.right_after, last.time)
                              : nullptr;
    own = Sem<Y>::or_(own, candidate_reach(right_at(upper, still_held(step, upper), known),
                                           known.left_known(upper)));
  }
  const TailPiece window = tail_piece(last, own);
  if (first + 1 == end) return window;
  auto piece = [this](std::size_t k) { return tail_piece(tail_[k], tail_[k].candidates); };
  return join(open_rest_.fold(first, end - 1, piece, join), window);
}

// Such a window's candidates are those at tau and at the end of its span, then those of the
// tail's breakpoints within it, the last one's span cut at `upper`. A window that reaches past
// the tail takes the suffix folds of `take_tail`; one that ends within it the sliding fold
// of the open rest, as the windows' two ends only move forward.
template <class Y, bool EAGER, bool ROSI>
  requires EvaluationForm<EAGER, ROSI>
bool Until<Y, EAGER, ROSI>::open_fold(Duration tau, std::size_t first, std::size_t end,
                                      Duration upper, bool ends_within, Y phi,
                                      std::size_t right_after, const Known& known, Scan& s) {
  const Duration rwm = right_watermark();
  // The span at tau ends before the next breakpoint, or at `upper`; a settled one would give
  // the scan its carried fold.
  const Duration e = first < end ? saturating_sub(tail_[first].time, ONE_NANO) : upper;
  if (first < tail_settled_ || (known.left_known(tau) && first < end && known.settled(e)))
    return false;
  const RingBuffer<Y>& right = core_.right.cache;
  // A window that begins at a breakpoint of the tail, with its span, begins with its
  // candidates: by value, its left step is the `and` at tau.
  const bool at_breakpoint =
      first > 0 && tail_[first - 1].time == tau && (first < end || !ends_within);
  Y reach = Sem<Y>::eventually_identity();
  if (at_breakpoint) {
    reach = tail_[first - 1].candidates;
  } else {
    const Step<Y>* at_tau = tau <= rwm ? in_force(right, right_after, tau) : nullptr;
    reach = candidate_reach(right_at(tau, at_tau, known), known.left_known(tau));
    if (e > tau && !known.settled(e)) {
      reach = Sem<Y>::or_(
          reach, candidate_reach(right_at(e, still_held(at_tau, e), known), known.left_known(e)));
    }
  }
  Y left_before_open = phi;
  if (ends_within) {
    if (first < end) {
      const TailPiece window = window_piece(first, end, upper, known);
      reach = Sem<Y>::or_(reach, window.reach);
      // The right operand counts as open after the window's end where that comes before its
      // watermark.
      if (upper < rwm && window.any_left) left_before_open = Sem<Y>::and_(phi, window.left);
    }
  } else if (first < tail_.size()) {
    reach = Sem<Y>::or_(reach, tail_[first].reach);
  }
  if (tau < rwm && rwm <= upper && first < tail_.size() && tail_[first].any_left_to_open) {
    left_before_open = Sem<Y>::and_(phi, tail_[first].left_to_open);
  }
  Y under{};
  if (!exactly_under(phi, reach, under)) return false;
  s.has_breakpoint = true;
  s.value = under;
  s.left_before_open = left_before_open;
  return true;
}

// The candidate at lo holds the left operand's `and` from tau through lo; the window's fold
// from the breakpoint in force at lo is taken under it.
template <class Y, bool EAGER, bool ROSI>
  requires EvaluationForm<EAGER, ROSI>
Y Until<Y, EAGER, ROSI>::settled_value(Duration tau, Duration lo, Duration hi, Y left_at_tau,
                                       const Starts& starts) {
  const RingBuffer<Y>& left = core_.left.cache;
  const RingBuffer<Y>& right = core_.right.cache;
  const Duration from =
      later_step(right, starts.right_after_lo, left[starts.left_after_lo - 1].timestamp);
  Y before_lo = left_at_tau;
  if (lo != tau) {
    const Duration start = breakpoint_at(left, starts.left_after_tau, right, tau);
    before_lo = left_and(left_window_.fold(left, right, start, from));
  }
  // Most windows are decided by their first few candidates, which cost less walked in turn
  // than the searches that take the window to the fold. The eager form asks again for the
  // known part of each window it could not decide yet, which those few seldom decide.
  if constexpr (!EAGER) {
    constexpr std::size_t FIRST_FEW = 4;
    if (const std::optional<Y> v =
            short_walk(left, right, starts.left_after_lo, starts.right_after_lo, from, hi,
                       before_lo, FIRST_FEW)) {
      return *v;
    }
  }
  return window_.fold(left, right, from, hi).under(before_lo);
}

template <class Y, bool EAGER, bool ROSI>
  requires EvaluationForm<EAGER, ROSI>
inline Duration Until<Y, EAGER, ROSI>::visit(Duration now, std::vector<Step<Y>>& out) {
  const std::optional<Duration> first_pending =
      eval_buffer_.empty() ? std::nullopt : std::optional(eval_buffer_.front());
  std::optional<Duration> emitted;
  const Duration lwm = values_through(core_.left);
  const Duration rwm = values_through(core_.right);
  const Duration upper_limit = later(now, later(lwm, rwm));
  const RingBuffer<Y>& left = core_.left.cache;
  StepsAfter<Y> left_after_tau(left);
  StepsAfter<Y> left_after_lo(left);
  StepsAfter<Y> right_after_lo(core_.right.cache);
  while (!eval_buffer_.empty()) {
    const Duration tau = eval_buffer_.front();
    const Duration hi = tau + interval_.end;
    const bool complete = hi <= lwm && hi <= rwm;
    if (tau > lwm || (!EAGER && !complete)) break;
    const std::size_t after_tau = left_after_tau(tau);
    const Step<Y>* at_tau = in_force(left, after_tau, tau);
    if (!at_tau) {
      // The left operand had no value yet at tau and never will: nothing is defined there,
      // and waiting would hold back every later time.
      if (tau < left.front().timestamp) {
        eval_buffer_.pop_front();
        continue;
      }
      break;
    }
    // After the lower watermark only the left operand at bottom before lo decides a time, so
    // the visit ends there unless the window starts after tau.
    if (EAGER && tau > earlier(lwm, rwm) && interval_.start == Duration{}) break;
    // The start is at most the end, so once the end fits, so does the start.
    const Duration lo = tau + interval_.start;
    const Starts starts{after_tau, lo == tau ? after_tau : left_after_lo(lo), right_after_lo(lo)};
    std::optional<Y> value;
    if constexpr (EAGER) {
      value = early_value(tau, lo, hi, complete, at_tau->value, starts, earlier(hi, upper_limit),
                          lwm, rwm);
      if (!value) break;
      note_emitted(tau, hi <= lower_watermark());
    } else {
      value = settled_value(tau, lo, hi, at_tau->value, starts);
    }
    out.push_back({output_, *value, tau, Duration::MAX});
    emitted = tau;
    eval_buffer_.pop_front();
  }
  return finish_visit(first_pending, emitted);
}

// A window's value is the `or` of its candidates, one at each breakpoint from lo through the
// end: the right value in force there `and` the left operand's `and` from tau. Beyond a
// watermark an operand is open, so its candidates are too, and what decides a time before its
// window is complete is the left operand reaching bottom, which bounds every candidate after
// it, or a known candidate at top. Every emitted value is the fold over the known breakpoints,
// `known`: after a bottom at b every known candidate is bottom, and a top absorbs the rest.
// Where the left operand had reached bottom before lo, every candidate is bottom, whatever the
// right operand holds.
//
// A bottom does not decide a time whose best candidate before it already bounds every later
// one (`no_candidate_changes`) while no open left value lies within `upper`: such a time waits
// for its window, as it always has, so that verdicts keep their timing. Once that bound holds
// at a breakpoint it holds at every later one, so it is read off the last before the bottom.
template <class Y, bool EAGER, bool ROSI>
  requires EvaluationForm<EAGER, ROSI>
std::optional<Y> Until<Y, EAGER, ROSI>::early_value(Duration tau, Duration lo, Duration hi,
                                                    bool complete, Y left_at_tau,
                                                    const Starts& starts, Duration upper,
                                                    Duration lwm, Duration rwm) {
  if (lo > upper) return std::nullopt;
  const Duration w = earlier(lwm, rwm);
  const RingBuffer<Y>& left = core_.left.cache;
  const std::optional<Duration> bottom =
      bottom_.find(left, starts.left_after_tau, tau, left_at_tau);
  if (bottom && (*bottom < lo || (*bottom == lo && lo <= w))) {
    return Sem<Y>::eventually_identity();
  }
  if (lo > w) return std::nullopt;
  if (lo == tau) {
    // A first candidate at top absorbs every later one.
    const Step<Y>* right_at_lo = in_force(core_.right.cache, starts.right_after_lo, lo);
    const Y first =
        Sem<Y>::and_(left_at_tau, right_at_lo ? right_at_lo->value : Sem<Y>::eventually_identity());
    if (Sem<Y>::decides_or(first)) return first;
  }
  const Y known = settled_value(tau, lo, earlier(hi, w), left_at_tau, starts);
  if (complete || Sem<Y>::decides_or(known)) return known;
  if (!bottom || *bottom > earlier(hi, w)) return std::nullopt;
  if (upper <= lwm) {
    // The left operand's `and` from tau through the breakpoint before the bottom.
    const RingBuffer<Y>& right = core_.right.cache;
    const std::size_t left_at_bottom = first_at_or_after(left, *bottom);
    const Duration before =
        later_step(right, first_at_or_after(right, *bottom), left[left_at_bottom - 1].timestamp);
    const Duration start = breakpoint_at(left, starts.left_after_tau, right, tau);
    const Y phi = left_and(before_bottom_.fold(left, right, start, before));
    if (no_candidate_changes(known, phi)) return std::nullopt;
  }
  return known;
}

template <class Y, bool EAGER, bool ROSI>
  requires EvaluationForm<EAGER, ROSI>
inline Duration Until<Y, EAGER, ROSI>::finish_visit(std::optional<Duration> first_pending,
                                                    std::optional<Duration> emitted) {
  if constexpr (EAGER) {
    if (emitted) last_emitted_ = later(last_emitted_.value_or(*emitted), *emitted);
    // Early verdicts whose windows are now complete are as settled as any other. Each was
    // evaluated, so its window's end fits a duration.
    const Duration w = lower_watermark();
    if (w >= interval_.end) {
      const Duration complete_through = unchecked_sub(w, interval_.end);
      while (!early_emitted_.empty() && early_emitted_.front() <= complete_through) {
        settled_emitted_ =
            later(settled_emitted_.value_or(early_emitted_.front()), early_emitted_.front());
        early_emitted_.pop_front();
      }
    }
    while (!early_emitted_.empty() && settled_emitted_ &&
           early_emitted_.front() <= *settled_emitted_) {
      early_emitted_.pop_front();
    }
  } else {
    if (emitted) last_emitted_ = emitted;
  }

  Duration p = prune_base(first_pending);
  if constexpr (EAGER) {
    // A child that withdraws a time can refill windows back to where it is final.
    const Duration k = earlier(final_through(core_.left), final_through(core_.right));
    p = earlier(p, saturating_sub(k, interval_.end));
  }
  return p;
}

template <class Y, bool EAGER, bool ROSI>
  requires EvaluationForm<EAGER, ROSI>
inline void Until<Y, EAGER, ROSI>::note_emitted(Duration tau, bool complete) {
  if (complete) {
    settled_emitted_ = later(settled_emitted_.value_or(tau), tau);
  } else if (early_emitted_.empty() || tau > early_emitted_.back()) {
    // Most times are decided in order, each after the last.
    early_emitted_.push_back(tau);
  } else {
    insert_time(early_emitted_, tau);
  }
}

// The steps of the general update for one new child step later than every step of its own
// cache and not before any of the other, with what that case cannot need left out: the step is
// appended, it is not late, and a cache that holds a step has a first time. A step later than
// every cached one is also later than every queued or emitted time (each is a child time or
// before one).
template <class Y, bool EAGER, bool ROSI>
  requires EvaluationForm<EAGER, ROSI>
void Until<Y, EAGER, ROSI>::advance(BinarySide<Y>& side, bool newest, Duration now,
                                    std::vector<Step<Y>>& out) {
  const Step<Y>& s = side.outputs.front();
  const Duration g = s.timestamp;
  Step<Y>& last = side.cache.back();
  if (last.valid_until == Duration::MAX) last.valid_until = g;
  side.cache.push_back(s);

  if (newest) {
    eval_buffer_.push_back(g);
  } else {
    schedule_in_order(g);
  }
  if (interval_.start != Duration{} && g >= interval_.start) {
    schedule_in_order(unchecked_sub(g, interval_.start));
  }
  if (g >= interval_.end) schedule_in_order(unchecked_sub(g, interval_.end));
  prune(visit(now, out));
}

// `schedule` for a time that is not late: g, or g less a bound.
template <class Y, bool EAGER, bool ROSI>
  requires EvaluationForm<EAGER, ROSI>
inline void Until<Y, EAGER, ROSI>::schedule_in_order(Duration c) {
  if (c < *first_time_) return;
  if constexpr (EAGER) {
    if (settled_emitted_ && c <= *settled_emitted_) return;
    if (contains(early_emitted_, c)) return;
  } else {
    if (last_emitted_ && c <= *last_emitted_) return;
  }
  // In the delayed form the shifted time is mostly among the first two queued ones; a time
  // that both children give is queued by the first.
  if (!eval_buffer_.empty() && c <= eval_buffer_.back()) {
    if (c == eval_buffer_.front() || c == eval_buffer_.back() ||
        (eval_buffer_.size() > 1 && c == eval_buffer_[1])) {
      return;
    }
  }
  insert_time(eval_buffer_, c);
}

template <class Y, bool EAGER, bool ROSI>
  requires EvaluationForm<EAGER, ROSI>
inline Duration Until<Y, EAGER, ROSI>::final_through(const BinarySide<Y>& side) const {
  // With no statement of its own the watermark is the child's newest output.
  return side.child->known_through().value_or(*side.watermark.get());
}

template <class Y, bool EAGER, bool ROSI>
  requires EvaluationForm<EAGER, ROSI>
inline Duration Until<Y, EAGER, ROSI>::values_through(const BinarySide<Y>& side) const {
  const Duration mark = *side.watermark.get();
  // The operand can say more only about the outputs it has given past its watermark.
  if (!EAGER || side.cache.empty() || side.cache.back().timestamp <= mark) return mark;
  return final_within_outputs(side.cache, mark, side.child->decided_through());
}

template <class Y, bool EAGER, bool ROSI>
  requires EvaluationForm<EAGER, ROSI>
std::optional<Duration> Until<Y, EAGER, ROSI>::settled_through(
    const BinarySide<Y>& side, std::optional<Duration> max_seen) const {
  // A settled value does not settle the times before it: a child may settle its times out of
  // order, so only the prefix of the cache in which every value is final counts. Nor does it
  // settle the time up to its next step: a child can still add a step in between, from input
  // it has not been handed yet, as far back as that signal's lookahead.
  if (!max_seen) return std::nullopt;
  const std::optional<Duration> inputs_cover = side.input.complete_through();
  if (!inputs_cover) return std::nullopt;
  const Duration known = std::min({*side.watermark.get(), *max_seen, *inputs_cover});
  const std::optional<Duration> open = side.earliest_open();
  if (!open) return known;
  const std::optional<Duration> before = checked_sub(*open, ONE_NANO);
  if (!before) return std::nullopt;
  return std::min(known, *before);
}

template <class Y, bool EAGER, bool ROSI>
  requires EvaluationForm<EAGER, ROSI>
Duration Until<Y, EAGER, ROSI>::walk_rosi(Duration now, bool resume, std::vector<Step<Y>>& out) {
  Known known;
  known.left = settled_through(core_.left, left_max_seen_);
  known.right = settled_through(core_.right, right_max_seen_);
  known.left_reach = core_.left.child->reach();
  known.right_reach = core_.right.child->reach();
  for (const auto& [side, reached] : {std::pair{&core_.left, &known.left_reached},
                                      std::pair{&core_.right, &known.right_reached}}) {
    const std::optional<Duration> seen = side->input.seen_through();
    if (seen) *reached = std::min(*side->watermark.get(), *seen);
  }
  const Y undetermined = Sem<Y>::undetermined();
  const Duration upper_limit = horizon(now);
  const std::optional<Duration> first_pending =
      eval_buffer_.empty() ? std::nullopt : std::optional(eval_buffer_.front());

  StepsAfter<Y> left_after_tau(core_.left.cache);
  StepsAfter<Y> left_after_ta(core_.left.cache);
  StepsAfter<Y> right_after_ta(core_.right.cache);
  const std::size_t base = out.size();
  std::size_t complete_count = 0;
  carried_.begin();
  std::optional<Duration> last_walked;
  // Where the tail of this update begins, once taken, and where the last resumed scan took it
  // up: mostly every open time resumes after the same breakpoint.
  std::optional<Duration> tail_after;
  Duration resumed_after;
  std::size_t resumed_at = 0;
  // The first breakpoints of the tail after the start and after the end of the last window
  // taken up there.
  std::size_t window_start = 0;
  std::size_t window_end = 0;
  for (std::size_t i = 0; i < eval_buffer_.size();) {
    const Duration tau = eval_buffer_[i];
    const Duration ta = tau + interval_.start;
    const Duration tb = tau + interval_.end;
    if (tau > left_watermark()) break;
    const std::size_t after_tau = left_after_tau(tau);
    const Step<Y>* at_tau = in_force(core_.left.cache, after_tau, tau);
    if (!at_tau) {
      if (tau < core_.left.cache.front().timestamp) {
        eval_buffer_.erase_at(i);
        continue;
      }
      break;
    }
    std::optional<Carried> carried;
    const Carried* kept = carried_.find(tau);
    if (kept && resume && carried_holds(*kept, tau, known)) carried = *kept;
    // A window that reaches past the horizon takes the tail from its settled part on, as every
    // such window does; what it passed before was settled, so no later breakpoint comes
    // before. Its start lies before the settled part, so its right operand is open after the
    // right watermark.
    const bool on_tail =
        carried && !carried->stopped && (!tail_after || carried->through >= *tail_after);
    Scan s;
    bool scanned = false;
    if (on_tail) {
      if (!tail_after) {
        take_tail(carried->through, upper_limit, known);
        tail_after = resumed_after = carried->through;
      }
      if (carried->through != resumed_after) {
        resumed_after = carried->through;
        resumed_at = static_cast<std::size_t>(
            std::upper_bound(tail_.begin(), tail_.end(), resumed_after,
                             [](Duration t, const TailBreakpoint& b) { return t < b.time; }) -
            tail_.begin());
      }
      const bool ends_within = tb < upper_limit;
      while (window_end < tail_.size() && tail_[window_end].time <= tb) ++window_end;
      scanned = tail_fold(resumed_at, ends_within ? window_end : tail_.size(),
                          ends_within ? tb : upper_limit, ends_within, known, carried, s);
      if (!scanned && !ends_within) {
        s = tail_scan(resumed_at, right_watermark(), carried);
        scanned = true;
      }
    }
    const bool complete = known.settled(tb);
    if (!scanned && resume && !carried && ta == tau && !complete) {
      // A window that begins where nothing is settled carries no fold: it takes the tail's.
      if (!tail_after) {
        take_tail(tau, upper_limit, known);
        tail_after = resumed_after = tau;
      }
      if (tau >= *tail_after) {
        while (window_start < tail_.size() && tail_[window_start].time <= tau) ++window_start;
        while (window_end < tail_.size() && tail_[window_end].time <= tb) ++window_end;
        const bool ends_within = tb < upper_limit;
        const Y phi = held_value(*at_tau, tau, known.left, known.left_reach, known.left_reached);
        scanned = open_fold(tau, window_start, ends_within ? window_end : tail_.size(),
                            ends_within ? tb : upper_limit, ends_within, phi, right_after_ta(tau),
                            known, s);
      }
    }
    if (!scanned) {
      const Starts starts{after_tau, ta == tau ? after_tau : left_after_ta(ta), right_after_ta(ta)};
      const Y phi = held_value(*at_tau, tau, known.left, known.left_reach, known.left_reached);
      s = rosi_scan(tau, ta, std::min(tb, upper_limit), phi, known, starts, carried);
    }
    if (!s.has_breakpoint) break;
    last_walked = tau;
    if (carried && !complete) carried_.keep(tau, *carried);
    Y value = s.value;
    if (!complete && tb + known.right_reach.second > right_watermark()) {
      value = Sem<Y>::or_(value, Sem<Y>::and_(s.left_before_open, undetermined));
    }
    out.push_back({output_, value, tau, Duration::MAX});
    if (complete) {
      last_emitted_ = tau;
      ++complete_count;
    }
    ++i;
  }
  carried_.end(last_walked);
  emitted_.narrow(out, base, complete_count);

  Duration p = prune_base(first_pending);
  // An open value must stay until it settles: the update that settles it may reopen windows.
  p = core_.held_at_open(p);
  for (std::size_t i = 0; i < complete_count; ++i) eval_buffer_.pop_front();
  return p;
}

// Every time at or after the returned one may still be evaluated: the pending ones and those
// that new outputs can schedule, none of which lies before the newest emitted one.
template <class Y, bool EAGER, bool ROSI>
  requires EvaluationForm<EAGER, ROSI>
inline Duration Until<Y, EAGER, ROSI>::prune_base(std::optional<Duration> first_pending) const {
  Duration p = last_emitted_.value_or(Duration::MAX);
  if (first_pending) p = earlier(p, *first_pending);
  return p;
}

template <class Y, bool EAGER, bool ROSI>
  requires EvaluationForm<EAGER, ROSI>
inline void Until<Y, EAGER, ROSI>::prune(Duration p) {
  // Each cache keeps every step within the lookahead of its newest one. A late child output
  // schedules windows back to its newest step less the lookahead; the step in force where such
  // a window starts must survive.
  RingBuffer<Y>& left = core_.left.cache;
  RingBuffer<Y>& right = core_.right.cache;
  const Duration left_cutoff = saturating_sub(left.back().timestamp, max_lookahead_);
  const Duration right_cutoff = saturating_sub(right.back().timestamp, max_lookahead_);
  p = earlier(p, earlier(left_cutoff, right_cutoff));
  prune_before(left, p, p);
  prune_before(right, p, p);
}

}  // namespace tavrin
