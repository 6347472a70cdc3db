#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "duration.hpp"
#include "interner.hpp"
#include "operator_interface.hpp"
#include "operators/cached_steps.hpp"
#include "operators/input_horizon.hpp"
#include "ring_buffer.hpp"
#include "robustness.hpp"
#include "step.hpp"

namespace tavrin {

// Whether a binary operator hands a step of `signal` to a child that reads `signals`. A child
// that reads no signal (a constant) takes every step.
inline bool routes_to(const NameSet& signals, Name signal) {
  return signals.empty() || signals.contains(signal);
}

// Which signals route to a child, remembered for the last few names asked about by their
// stored copy, so that the usual step costs no hash of its name.
class RoutingMemo {
 public:
  bool routes(const NameSet& signals, Name signal) {
    if (signals.empty()) return true;
    for (std::size_t i = 0; i < used_; ++i) {
      if (same_copy(entries_[i].signal, signal)) return entries_[i].routed;
    }
    const bool routed = routes_to(signals, signal);
    entries_[next_] = {signal, routed};
    next_ = (next_ + 1) % SIZE;
    used_ = std::min(used_ + 1, SIZE);
    return routed;
  }
  // For a set that has changed.
  void forget() noexcept { used_ = next_ = 0; }

 private:
  static constexpr std::size_t SIZE = 4;
  struct Entry {
    Name signal;
    bool routed = false;
  };

  std::array<Entry, SIZE> entries_{};
  std::size_t used_ = 0;
  std::size_t next_ = 0;
};

// The names a set holds before its buckets are rehashed.
inline std::size_t capacity_of(const NameSet& set) {
  return static_cast<std::size_t>(static_cast<double>(set.bucket_count()) *
                                  static_cast<double>(set.max_load_factor()));
}

// The time through which one child's outputs are taken as known: the newest output the child
// has returned, held down to the time through which the child calls its outputs final. An
// eager child emits decided times ahead of what it knows, so its newest output alone would
// close times that it may still fill in. Both parts are read afresh on every update: when such
// a child catches up without a new output (it never emits a time twice), the watermark still
// rises with what the child knows.
class Watermark {
 public:
  // Absent until the child first returns a step.
  Watermark() = default;
  // Present from the start, for an operator that takes a silent child as known through
  // `initial`.
  explicit Watermark(Duration initial) : initial_(initial), newest_(initial), through_(initial) {}

  // Called after the child's turn in every update, whether or not the child was handed the
  // step; `outputs` is what it returned in this update, `known_through` its answer now.
  template <class Y>
  void observe(const std::vector<Step<Y>>& outputs, std::optional<Duration> known_through) {
    if (!outputs.empty()) {
      const Duration last = outputs.back().timestamp;
      newest_ = newest_ ? std::max(*newest_, last) : last;
    }
    through_ = newest_ && known_through ? std::min(*newest_, *known_through) : newest_;
  }
  std::optional<Duration> get() const noexcept { return through_; }
  void reset() noexcept { newest_ = through_ = initial_; }

 private:
  std::optional<Duration> initial_;
  std::optional<Duration> newest_;
  std::optional<Duration> through_;
};

// The child outputs that a cache still takes in: those after `time` (strict), or at or after
// it; every output while `time` is absent.
struct CacheBound {
  std::optional<Duration> time;
  bool inclusive = false;

  bool admits(Duration t) const noexcept { return !time || t > *time || (inclusive && t == *time); }
};

// One operand of a binary operator: the child, the names that route steps to it, the cache
// of its outputs and its watermark. `outputs` holds what the child returned in the current
// update; its storage serves every update.
template <class Y>
struct BinarySide {
  OperatorPtr<Y> child;
  NameSet signals;
  RoutingMemo routing;
  RingBuffer<Y> cache;
  Watermark watermark;
  InputHorizon input;
  std::vector<Step<Y>> outputs;
  // Whether the watermark was observed after the child's last update: a child's answers change
  // only in its updates, so it would answer as it did then.
  bool observed = false;
  // The child's answer to `decided_through` when last asked, and whether the child has been
  // updated since. A value the child called final stays final, so an older answer still holds
  // as far as it reaches.
  std::optional<Duration> decided;
  bool decided_current = false;

