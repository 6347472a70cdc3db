#pragma once

// The members of every instance, compiled once per evaluation form by that form's own file.
#include <algorithm>
#include <cassert>

#include "operators/ascending_times.hpp"
#include "operators/binary_operators.hpp"
#include "operators/cached_steps.hpp"

namespace tavrin {

namespace {

// Walks the union of both caches' timestamps in ascending order, each time once. Each side
// keeps as its current step the last one at or before the time reached.
template <class Y>
class MergeWalk {
 public:
  // From the first time after `after`, or from the first step while it is absent; `start`
  // holds each side's index of that time as an earlier walk left it, when it is still that.
  static MergeWalk after(const RingBuffer<Y>& left, const RingBuffer<Y>& right,
                         std::optional<Duration> after, WalkStart start = {}) {
    if (!after) return {left, right, 0, 0};
    return {left, right, first_after(left, *after, start.left),
            first_after(right, *after, start.right)};
  }
  // From the first time at or after `from`.
  static MergeWalk from(const RingBuffer<Y>& left, const RingBuffer<Y>& right, Duration from) {
    return {left, right, left.lower_bound(from), right.lower_bound(from)};
  }

  // The next time into t, false when both sides are through.
  [[gnu::always_inline]] bool next(Duration& t) {
    const bool left_pending = left_next_ < left_->size();
    const bool right_pending = right_next_ < right_->size();
    if (left_pending && right_pending) {
      const Duration l = (*left_)[left_next_].timestamp;
      const Duration r = (*right_)[right_next_].timestamp;
      t = std::min(l, r);
      left_next_ += l == t;
      right_next_ += r == t;
      return true;
    }
    if (left_pending) {
      t = (*left_)[left_next_++].timestamp;
      return true;
    }
    if (right_pending) {
      t = (*right_)[right_next_++].timestamp;
      return true;
    }
    return false;
  }
  // Where the walk goes on: after next() has given t, each side's index of its first step
  // after t.
  WalkStart position() const { return {left_next_, right_next_}; }
  // Each side's current step, none before its first.
  const Step<Y>* left_current() const { return current(*left_, left_next_); }
  const Step<Y>* right_current() const { return current(*right_, right_next_); }

 private:
  static const Step<Y>* current(const RingBuffer<Y>& cache, std::size_t next) {
    return next == 0 ? nullptr : &cache[next - 1];
  }

  MergeWalk(const RingBuffer<Y>& left, const RingBuffer<Y>& right, std::size_t left_next,
            std::size_t right_next)
      : left_(&left), right_(&right), left_next_(left_next), right_next_(right_next) {}

