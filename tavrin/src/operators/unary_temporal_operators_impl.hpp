#pragma once

// The members of every instance, compiled once per evaluation form by that form's own file.
#include <algorithm>
#include <type_traits>

#include "operators/ascending_times.hpp"
#include "operators/cached_steps.hpp"
#include "operators/reach_widening.hpp"
#include "operators/unary_temporal_operators.hpp"
#include "text_forms.hpp"

namespace tavrin {

namespace {

// `insert_time` for times that mostly come after every queued one.
[[gnu::always_inline]] inline void schedule(Ring<Duration>& queue, Duration t) {
  if (queue.empty() || t > queue.back()) {
    queue.push_back(t);
  } else {
    insert_time(queue, t);
  }
}

// Whether a + gap < b, also when the sum does not fit a duration.
[[gnu::always_inline]] inline bool before_by(Duration a, Duration gap, Duration b) {
  return gap < b && a < unchecked_sub(b, gap);
}

inline void raise_to(std::optional<Duration>& field, Duration t) {
  field = field ? std::max(*field, t) : t;
}

}  // namespace

template <class Direction, class Y, bool EAGER, bool ROSI>
  requires EvaluationForm<EAGER, ROSI>
UnaryTemporal<Direction, Y, EAGER, ROSI>::UnaryTemporal(TimeInterval interval, OperatorPtr<Y> child)
    : interval_(interval),
      child_(std::move(child)),
      child_lookahead_(child_->get_max_lookahead()),
      max_lookahead_(interval.end + child_lookahead_),
      width_(saturating_sub(interval.end, interval.start)),
      input_(ROSI ? child_->signal_lookaheads() : SignalLookaheads{}, child_lookahead_) {}

template <class Direction, class Y, bool EAGER, bool ROSI>
  requires EvaluationForm<EAGER, ROSI>
UnaryTemporal<Direction, Y, EAGER, ROSI>::UnaryTemporal(const UnaryTemporal& other)
    : StlOperatorTrait<Y>(other),
      interval_(other.interval_),
      child_(other.child_->clone()),
      child_lookahead_(other.child_lookahead_),
      max_lookahead_(other.max_lookahead_),
      width_(other.width_),
      cache_(other.cache_),
      eval_buffer_(other.eval_buffer_),
      first_time_(other.first_time_),
      last_emitted_(other.last_emitted_),
      rescan_until_(other.rescan_until_),
      settled_emitted_(other.settled_emitted_),
      early_emitted_(other.early_emitted_),
      decisive_times_(other.decisive_times_),
      settled_through_(other.settled_through_),
      input_(other.input_),
      emitted_(other.emitted_) {}

template <class Direction, class Y, bool EAGER, bool ROSI>
  requires EvaluationForm<EAGER, ROSI>
void UnaryTemporal<Direction, Y, EAGER, ROSI>::write_text(std::string& out) const {
  out += Direction::LETTER;
  out += '[';
  write_plain_float(out, to_secs(interval_.start));
  out += ", ";
  write_plain_float(out, to_secs(interval_.end));
  out += "](";
  child_->write_text(out);
  out += ')';
}

template <class Direction, class Y, bool EAGER, bool ROSI>
  requires EvaluationForm<EAGER, ROSI>
void UnaryTemporal<Direction, Y, EAGER, ROSI>::update(const Step<double>& step,
                                                      std::vector<Step<Y>>& out) {
  update(step, out, true);
}

template <class Direction, class Y, bool EAGER, bool ROSI>
  requires EvaluationForm<EAGER, ROSI>
void UnaryTemporal<Direction, Y, EAGER, ROSI>::update(const Step<double>& step,
                                                      std::vector<Step<Y>>& out, bool fast_path) {
  child_out_.clear();
  child_->update(step, child_out_);
  // A window that ends before it starts holds no time, so nothing is ever emitted.
  if (interval_.start > interval_.end) return;
  if constexpr (ROSI) input_.note(step.signal, step.timestamp);
  const std::optional<Duration> k = child_->known_through();
  if constexpr (!ROSI) {
    if (fast_path && child_out_.size() == 1 && !cache_.empty() &&
        child_out_.front().timestamp > cache_.back().timestamp) {
      if constexpr (EAGER) ++changes_;
      take_child_steps<true>(k, out);
      return;
    }
  }
  const std::size_t first = out.size();
  take_child_steps<false>(k, out);
  // An update without child outputs that emits nothing changes nothing that `decided_through`
  // reads of this operator; the child's answers it reads are compared anew.
  if constexpr (EAGER) changes_ += !child_out_.empty() || out.size() != first;
}

template <class Direction, class Y, bool EAGER, bool ROSI>
  requires EvaluationForm<EAGER, ROSI>
template <bool USUAL>
inline void UnaryTemporal<Direction, Y, EAGER, ROSI>::take_child_steps(std::optional<Duration> k,
                                                                       std::vector<Step<Y>>& out) {
  std::pair<Duration, Duration> reach{};
  if constexpr (ROSI) reach = child_->reach();
  const Duration t0 = USUAL || !child_out_.empty() ? child_out_.front().timestamp : Duration{};
  const Duration first_horizon = earlier(t0, k);

  // The windows that end before the first new step are evaluated before registering the new
  // steps can remove, relink or insert cached steps that they read. A pass that would stop at
  // its first pending time changes nothing and is skipped.
  if ((USUAL || !child_out_.empty()) && !eval_buffer_.empty() &&
      before_by(eval_buffer_.front(), max_lookahead_, t0)) {
    process_eval_buffer(unchecked_sub(t0, max_lookahead_), first_horizon, reach, out);
  }
  if constexpr (USUAL) {
    register_newest(child_out_.front(), removable_through(k));
  } else {
    register_child_steps(k);
  }
  if constexpr (ROSI) advance_settled_prefix();
  // The usual update's step is the newest cached one now, so both passes share the horizon;
  // the cache also holds a step.
  const Duration known = USUAL ? first_horizon : horizon(k);
  process_eval_buffer(std::nullopt, known, reach, out);
  if constexpr (EAGER) drop_early_before(known);
  if (USUAL || !cache_.empty()) prune(USUAL ? t0 : cache_.back().timestamp, k);
}

// No time at or before known - end can be scheduled again: every later child step lies after
// known.
template <class Direction, class Y, bool EAGER, bool ROSI>
  requires EvaluationForm<EAGER, ROSI>
inline void UnaryTemporal<Direction, Y, EAGER, ROSI>::drop_early_before(Duration known) {
  if (early_emitted_.empty() || known < interval_.end) return;
  const Duration below = unchecked_sub(known, interval_.end);
  while (!early_emitted_.empty() && early_emitted_.front() <= below) early_emitted_.pop_front();
}

// A cached step that a newer one absorbs may leave only when no child output can later land
// between the two: the delayed child's outputs only ever come later, the eager child adds none
// at or before its known-through time, and a RoSI child none within its lookahead of its newest
// output.
template <class Direction, class Y, bool EAGER, bool ROSI>
  requires EvaluationForm<EAGER, ROSI>
inline std::optional<Duration> UnaryTemporal<Direction, Y, EAGER, ROSI>::removable_through(
    std::optional<Duration> k) const {
  if constexpr (EAGER) {
    return k.value_or(Duration::MAX);
  } else if constexpr (ROSI) {
    Duration newest = cache_.empty() ? Duration{} : cache_.back().timestamp;
    for (const Step<Y>& s : child_out_) newest = std::max(newest, s.timestamp);
    return frozen_through(newest);
  } else {
    return Duration::MAX;
  }
}

template <class Direction, class Y, bool EAGER, bool ROSI>
  requires EvaluationForm<EAGER, ROSI>
void UnaryTemporal<Direction, Y, EAGER, ROSI>::register_child_steps(std::optional<Duration> k) {
  using Kind = RobustnessSemantics<Y>;
  const std::optional<Duration> removable = removable_through(k);
  for (const Step<Y>& s : child_out_) {
    const Duration ts = s.timestamp;
    if (!first_time_) first_time_ = ts;
    if (cache_.empty() || ts > cache_.back().timestamp) {
      register_newest(s, removable);
      continue;
    }
    const std::size_t at = cache_.lower_bound(ts);
    if (cache_[at].timestamp != ts) schedule_windows(ts, true);
    raise_to(rescan_until_, ts);
    if constexpr (ROSI) {
      if (settled_through_ && ts <= *settled_through_ && !Kind::is_final(s.value)) {
        if (at == 0) {
          settled_through_.reset();
        } else {
          settled_through_ = cache_[at - 1].timestamp;
        }
      }
    }
    if constexpr (TRACKS_DECISIVE) note_cached(ts, s.value);
    cache_.insert_step(s);
  }
}

template <class Direction, class Y, bool EAGER, bool ROSI>
  requires EvaluationForm<EAGER, ROSI>
inline void UnaryTemporal<Direction, Y, EAGER, ROSI>::register_newest(
    const Step<Y>& s, std::optional<Duration> removable_through) {
  const Duration ts = s.timestamp;
  schedule_windows(ts, false);
  // A pending window that ends before s may still need what s absorbs.
  append_newest(s, !eval_buffer_.empty() && !before_by(eval_buffer_.front(), interval_.end, ts) &&
                       removable_through && ts <= *removable_through);
}

// A step at t, new or replacing the cached one there, enters decisive_times_ or leaves it.
template <class Direction, class Y, bool EAGER, bool ROSI>
  requires EvaluationForm<EAGER, ROSI>
void UnaryTemporal<Direction, Y, EAGER, ROSI>::note_cached(Duration t, Y value) {
  const std::size_t at = first_at_or_after(decisive_times_, t);
  const bool held = at < decisive_times_.size() && decisive_times_[at] == t;
  if (Direction::decides(value)) {
    if (!held) decisive_times_.insert_at(at, t);
  } else if (held) {
    decisive_times_.erase_at(at);
  }
}

template <class Direction, class Y, bool EAGER, bool ROSI>
  requires EvaluationForm<EAGER, ROSI>
inline void UnaryTemporal<Direction, Y, EAGER, ROSI>::schedule_windows(Duration t, bool late) {
  // Which times are new. The delayed form evaluates every time a late step touches again.
  // The eager form must neither drop a time that lies between times it decided early nor
  // emit one twice; the RoSI form never reopens a final time.
  const std::optional<Duration>* bound = nullptr;
  if constexpr (EAGER) {
    bound = &settled_emitted_;
  } else if (ROSI || !late) {
    bound = &last_emitted_;
  }
  auto admit = [&] [[gnu::always_inline]] (Duration c) {
    if (bound && *bound && c <= **bound) return;
    if constexpr (EAGER) {
      if (holds_time(early_emitted_, c)) return;
    }
    // The delayed queue holds a whole window of times, and a shifted time is most often its
    // first; the eager form decides most times early, so a time mostly comes after its few.
    if constexpr (EAGER) {
      schedule(eval_buffer_, c);
    } else if (eval_buffer_.empty() || c != eval_buffer_.front()) {
      insert_time(eval_buffer_, c);
    }
  };
  if (!late) {
    // A step later than every cached one is later than every time pending or emitted, each
    // of which is a child time or before one.
    eval_buffer_.push_back(t);
  } else if constexpr (EAGER || ROSI) {
    admit(t);
  } else {
    schedule(eval_buffer_, t);
  }
  offer_shifts(t, admit);
}

template <class Direction, class Y, bool EAGER, bool ROSI>
  requires EvaluationForm<EAGER, ROSI>
template <class Admit>
inline void UnaryTemporal<Direction, Y, EAGER, ROSI>::offer_shifts(Duration t, Admit admit) {
  // A zero shift gives t itself and equal shifts the same time twice; offering a time again
  // changes nothing.
  if (interval_.start != Duration{} && t >= interval_.start) {
    const Duration c = unchecked_sub(t, interval_.start);
    if (c >= *first_time_) admit(c);
  }
  if (interval_.end != interval_.start && t >= interval_.end) {
    const Duration c = unchecked_sub(t, interval_.end);
    if (c >= *first_time_) admit(c);
  }
}

template <class Direction, class Y, bool EAGER, bool ROSI>
  requires EvaluationForm<EAGER, ROSI>
inline void UnaryTemporal<Direction, Y, EAGER, ROSI>::append_newest(const Step<Y>& s,
                                                                    bool may_pop) {
  using Kind = RobustnessSemantics<Y>;
  constexpr bool IS_MAX = Direction::IS_MAX;
  const auto absorbs = [](Y a, Y b) { return Kind::template absorbs<IS_MAX>(a, b); };
  std::size_t kept = cache_.size();
  if (kept != 0) {
    // Only the newest cached step can still be open, so closing it before any step leaves
    // closes whichever ends up newest, without a branch on whether one left.
    Step<Y>& newest = cache_.back();
    if (newest.valid_until == Duration::MAX) newest.valid_until = s.timestamp;
    if (may_pop) {
      const std::size_t size = kept;
      if constexpr (std::is_same_v<Y, bool>) {
        // Past the rescan region a boolean cache holds one step of each value at most, so
        // the walk ends within two tests, sooner than a count would.
        while (kept > 0 && absorbs(s.value, cache_[kept - 1].value)) --kept;
      } else {
        // On a signal that moves at random, s absorbs none of the newest steps about as often
        // as some, and more than three seldom: those three are counted without branching on
        // their values.
        const bool last = absorbs(s.value, newest.value);
        const bool second =
            last & (size > 1) & absorbs(s.value, cache_[size > 1 ? size - 2 : 0].value);
        const bool third =
            second & (size > 2) & absorbs(s.value, cache_[size > 2 ? size - 3 : 0].value);
        kept -= last + second + third;
        if (kept + 3 == size) {
          while (kept > 0 && absorbs(s.value, cache_[kept - 1].value)) --kept;
        }
      }
      cache_.pop_back(size - kept);
    }
    // The fast path of a window needs each older neighbour to absorb the newer one; a pair
    // that keeps a removable step, or that neither absorbs, is folded in full. After the
    // steps s absorbs have left, s absorbs the newest no more.
    if (kept != 0) {
      const Step<Y>& b = cache_.back();
      if ((!may_pop && absorbs(s.value, b.value)) || !absorbs(b.value, s.value)) {
        raise_to(rescan_until_, b.timestamp);
      }
    }
  }
  if constexpr (TRACKS_DECISIVE) {
    while (!decisive_times_.empty() &&
           (kept == 0 || decisive_times_.back() > cache_.back().timestamp)) {
      decisive_times_.pop_back();
    }
    if (Direction::decides(s.value)) decisive_times_.push_back(s.timestamp);
  }
  cache_.push_back(s);
}

template <class Direction, class Y, bool EAGER, bool ROSI>
  requires EvaluationForm<EAGER, ROSI>
auto UnaryTemporal<Direction, Y, EAGER, ROSI>::context(std::optional<Duration> stop_before,
                                                       Duration horizon,
                                                       std::pair<Duration, Duration> reach) const
    -> EvalContext {
  EvalContext c{stop_before, horizon, {}, horizon, reach};
  if constexpr (ROSI) {
    // A RoSI child may still add output times within its lookahead of the time through which
    // its input is known, and may still narrow values after its settled prefix; a window is
    // complete only before both.
    c.settled_horizon.reset();
    const std::optional<Duration> frozen = frozen_through(horizon);
    if (frozen && settled_through_) c.settled_horizon = std::min(*frozen, *settled_through_);
    if (const std::optional<Duration> seen = input_.seen_through()) {
      c.input_horizon = std::min(horizon, *seen);
    }
  }
  return c;
}

// The time through which the child can add no output time: it has given every output up to
// its newest one, and the input still to come changes nothing within each signal's lookahead
// before it.
template <class Direction, class Y, bool EAGER, bool ROSI>
  requires EvaluationForm<EAGER, ROSI>
std::optional<Duration> UnaryTemporal<Direction, Y, EAGER, ROSI>::frozen_through(
    Duration newest) const {
  const std::optional<Duration> complete = input_.complete_through();
  if (!complete) return std::nullopt;
  return std::min(newest, *complete);
}

template <class Direction, class Y, bool EAGER, bool ROSI>
  requires EvaluationForm<EAGER, ROSI>
Duration UnaryTemporal<Direction, Y, EAGER, ROSI>::horizon(std::optional<Duration> k) const {
  return earlier(cache_.empty() ? Duration{} : cache_.back().timestamp, k);
}

template <class Direction, class Y, bool EAGER, bool ROSI>
  requires EvaluationForm<EAGER, ROSI>
inline void UnaryTemporal<Direction, Y, EAGER, ROSI>::process_eval_buffer(
    std::optional<Duration> stop_before, Duration horizon, std::pair<Duration, Duration> reach,
    std::vector<Step<Y>>& out) {
  if constexpr (ROSI) {
    rosi_pass(context(stop_before, horizon, reach), out);
    return;
  }
  // Outside RoSI a window is complete once it ends at or before the horizon.
  std::size_t count = 0;
  Duration last;
  std::optional<Duration> values;
  const Duration newest = cache_.empty() ? Duration{} : cache_.back().timestamp;
  std::size_t start = 0;
  for (const std::size_t pending = eval_buffer_.size(); count < pending; ++count) {
    const Duration tau = eval_buffer_[count];
    if (stop_before && tau >= *stop_before) break;
    // The start is at most the end, so once the end fits, so does the start.
    const Duration hi = tau + interval_.end;
    const bool complete = hi <= horizon;
    if (!EAGER && !complete) break;
    const Duration lo = unchecked_add(tau, interval_.start);
    start = first_in_window(lo, start);
    Y v{};
    bool any = window_value(lo, hi, horizon, start, v);
    // The walk ends at the first time that can be neither completed nor decided. Only a child
    // known through less than its newest output tells more, and only of a window within its
    // outputs.
    if (!complete && (!any || !Direction::decides(v))) {
      if (!EAGER || horizon >= newest || stop_before || hi > newest ||
          !decided_past_horizon(lo, hi, horizon, start, values, v)) {
        break;
      }
      any = true;
    }
    out.emplace_back(output_, any ? v : Direction::template identity<Y>(), tau);
    last = tau;
    if constexpr (EAGER) {
      if (complete) {
        raise_to(settled_emitted_, tau);
      } else {
        schedule(early_emitted_, tau);
      }
    }
  }
  if constexpr (EAGER) {
    // The first output must be the earliest: parents schedule nothing before it.
    // A child known through its newest output decides nothing beyond a waiting time.
    if (horizon < newest && !stop_before && count < eval_buffer_.size() &&
        (count > 0 || last_emitted_)) {
      emit_decided_beyond(count + 1, out);
    }
  }
  if (count == 0) return;
  // An eager time scheduled between two emitted ones must not pull the watermark back.
  if constexpr (EAGER) {
    raise_to(last_emitted_, last);
    while (!early_emitted_.empty() && settled_emitted_ &&
           early_emitted_.front() <= *settled_emitted_) {
      early_emitted_.pop_front();
    }
  } else {
    last_emitted_ = last;
  }
  eval_buffer_.pop_front(count);
}

// A window of one moment at which the eager child gave an output is decided by that output,
// which is final at its own time. A window over child values that are all final is decided,
// though the child may still add times there, with the values already in force; `values` is
// how far they are, asked once per pass.
template <class Direction, class Y, bool EAGER, bool ROSI>
  requires EvaluationForm<EAGER, ROSI>
bool UnaryTemporal<Direction, Y, EAGER, ROSI>::decided_past_horizon(Duration lo, Duration hi,
                                                                    Duration horizon,
                                                                    std::size_t start,
                                                                    std::optional<Duration>& values,
                                                                    Y& value) const {
  if (lo == hi && start < cache_.size() && cache_[start].timestamp == lo) return true;
  if (!values) values = final_within_outputs(cache_, horizon, child_->decided_through());
  return hi <= *values && window_value(lo, hi, *values, start, value);
}

// Beyond the first time that is neither complete nor decided, a time whose window holds a
// decisive output that the child gave in this update is decided by it. Those times are
// emitted in order and leave the queue; the others wait. The child's outputs ascend, and so
// do the stretches of times whose windows hold them.
template <class Direction, class Y, bool EAGER, bool ROSI>
  requires EvaluationForm<EAGER, ROSI>
void UnaryTemporal<Direction, Y, EAGER, ROSI>::emit_decided_beyond(std::size_t from,
                                                                   std::vector<Step<Y>>& out) {
  std::size_t i = from;
  for (const Step<Y>& s : child_out_) {
    if (i == eval_buffer_.size()) return;
    if (!Direction::decides(s.value) || s.timestamp < interval_.start) continue;
    const Duration last = unchecked_sub(s.timestamp, interval_.start);
    i = std::max(i, first_at_or_after(eval_buffer_, saturating_sub(s.timestamp, interval_.end)));
    while (i < eval_buffer_.size() && eval_buffer_[i] <= last) {
      const Duration tau = eval_buffer_[i];
      out.emplace_back(output_, s.value, tau);
      schedule(early_emitted_, tau);
      raise_to(last_emitted_, tau);
      eval_buffer_.erase_at(i);
    }
  }
}

template <class Direction, class Y, bool EAGER, bool ROSI>
  requires EvaluationForm<EAGER, ROSI>
inline std::size_t UnaryTemporal<Direction, Y, EAGER, ROSI>::first_in_window(
    Duration lo, std::size_t from) const {
  // Pruning keeps the cache from the step in force at the oldest pending start, and the windows
  // of a pass start in ascending order, so a start mostly lies at or before the step where the
  // window before it started, or after that one only, and needs no search. The windows decided
  // beyond a waiting time start anywhere in the cache: the search goes by the pace of the steps.
  const std::size_t size = cache_.size();
  if (from >= size || cache_[from].timestamp >= lo) return from;
  ++from;
  if (from == size || cache_[from].timestamp >= lo) return from;
  return first_after(cache_, unchecked_sub(lo, Duration::from_nanos(1)));
}

template <class Direction, class Y, bool EAGER, bool ROSI>
  requires EvaluationForm<EAGER, ROSI>
inline bool UnaryTemporal<Direction, Y, EAGER, ROSI>::window_value(Duration lo, Duration hi,
                                                                   Duration horizon,
                                                                   std::size_t idx,
                                                                   Y& value) const {
  const std::size_t size = cache_.size();
  if (size == 0) return false;
  const Step<Y>* first = idx < size ? &cache_[idx] : nullptr;
  const Step<Y>* held = lo <= horizon ? in_force_from(cache_, idx, lo) : nullptr;
  const bool found = held != nullptr;
  if (found) value = held->value;
  if (!first || first->timestamp > hi) return found;
  Y w = first->value;
  if (rescan_until_ && lo <= *rescan_until_) {
    if constexpr (TRACKS_DECISIVE) {
      const std::size_t at = first_at_or_after(decisive_times_, first->timestamp);
      const bool decided = at < decisive_times_.size() && decisive_times_[at] <= hi;
      w = decided ? !Direction::template identity<bool>() : w;
    } else {
      for (std::size_t i = idx + 1; i < size && cache_[i].timestamp <= hi; ++i) {
        w = Direction::combine(w, cache_[i].value);
      }
    }
  }
  value = found ? Direction::combine(value, w) : w;
  return true;
}

namespace {

// The fold of the cached steps in a window that only moves forward, so that a pass over
// every pending time touches each step a bounded number of times. The steps that leave next
// form a run that holds the fold of each of its suffixes; the steps added since are folded
// into one value. Folding keeps time order, which decides between equal operands.
template <class Direction, class Y>
class SlidingFold {
  using Fold = NanAwareFold<Y>;