  // Until its signals are collected the side takes every step, like a child that reads none.
  BinarySide(OperatorPtr<Y> operand, Watermark initial)
      : child(std::move(operand)),
        watermark(initial),
        input(SignalLookaheads{}, child->get_max_lookahead()) {}
  BinarySide(const BinarySide& other)
      : child(other.child->clone()),
        signals(other.signals),
        routing(other.routing),
        cache(other.cache),
        watermark(other.watermark),
        input(other.input),
        observed(other.observed),
        decided(other.decided),
        decided_current(other.decided_current) {}
  BinarySide& operator=(const BinarySide&) = delete;

  // Which child outputs the cache still takes in, given the operator's `last_emitted`. The
  // delayed and eager forms never look at a time at or before it again, so they take only
  // later times. The RoSI form emits every cached time from `last_emitted` on again, and its
  // operand's value there is that of the step in force at `last_emitted`: it takes every
  // output from that step on, and every output while no step is in force there, since an
  // earlier one may become that step.
  template <bool ROSI>
  CacheBound bound_after(std::optional<Duration> last_emitted) const {
    if (!ROSI || !last_emitted) return {last_emitted, ROSI};
    const std::optional<Step<Y>> in_force = cache.zoh_at(*last_emitted);
    if (!in_force) return {};
    return {in_force->timestamp, true};
  }
  // The child's turn: `outputs` becomes what the child returns for the step, or stays empty
  // when the step is not routed to it. `track_input` keeps `input` up to date, for owners
  // that read it.
  void feed(const Step<double>& step, bool track_input = true) {
    outputs.clear();
    if (!routing.routes(signals, step.signal)) return;
    if (track_input) input.note(step.signal, step.timestamp);
    observed = decided_current = false;
    child->update(step, outputs);
  }
  // The watermark rule, after the child's turn. A child that was not handed the step has
  // returned nothing and answers as before, which leaves the watermark as it is.
  void observe() {
    if (observed) return;
    watermark.observe(outputs, child->known_through());
    observed = true;
  }
  // How far the held values can be read beyond the watermark for a look at t: through where
  // the child's values are final, within the outputs it has given. It may still add times
  // there, but with the value already in force. The child is asked only when that could reach
  // t and its last answer does not, at most once between two of its updates.
  std::optional<Duration> values_mark(Duration t) {
    const std::optional<Duration> mark = watermark.get();
    if (!mark || cache.empty() || t > cache.back().timestamp) return mark;
    if (!decided_current && (!decided || *decided < t)) {
      decided = child->decided_through();
      decided_current = true;
    }
    return final_within_outputs(cache, *mark, decided);
  }
  // Caches the outputs of this turn that `bound` admits, in the order returned; one at a
  // cached time replaces that step's value.
  void cache_outputs(CacheBound bound) {
    for (const Step<Y>& s : outputs) {
      if (bound.admits(s.timestamp)) cache.insert_step(s);
    }
  }
  // The earliest cached time whose value a later output may still narrow: not final, and at
  // a time whose later outputs `bound` still takes in.
  std::optional<Duration> earliest_open(CacheBound bound = {}) const {
    for (const Step<Y>& s : cache) {
      if (bound.admits(s.timestamp) && !RobustnessSemantics<Y>::is_final(s.value)) {
        return s.timestamp;
      }
    }
    return std::nullopt;
  }
  // Asks the child for its names and keeps them for routing; the set only grows.
  void collect_signals(NameSet& all) {
    routing.forget();
    for (Name name : child->get_signal_identifiers()) {
      signals.insert(name);
      all.insert(name);
    }
    input = InputHorizon(child->signal_lookaheads(), child->get_max_lookahead());
  }
  // The state after construction, routing names kept; the cache keeps its storage for the
  // next trace.
  void reset() {
    cache.clear();
    watermark.reset();
    observed = decided_current = false;
    decided.reset();
    input.clear();
    child->reset();
  }
  std::size_t total_size() const {
    return RobustnessSemantics<Y>::STEP_BYTES * cache.capacity() + 17 * capacity_of(signals) +
           child->total_size();
  }
};

// What `And`, `Or` and `Until` share: two operands, the routing of input steps to them, their
// watermarks, caches and pruning. Each operator drives the steps of its own update in the
// order it needs; `take_step` is the usual order.
template <class Y>
class BinaryCore {
 public:
  // `initial` is each side's watermark before its child speaks.
  BinaryCore(OperatorPtr<Y> left_operand, OperatorPtr<Y> right_operand,
             Watermark initial = Watermark())
      : left(std::move(left_operand), initial),
        right(std::move(right_operand), initial),
        left_lookahead_(left.child->get_max_lookahead()),
        right_lookahead_(right.child->get_max_lookahead()) {}