  const RingBuffer<Y>* left_;
  const RingBuffer<Y>* right_;
  std::size_t left_next_;
  std::size_t right_next_;
};

// The value of a side's current step, if that step holds at t.
template <class Y>
std::optional<Y> held_at(const Step<Y>* current, Duration t) {
  if (current && t < current->valid_until) return current->value;
  return std::nullopt;
}

// A side's value at t in an eager merge: the value in force there through its watermark, and
// beyond it only a value the operand gave for t itself. An eager operand's output is final at
// its own time, but until the operand is known there it may still give a time between its
// step in force and t.
template <class Y>
[[gnu::always_inline]] inline std::optional<Y> known_at(const Step<Y>* current,
                                                        std::optional<Duration> watermark,
                                                        Duration t) {
  if (current && current->timestamp == t) return current->value;
  if (!watermark || t > *watermark) return std::nullopt;
  return held_at(current, t);
}

// Whether a side's values are final at t: its value there is known, or that it has none.
template <class Y>
bool readable(BinarySide<Y>& side, Duration t) {
  const std::optional<Duration> mark = side.values_mark(t);
  return mark && t <= *mark;
}

// Whether a side is known to have no value at t: its watermark covers t and no step holds
// there, so no output of the connective will ever come for t.
template <class Y>
bool known_without_value(const Step<Y>* current, std::optional<Duration> watermark, Duration t) {
  return watermark && t <= *watermark && !held_at(current, t);
}

// A side's step in force at t. The times looked up are those just added, so it is mostly
// one of the newest two steps.
template <class Y>
const Step<Y>* current_at(const RingBuffer<Y>& cache, Duration t) {
  const std::size_t size = cache.size();
  if (size != 0 && cache[size - 1].timestamp <= t) return &cache[size - 1];
  if (size > 1 && cache[size - 2].timestamp <= t) return &cache[size - 2];
  const std::size_t after = cache.upper_bound(t);
  return after == 0 ? nullptr : &cache[after - 1];
}

// Whether a RoSI operand's input is complete through t. Its newest output is no such bound,
// since a RoSI operand emits provisional times ahead of what it has seen of all its signals;
// only an operand that reads no signal, which may be handed a step of any signal at any time,
// is judged by it.
template <class Y>
bool rosi_complete_at(const BinarySide<Y>& side, Duration lookahead, Duration t) {
  if (!side.signals.empty()) return side.input.complete_at(t);
  const std::optional<Duration> newest = side.watermark.get();
  return newest && t + lookahead <= *newest;
}

// The newest time through which a RoSI operand's input is complete, by the same rule.
template <class Y>
std::optional<Duration> rosi_complete(const BinarySide<Y>& side, Duration lookahead) {
  if (!side.signals.empty()) return side.input.complete_through();
  const std::optional<Duration> newest = side.watermark.get();
  return newest ? checked_sub(*newest, lookahead) : std::nullopt;
}

// A side's value at t in a RoSI merge. A value that the operand gave for t itself and that
// shows it is final is its value there. Anything else counts only once the operand's input
// is complete through t: before that it may still narrow the value, or give a new time
// between its step in force and t (input of a signal at s can bring times as early as s
// minus that signal's lookahead). Until then the value is `undetermined`.
template <class Y>
std::optional<Y> rosi_at(const BinarySide<Y>& side, Duration lookahead, const Step<Y>* current,
                         Duration t) {
  if (current && current->timestamp == t && RobustnessSemantics<Y>::shows_final(current->value)) {
    return current->value;
  }
  if (!rosi_complete_at(side, lookahead, t)) return RobustnessSemantics<Y>::undetermined();
  return held_at(current, t);
}

template <class Y>
void append_output(std::vector<Step<Y>>& out, Name output, Y value, Duration t) {
  out.emplace_back(output, value, t);
}

}  // namespace

template <class Y>
void settle_eager_watermark(std::vector<Step<Y>>& out, std::size_t first,
                            std::optional<Duration> low, std::optional<Duration>& last_emitted,
                            Ring<Duration>& eager_pending) {
  if (low) {
    for (std::size_t i = out.size(); i > first; --i) {
      if (out[i - 1].timestamp <= *low) {
        last_emitted = out[i - 1].timestamp;
        break;
      }
    }
  }
  // The outputs ascend, as the recorded times do: one pass, each search starting where the
  // one before ended, mostly at either end of the record.
  std::size_t kept = first;
  std::size_t at = 0;
  for (std::size_t i = first; i < out.size(); ++i) {
    const Duration t = out[i].timestamp;
    assert(i == first || out[i - 1].timestamp < t);
    if (at == eager_pending.size() || t > eager_pending.back()) {
      at = eager_pending.size();
    } else {
      at = gallop(eager_pending, [t](Duration d) { return d < t; }, at);
      if (eager_pending[at] == t) continue;
    }
    if (!low || t > *low) eager_pending.insert_at(at++, t);
    out[kept++] = out[i];
  }
  out.erase(out.begin() + static_cast<std::ptrdiff_t>(kept), out.end());
  while (last_emitted && !eager_pending.empty() && eager_pending.front() <= *last_emitted) {
    eager_pending.pop_front();
  }
}

template <class Y, bool EAGER, bool ROSI, class Connective>
  requires EvaluationForm<EAGER, ROSI>
void BinaryOperator<Y, EAGER, ROSI, Connective>::update(const Step<double>& step,
                                                        std::vector<Step<Y>>& out) {
  core_.template take_step<ROSI>(step, last_emitted_);
  const std::size_t first = out.size();
  if constexpr (EAGER) {
    merge_eager(out);
  } else if constexpr (ROSI) {
    merge_rosi(out);
  } else {
    merge_delayed(out);
  }
  if constexpr (EAGER) {
    prune();
    settle_eager_watermark(out, first, core_.earlier_watermark(), last_emitted_, eager_pending_);
  } else {
    // Pruning reads no `last_emitted` but in the RoSI form, where the one it needs is that of
    // the next update's caching.
    if (out.size() > first) last_emitted_ = ROSI ? out[first].timestamp : out.back().timestamp;
    prune();
  }
}

template <class Y, bool EAGER, bool ROSI, class Connective>
  requires EvaluationForm<EAGER, ROSI>
void BinaryOperator<Y, EAGER, ROSI, Connective>::merge_delayed(std::vector<Step<Y>>& out) {
  const std::optional<Duration> bound = core_.earlier_watermark();
  if (!bound) return;
  MergeWalk<Y> walk =
      MergeWalk<Y>::after(core_.left.cache, core_.right.cache, last_emitted_, walk_start_);
  Duration t;
  while (walk.next(t)) {
    if (t > *bound) break;
    const std::optional<Y> left = held_at(walk.left_current(), t);
    const std::optional<Y> right = held_at(walk.right_current(), t);
    if (left && right) {
      append_output(out, output_, Connective::combine(*left, *right), t);
      walk_start_ = walk.position();
    }
  }
}

// Up to the earlier watermark a time needs both operands, as in the delayed form. Beyond it an
// operand is known where its watermark reaches and at its own output times: a time is emitted
// where both are known, or where the one known decides it alone, and a time at which one
// operand is known to have no value is passed over. Once an output is out, a time that none of
// these gives is left for later and the walk goes on: each later time is decided by what is
// known there, not by the time left. While an operand has never spoken, or before the first
// output, the walk ends there instead, so that the first output is the earliest time the
// connective ever gives.
// Every time of the walked stretch has then been emitted, passed over or left: a later update
// goes on beyond it and looks only at the times that the operands add inside it and at the
// times left there.
template <class Y, bool EAGER, bool ROSI, class Connective>
  requires EvaluationForm<EAGER, ROSI>
void BinaryOperator<Y, EAGER, ROSI, Connective>::merge_eager(std::vector<Step<Y>>& out) {
  if (!core_.left.watermark.get() && !core_.right.watermark.get()) return;
  const std::optional<Duration> low = core_.earlier_watermark();
  if (low) {
    if (eager_walked_ && *eager_walked_ <= *low) eager_walked_.reset();
    while (!eager_left_.empty() && eager_left_.front().time <= *low) eager_left_.pop_front();
  }
  const bool started = last_emitted_ || !eager_pending_.empty();
  const std::size_t first = out.size();
  MergeWalk<Y> walk =
      MergeWalk<Y>::after(core_.left.cache, core_.right.cache, last_emitted_, walk_start_);
  Duration t;
  while (walk.next(t)) {
    const bool beyond_low = !low || t > *low;
    if (beyond_low && eager_walked_ && t <= *eager_walked_) {
      decide_in_walked(low, out);
      walk = MergeWalk<Y>::after(core_.left.cache, core_.right.cache, eager_walked_,
                                 eager_walked_start_);
      continue;
    }
    if (!beyond_low) {
      const std::optional<Y> left = known_at(walk.left_current(), core_.left.watermark.get(), t);
      const std::optional<Y> right = known_at(walk.right_current(), core_.right.watermark.get(), t);
      if (left && right) {
        append_output(out, output_, Connective::combine(*left, *right), t);
        // An output at or before the earlier watermark may become `last_emitted`.
        walk_start_ = walk.position();
      }
      continue;
    }
    const Reading reading = read_at(walk.left_current(), walk.right_current(), t);
    if (reading.value) {
      append_output(out, output_, *reading.value, t);
    } else if (!reading.without_value) {
      if (!low || (!started && out.size() == first)) break;
      eager_left_.push_back({t, reading.waits_left, reading.waits_right});
    }
    eager_walked_ = t;
    eager_walked_start_ = walk.position();
  }
}

// What is known of the connective at a time beyond the earlier watermark, from each side's
// step in force there. A side is read beyond its watermark only where that could decide the
// time: a decisive value of the other side decides it alone.
template <class Y, bool EAGER, bool ROSI, class Connective>
  requires EvaluationForm<EAGER, ROSI>
typename BinaryOperator<Y, EAGER, ROSI, Connective>::Reading
BinaryOperator<Y, EAGER, ROSI, Connective>::read_at(const Step<Y>* left_current,
                                                    const Step<Y>* right_current, Duration t) {
  const std::optional<Duration> left_mark = core_.left.watermark.get();
  const std::optional<Duration> right_mark = core_.right.watermark.get();
  std::optional<Y> left = known_at(left_current, left_mark, t);
  std::optional<Y> right = known_at(right_current, right_mark, t);
  if (!left && !(right && Connective::decides(*right))) {
    left = known_at(left_current, core_.left.values_mark(t), t);
  }
  if (!right && !(left && Connective::decides(*left))) {
    right = known_at(right_current, core_.right.values_mark(t), t);
  }
  if (left && right) return {Connective::combine(*left, *right), false, false, false};
  if (known_without_value(left_current, left_mark, t) ||
      known_without_value(right_current, right_mark, t)) {
    return {std::nullopt, true, false, false};
  }
  if (left && Connective::decides(*left)) return {left, false, false, false};
  if (right && Connective::decides(*right)) return {right, false, false, false};
  return {std::nullopt, false, !left, !right};
}

// The times inside the walked stretch beyond the earlier watermark that may be decided now:
// those that either operand added in this update, and the times left there, from the
// earliest on while they are decided. A time added there changes no other time of the
// stretch: each of those read the operand that added it either at its own output or where
// its values are final, and it adds nothing there. One that is not decided is left too.
template <class Y, bool EAGER, bool ROSI, class Connective>
  requires EvaluationForm<EAGER, ROSI>
void BinaryOperator<Y, EAGER, ROSI, Connective>::decide_in_walked(std::optional<Duration> low,
                                                                  std::vector<Step<Y>>& out) {
  std::optional<Duration> after = low;
  if (last_emitted_ && (!after || *last_emitted_ > *after)) after = last_emitted_;
  const std::vector<Step<Y>>& left = core_.left.outputs;
  const std::vector<Step<Y>>& right = core_.right.outputs;
  const auto inside = [&](const Step<Y>& s) {
    return (!after || s.timestamp > *after) && s.timestamp <= *eager_walked_;
  };
  // Both lists ascend, as every operand's outputs of one update do, and so do the times left:
  // one merge of the three, the last taken while its earliest time is decided.
  std::size_t l = 0;
  std::size_t r = 0;
  bool take_left = true;
  while (true) {
    while (l < left.size() && !inside(left[l])) ++l;
    while (r < right.size() && !inside(right[r])) ++r;
    std::optional<Duration> next;
    if (l < left.size()) next = left[l].timestamp;
    if (r < right.size() && (!next || right[r].timestamp < *next)) next = right[r].timestamp;
    const bool from_left_times =
        take_left && !eager_left_.empty() && (!next || eager_left_.front().time <= *next);
    if (from_left_times) next = eager_left_.front().time;
    if (!next) return;
    const Duration t = *next;
    // An output added at t is the side's step there, as cached.
    const Step<Y>* added_left = l < left.size() && left[l].timestamp == t ? &left[l++] : nullptr;
    const Step<Y>* added_right =
        r < right.size() && right[r].timestamp == t ? &right[r++] : nullptr;
    if (from_left_times && !added_left && !added_right) {
      // A time left reads as it did then until an operand it waits for is final there.
      const LeftTime& waiting = eager_left_.front();
      if (!(waiting.waits_left && readable(core_.left, t)) &&
          !(waiting.waits_right && readable(core_.right, t))) {
        take_left = false;
        continue;
      }
    }
    const Reading reading =
        read_at(added_left ? added_left : current_at(core_.left.cache, t),
                added_right ? added_right : current_at(core_.right.cache, t), t);
    if (reading.value) append_output(out, output_, *reading.value, t);
    if (reading.value || reading.without_value) {
      if (from_left_times) {
        eager_left_.pop_front();
      } else {
        forget_left(t);
      }
    } else {
      // The earliest time left is now at or before t and waits.
      leave(t, reading);
      take_left = false;
    }
  }
}

// Records t among the times left, or what it now waits for where it is one.
template <class Y, bool EAGER, bool ROSI, class Connective>
  requires EvaluationForm<EAGER, ROSI>
void BinaryOperator<Y, EAGER, ROSI, Connective>::leave(Duration t, const Reading& reading) {
  const LeftTime entry{t, reading.waits_left, reading.waits_right};
  const std::size_t at = left_index(t);
  if (at < eager_left_.size() && eager_left_[at].time == t) {
    eager_left_[at] = entry;
  } else {
    eager_left_.insert_at(at, entry);
  }
}

// Takes t from the times left, where it is one.
template <class Y, bool EAGER, bool ROSI, class Connective>
  requires EvaluationForm<EAGER, ROSI>
void BinaryOperator<Y, EAGER, ROSI, Connective>::forget_left(Duration t) {
  const std::size_t at = left_index(t);
  if (at < eager_left_.size() && eager_left_[at].time == t) eager_left_.erase_at(at);
}

// The index of the first time left at or after t.
template <class Y, bool EAGER, bool ROSI, class Connective>
  requires EvaluationForm<EAGER, ROSI>
std::size_t BinaryOperator<Y, EAGER, ROSI, Connective>::left_index(Duration t) const {
  return gallop(eager_left_, [t](const LeftTime& e) { return e.time < t; });
}

template <class Y, bool EAGER, bool ROSI, class Connective>
  requires EvaluationForm<EAGER, ROSI>
void BinaryOperator<Y, EAGER, ROSI, Connective>::merge_rosi(std::vector<Step<Y>>& out) const {
  const std::optional<Duration> bound = core_.earlier_watermark();
  if (!bound) return;
  MergeWalk<Y> walk = MergeWalk<Y>::from(core_.left.cache, core_.right.cache, settled_before_);
  Duration t;
  while (walk.next(t)) {
    if (t > *bound) break;
    const std::optional<Y> left =
        rosi_at(core_.left, core_.left_lookahead(), walk.left_current(), t);
    const std::optional<Y> right =
        rosi_at(core_.right, core_.right_lookahead(), walk.right_current(), t);
    if (left && right) append_output(out, output_, Connective::combine(*left, *right), t);
  }
}

// Each cache keeps the step in force at the cut and every step within the lookahead of its
// newest. In the RoSI form every time before the cut has just been emitted with its final
// value and is not looked at again: the cut stays where both operands are known (their
// input is complete through it), and at the earliest cached value that
// may still narrow, whose narrower value comes later and is combined with the other
// operand's step in force there. Values that the caches no longer take in do not count: they
// never narrow here.
template <class Y, bool EAGER, bool ROSI, class Connective>
  requires EvaluationForm<EAGER, ROSI>
void BinaryOperator<Y, EAGER, ROSI, Connective>::prune() {
  const Duration lookahead = core_.children_lookahead();
  Duration cut = saturating_sub(core_.earlier_watermark().value_or(Duration{}), lookahead);
  if constexpr (ROSI) {
    for (const auto& [side, side_lookahead] : {std::pair{&core_.left, core_.left_lookahead()},
                                               std::pair{&core_.right, core_.right_lookahead()}}) {
      cut = std::min(cut, rosi_complete(*side, side_lookahead).value_or(Duration{}));
    }
    cut = core_.held_at_open_after(cut, last_emitted_);
    settled_before_ = std::max(settled_before_, cut);
  }
  const std::size_t left_size = core_.left.cache.size();
  const std::size_t right_size = core_.right.cache.size();
  core_.prune(lookahead, cut);
  const std::size_t left_pruned = left_size - core_.left.cache.size();
  const std::size_t right_pruned = right_size - core_.right.cache.size();
  walk_start_.drop_front(left_pruned, right_pruned);
  if constexpr (EAGER) eager_walked_start_.drop_front(left_pruned, right_pruned);
}

template <class Y, bool EAGER, bool ROSI, class Connective>
  requires EvaluationForm<EAGER, ROSI>
std::pair<Duration, Duration> BinaryOperator<Y, EAGER, ROSI, Connective>::reach() const {
  const auto [left_first, left_second] = core_.left.child->reach();
  const auto [right_first, right_second] = core_.right.child->reach();
  return {std::max(left_first, right_first), std::max(left_second, right_second)};
}

template <class Y, bool EAGER, bool ROSI, class Connective>
  requires EvaluationForm<EAGER, ROSI>
void BinaryOperator<Y, EAGER, ROSI, Connective>::reset() {
  eager_pending_.clear();
  walk_start_ = {};
  eager_walked_.reset();
  eager_walked_start_ = {};
  eager_left_.clear();
  last_emitted_.reset();
  settled_before_ = Duration{};
  core_.reset();
}

// The eager form's outputs are final through the earlier watermark; beyond it a time may
// still be filled in once the slower operand catches up.
template <class Y, bool EAGER, bool ROSI, class Connective>
  requires EvaluationForm<EAGER, ROSI>
std::optional<Duration> BinaryOperator<Y, EAGER, ROSI, Connective>::known_through() const {
  if constexpr (EAGER) {
    return core_.earlier_watermark().value_or(Duration{});
  } else {
    return std::nullopt;
  }
}

// Beyond the earlier watermark the values are final where both operands' values are: a time
// that an operand adds there repeats its value in force, and so the connective's. That holds
// over the walked stretch, where every time is out or has no value, up to the first time left,
// whose value is still to come.
template <class Y, bool EAGER, bool ROSI, class Connective>
  requires EvaluationForm<EAGER, ROSI>
std::optional<Duration> BinaryOperator<Y, EAGER, ROSI, Connective>::decided_through() const {
  if constexpr (EAGER) {
    const Duration known = core_.earlier_watermark().value_or(Duration{});
    if (!eager_walked_ || *eager_walked_ <= known) return known;
    Duration through = *eager_walked_;
    if (!eager_left_.empty()) {
      through =
          std::min(through, saturating_sub(eager_left_.front().time, Duration::from_nanos(1)));
    }
    for (const BinarySide<Y>* side : {&core_.left, &core_.right}) {
      const std::optional<Duration> decided = side->child->decided_through();
      if (!decided || side->cache.empty()) return known;
      through = std::min({through, *decided, side->cache.back().timestamp});
    }
    return std::max(known, through);
  } else {
    return std::nullopt;
  }
}

}  // namespace tavrin