 public:
  SlidingFold(const RingBuffer<Y>& cache, std::vector<Fold>& run) : cache_(cache), run_(run) {}

  // Moves the window to the steps in [lo, hi]; neither bound may go back.
  void move_to(Duration lo, Duration hi) {
    for (; end_ < cache_.size() && cache_[end_].timestamp <= hi; ++end_) {
      const Fold v = of(cache_[end_].value);
      added_ = end_ > run_end_ ? combine(added_, v) : v;
    }
    for (; begin_ < end_ && cache_[begin_].timestamp < lo; ++begin_) {
      if (begin_ == run_end_) restart_run();
    }
  }
  // The index of the first step at or after the window's start.
  std::size_t begin() const { return begin_; }
  std::optional<Fold> value() const {
    const bool any_added = end_ > run_end_;
    if (begin_ == run_end_) return any_added ? std::optional<Fold>(added_) : std::nullopt;
    const Fold leaving = run_[begin_ - run_begin_];
    return any_added ? combine(leaving, added_) : leaving;
  }

  static Fold of(Y v) { return {v, RobustnessSemantics<Y>::has_nan(v)}; }
  static Fold combine(Fold a, Fold b) {
    return {Direction::combine(a.value, b.value), a.saw_nan || b.saw_nan};
  }