  BinarySide<Y> left;
  BinarySide<Y> right;

  Duration left_lookahead() const noexcept { return left_lookahead_; }
  Duration right_lookahead() const noexcept { return right_lookahead_; }
  // The larger of the children's temporal depths.
  Duration children_lookahead() const noexcept {
    return std::max(left_lookahead_, right_lookahead_);
  }

  // "(left)" infix "(right)".
  void write_text(std::string& out, std::string_view infix) const {
    out += '(';
    left.child->write_text(out);
    out += ')';
    out += infix;
    out += '(';
    right.child->write_text(out);
    out += ')';
  }
  // The union of both children's names; fills the routing sets, left first.
  NameSet get_signal_identifiers() {
    NameSet all;
    left.collect_signals(all);
    right.collect_signals(all);
    return all;
  }

  // Both children's lookaheads per signal, each lengthened by `shift`.
  SignalLookaheads signal_lookaheads(Duration shift) const {
    SignalLookaheads all;
    merge_lookaheads(all, left.child->signal_lookaheads(), shift);
    merge_lookaheads(all, right.child->signal_lookaheads(), shift);
    return all;
  }

  // Each side in turn, left first: routing, the watermark rule, then caching by the bound of
  // the form after `last_emitted`. Only the RoSI form asks how far the children have seen.
  template <bool ROSI>
  void take_step(const Step<double>& step, std::optional<Duration> last_emitted) {
    for (BinarySide<Y>* side : {&left, &right}) {
      side->feed(step, ROSI);
      side->observe();
      side->cache_outputs(side->template bound_after<ROSI>(last_emitted));
    }
  }
  // The earlier of the two watermarks, absent while either is.
  std::optional<Duration> earlier_watermark() const {
    const std::optional<Duration> l = left.watermark.get();
    const std::optional<Duration> r = right.watermark.get();
    if (!l || !r) return std::nullopt;
    return std::min(*l, *r);
  }
  // The earliest cached time, on either side, whose value may still narrow and whose
  // narrower value `bound` will take in. Pruning must not pass it: the child sends that value
  // later, and the other side's step in force there is needed to combine it. A value that the
  // bound would drop never narrows here, so it holds nothing back.
  std::optional<Duration> earliest_open(CacheBound bound = {}) const {
    const std::optional<Duration> l = left.earliest_open(bound);
    const std::optional<Duration> r = right.earliest_open(bound);
    if (l && r) return std::min(*l, *r);
    return l ? l : r;
  }
  // `cut` held down to earliest_open(bound).
  Duration held_at_open(Duration cut, CacheBound bound = {}) const {
    const std::optional<Duration> open = earliest_open(bound);
    return open ? std::min(cut, *open) : cut;
  }
  // `cut` held down to the earliest open value that either cache still takes in after
  // `last_emitted` in the RoSI form.
  Duration held_at_open_after(Duration cut, std::optional<Duration> last_emitted) const {
    for (const BinarySide<Y>* side : {&left, &right}) {
      const std::optional<Duration> open =
          side->earliest_open(side->template bound_after<true>(last_emitted));
      if (open) cut = std::min(cut, *open);
    }
    return cut;
  }
  // Each cache keeps the step in force at `cut` and every step within `window` of its
  // newest step; left first.
  void prune(Duration window, Duration cut) {
    guarded_prune(left.cache, window, cut);
    guarded_prune(right.cache, window, cut);
  }

  // Both sides as after construction, left first; routing sets stay.
  void reset() {
    left.reset();
    right.reset();
  }
  // Both caches and routing sets, then both children, left first.
  std::size_t total_size() const { return left.total_size() + right.total_size(); }

 private:
  Duration left_lookahead_;
  Duration right_lookahead_;
};

}  // namespace tavrin