 private:
  void restart_run() {
    run_begin_ = run_end_;
    run_end_ = end_;
    run_.resize(run_end_ - run_begin_);
    for (std::size_t i = run_end_; i-- > run_begin_;) {
      const Fold v = of(cache_[i].value);
      run_[i - run_begin_] = i + 1 == run_end_ ? v : combine(v, run_[i + 1 - run_begin_]);
    }
  }

  const RingBuffer<Y>& cache_;
  std::vector<Fold>& run_;
  std::size_t begin_ = 0;
  std::size_t run_begin_ = 0;
  std::size_t run_end_ = 0;
  std::size_t end_ = 0;
  // The fold of the steps from run_end_ to end_, when there are any.
  Fold added_;
};

}  // namespace

template <class Direction, class Y, bool EAGER, bool ROSI>
  requires EvaluationForm<EAGER, ROSI>
void UnaryTemporal<Direction, Y, EAGER, ROSI>::rosi_pass(const EvalContext& context,
                                                         std::vector<Step<Y>>& out) {
  using Fold = NanAwareFold<Y>;
  const auto [r0, r1] = context.reach;
  const Duration horizon = context.horizon;
  const std::optional<Duration> settled = context.settled_horizon;
  auto known = [&](Duration t) { return context.input_horizon && t <= *context.input_horizon; };
  // The value of tau's window from the index of its first step at or after lo and the fold of
  // its steps.
  auto window = [&](Duration lo, Duration hi, std::size_t idx, std::optional<Fold> w) {
    std::optional<Y> held;
    if (const Step<Y>* in = lo <= horizon ? in_force_from(cache_, idx, lo) : nullptr) {
      held = in->value;
    }
    std::optional<Y> acc = held;
    if (!settled || lo > *settled) {
      acc = held ? widen_by_reach(*held, known(lo + r0), known(lo + r1))
                 : RobustnessSemantics<Y>::undetermined();
    }
    bool saw_nan = acc && RobustnessSemantics<Y>::has_nan(*acc);
    if (w) {
      acc = acc ? Direction::combine(*acc, w->value) : w->value;
      saw_nan = saw_nan || w->saw_nan;
    }
    Y value = acc ? *acc : Direction::template identity<Y>();
    if (settled && hi <= *settled) return value;
    value = Direction::combine(value, widen_by_reach(value, known(hi + r0), known(hi + r1)));
    // The fold passed over a NaN bound, but the child may still split the span that the NaN
    // holds for and give a number there; the reach says nothing about NaN.
    if (saw_nan) value = Direction::combine(value, RobustnessSemantics<Y>::undetermined());
    return value;
  };

  const std::size_t pending = context.stop_before
                                  ? first_at_or_after(eval_buffer_, *context.stop_before)
                                  : eval_buffer_.size();
  const Name output = output_;
  const std::size_t base = out.size();
  out.resize(base + pending, {output, {}, {}});
  // Windows that end before the newest cached step, in ascending order.
  SlidingFold<Direction, Y> fold(cache_, fold_run_);
  std::size_t i = 0;
  for (; i < pending; ++i) {
    const Duration tau = eval_buffer_[i];
    // The start is at most the end, so once the end fits, so does the start.
    const Duration hi = tau + interval_.end;
    const Duration lo = unchecked_add(tau, interval_.start);
    if (!cache_.empty() && hi >= cache_.back().timestamp) break;
    fold.move_to(lo, hi);
    out[base + i].value = window(lo, hi, fold.begin(), fold.value());
    out[base + i].timestamp = tau;
  }
  // The others hold every cached step from their start on, so they are folded from the back,
  // each from the fold of the next.
  std::optional<Fold> suffix;
  std::size_t idx = cache_.size();
  for (std::size_t j = pending; j-- > i;) {
    const Duration tau = eval_buffer_[j];
    const Duration hi = tau + interval_.end;
    const Duration lo = unchecked_add(tau, interval_.start);
    for (; idx > 0 && cache_[idx - 1].timestamp >= lo; --idx) {
      const Fold v = SlidingFold<Direction, Y>::of(cache_[idx - 1].value);
      suffix = suffix ? SlidingFold<Direction, Y>::combine(v, *suffix) : v;
    }
    out[base + j].value = window(lo, hi, idx, suffix);
    out[base + j].timestamp = tau;
  }
  // Complete times form a prefix of the queue, since hi grows with tau.
  std::size_t complete = 0;
  while (complete < pending && settled && eval_buffer_[complete] + interval_.end <= *settled) {
    ++complete;
  }
  emitted_.narrow(out, base, complete);
  if (complete == 0) return;
  last_emitted_ = eval_buffer_[complete - 1];
  eval_buffer_.pop_front(complete);
}

template <class Direction, class Y, bool EAGER, bool ROSI>
  requires EvaluationForm<EAGER, ROSI>
void UnaryTemporal<Direction, Y, EAGER, ROSI>::advance_settled_prefix() {
  // The steps after the prefix are few: those the child has not settled yet, and the new ones.
  std::size_t i = cache_.size();
  if (!settled_through_) {
    i = 0;
  } else {
    while (i > 0 && cache_[i - 1].timestamp > *settled_through_) --i;
  }
  while (i < cache_.size() && RobustnessSemantics<Y>::is_final(cache_[i].value)) {
    settled_through_ = cache_[i].timestamp;
    ++i;
  }
}

template <class Direction, class Y, bool EAGER, bool ROSI>
  requires EvaluationForm<EAGER, ROSI>
inline void UnaryTemporal<Direction, Y, EAGER, ROSI>::prune(Duration newest,
                                                            std::optional<Duration> k) {
  // What the ring buffer's `guarded_prune` would keep (the step in force at p, and every
  // step within the lookahead of the newest), found from the front so that an update needs no
  // search.
  const Duration cutoff = saturating_sub(newest, max_lookahead_);
  if (cache_.front().timestamp >= cutoff) return;
  // Every window still to come starts after this, less the window's width.
  Duration through = earlier(newest, k);
  if constexpr (ROSI) {
    const std::optional<Duration> frozen = frozen_through(newest);
    through = frozen ? std::min(through, *frozen) : Duration{};
  }
  Duration p = saturating_sub(through, width_);
  if (!eval_buffer_.empty()) p = std::min(p, eval_buffer_.front());
  prune_before(cache_, std::min(cutoff, p), p);
  if constexpr (TRACKS_DECISIVE) {
    while (!decisive_times_.empty() && decisive_times_.front() < cache_.front().timestamp) {
      decisive_times_.pop_front();
    }
  }
}

template <class Direction, class Y, bool EAGER, bool ROSI>
  requires EvaluationForm<EAGER, ROSI>
void UnaryTemporal<Direction, Y, EAGER, ROSI>::reset() {
  cache_.clear();
  eval_buffer_.clear();
  early_emitted_.clear();
  decisive_times_.clear();
  child_out_.clear();
  fold_run_.clear();
  first_time_.reset();
  last_emitted_.reset();
  rescan_until_.reset();
  settled_emitted_.reset();
  settled_through_.reset();
  input_.clear();
  emitted_.clear();
  decided_memo_ = {};
  child_->reset();
}

template <class Direction, class Y, bool EAGER, bool ROSI>
  requires EvaluationForm<EAGER, ROSI>
std::optional<Duration> UnaryTemporal<Direction, Y, EAGER, ROSI>::known_through() const {
  if constexpr (!EAGER) {
    return std::nullopt;
  } else {
    // Every time still to come lies after the horizon less the end: a pending time's window
    // is incomplete, and later child steps lie after the horizon. No time before the first is
    // scheduled but a child time, which comes after the horizon too; so once the first time
    // is no longer pending, every time through it is out.
    return known_through_at(horizon(child_->known_through()));
  }
}

template <class Direction, class Y, bool EAGER, bool ROSI>
  requires EvaluationForm<EAGER, ROSI>
[[gnu::always_inline]] inline Duration UnaryTemporal<Direction, Y, EAGER, ROSI>::known_through_at(
    Duration known) const {
  const Duration own = last_emitted_.value_or(Duration{});
  Duration through = saturating_sub(known, interval_.end);
  if (first_time_ && (eval_buffer_.empty() || eval_buffer_.front() > *first_time_)) {
    through = later(through, earlier(*first_time_, known));
  }
  return earlier(own, through);
}

template <class Direction, class Y, bool EAGER, bool ROSI>
  requires EvaluationForm<EAGER, ROSI>
std::optional<Duration> UnaryTemporal<Direction, Y, EAGER, ROSI>::decided_through() const {
  if constexpr (EAGER) {
    const std::optional<Duration> k = child_->known_through();
    const std::optional<Duration> decided = child_->decided_through();
    if (decided_memo_.changes == changes_ && decided_memo_.child_known == k &&
        decided_memo_.child_decided == decided) {
      return decided_memo_.through;
    }
    decided_memo_ = {changes_, k, decided, decided_through_from(k, decided)};
    return decided_memo_.through;
  } else {
    return std::nullopt;
  }
}

// Beyond the known-through time a value is final where the window holds only final child
// values, or a final decisive one: a child value held up to where the child's values are
// final, or a decisive output at its own time. Such stretches that follow on from the
// known-through time without a gap, up to the first pending time, hold no time still to come
// with another value: each time where the value changes comes from a child time already
// cached, and so has been emitted.
template <class Direction, class Y, bool EAGER, bool ROSI>
  requires EvaluationForm<EAGER, ROSI>
Duration UnaryTemporal<Direction, Y, EAGER, ROSI>::decided_through_from(
    std::optional<Duration> k, std::optional<Duration> decided) const {
  const Duration child_known = horizon(k);
  const Duration known = known_through_at(child_known);
  if (!first_time_ || known < *first_time_ || cache_.empty()) return known;
  constexpr Duration NS = Duration::from_nanos(1);
  const Duration cap =
      eval_buffer_.empty() ? Duration::MAX : saturating_sub(eval_buffer_.front(), NS);
  const Duration values = final_within_outputs(cache_, child_known, decided);
  Duration through = later(known, saturating_sub(values, interval_.end));
  bool more = true;
  while (more && through < cap) {
    const Duration next = through + NS;
    const Duration lo = next + interval_.start;
    const Duration hi = next + interval_.end;
    const std::optional<Duration> latest = latest_deciding_moment(lo, hi, values, more);
    if (!latest || unchecked_sub(*latest, interval_.start) <= through) break;
    through = unchecked_sub(*latest, interval_.start);
  }
  return earlier(through, cap);
}

// The latest final decisive child moment in [lo, hi], where hi lies after `values`: a decisive
// output at its own time, or a decisive value held up to where the child's values are final.
// A step's latest such moment lies before the next step's time, so the decisive step nearest
// the window's end gives it. `more` tells whether a decisive step lies after hi, without which
// a later window holds no later moment.
template <class Direction, class Y, bool EAGER, bool ROSI>
  requires EvaluationForm<EAGER, ROSI>
inline std::optional<Duration> UnaryTemporal<Direction, Y, EAGER, ROSI>::latest_deciding_moment(
    Duration lo, Duration hi, Duration values, bool& more) const {
  constexpr Duration NS = Duration::from_nanos(1);
  const Step<Y>* c = nullptr;
  if constexpr (TRACKS_DECISIVE) {
    const Ring<Duration>& times = decisive_times_;
    more = false;
    if (times.empty() || times.front() > hi) return std::nullopt;
    std::size_t at = times.size();
    if (times.back() > hi) {
      at = first_at_or_after(times, hi + NS);
      more = true;
    }
    const Duration ts = times[at - 1];
    c = cache_.back().timestamp == ts ? &cache_.back() : &cache_[cache_.lower_bound(ts)];
  } else {
    more = true;
    std::size_t first = first_after(cache_, lo);
    if (first > 0) --first;
    for (std::size_t i = first_after(cache_, hi); i > first && !c; --i) {
      if (Direction::decides(cache_[i - 1].value)) c = &cache_[i - 1];
    }
    if (!c) return std::nullopt;
  }
  Duration x = c->timestamp;
  if (x <= values) x = later(x, earlier(values, saturating_sub(c->valid_until, NS)));
  if (x < lo) return std::nullopt;
  return x;
}

template <class Direction, class Y, bool EAGER, bool ROSI>
  requires EvaluationForm<EAGER, ROSI>
std::size_t UnaryTemporal<Direction, Y, EAGER, ROSI>::total_size() const {
  constexpr std::size_t STEP = RobustnessSemantics<Y>::STEP_BYTES;
  constexpr std::size_t TIME = 16;
  return 192 + STEP * (cache_.capacity() + child_out_.capacity()) +
         sizeof(NanAwareFold<Y>) * fold_run_.capacity() + emitted_.bytes() +
         TIME * (eval_buffer_.capacity() + early_emitted_.capacity() + decisive_times_.capacity()) +
         child_->total_size();
}

}  // namespace tavrin
