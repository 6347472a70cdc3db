#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "duration.hpp"
#include "interner.hpp"
#include "operator_interface.hpp"
#include "operators/evaluation_forms.hpp"
#include "operators/input_horizon.hpp"
#include "operators/rosi_narrowing.hpp"
#include "ring.hpp"
#include "ring_buffer.hpp"
#include "robustness.hpp"
#include "step.hpp"
#include "time_interval.hpp"

namespace tavrin {

// F[a, b]: the `or` of the child over [t + a, t + b].
struct EventuallyDirection {
  static constexpr bool IS_MAX = true;
  static constexpr char LETTER = 'F';

  template <class Y>
  static Y combine(Y acc, Y next) {
    return RobustnessSemantics<Y>::or_(acc, next);
  }
  template <class Y>
  static Y identity() {
    return RobustnessSemantics<Y>::eventually_identity();
  }
  template <class Y>
  static bool decides(Y v) {
    return RobustnessSemantics<Y>::decides_or(v);
  }
  // The lower bound of the value at t needs the window's start, the upper bound its end.
  static std::pair<Duration, Duration> reach(std::pair<Duration, Duration> child,
                                             TimeInterval interval) {
    return {child.first + interval.start, child.second + interval.end};
  }
};

// G[a, b]: the `and` of the child over [t + a, t + b].
struct GloballyDirection {
  static constexpr bool IS_MAX = false;
  static constexpr char LETTER = 'G';

  template <class Y>
  static Y combine(Y acc, Y next) {
    return RobustnessSemantics<Y>::and_(acc, next);
  }
  template <class Y>
  static Y identity() {
    return RobustnessSemantics<Y>::globally_identity();
  }
  template <class Y>
  static bool decides(Y v) {
    return RobustnessSemantics<Y>::decides_and(v);
  }
  static std::pair<Duration, Duration> reach(std::pair<Duration, Duration> child,
                                             TimeInterval interval) {
    return {child.first + interval.end, child.second + interval.start};
  }
};

// A fold of child values, and whether one of them had a NaN bound, which the fold passed over.
template <class Y>
struct NanAwareFold {
  Y value{};
  bool saw_nan = false;
};

// The bounded temporal operators F and G in one type: the direction says which way the window
// is folded. Each child output time t gives the evaluation times t, t - a and t - b; a time is
// emitted once its window is complete (delayed), also as soon as its known part decides it
// (eager), or on every update with an interval that narrows until it is final (RoSI).
//
// Outside the rescan region the cache is a monotone deque: no cached step absorbs its older
// neighbour, so the step in force at a window's start and the first step inside it hold the
// window's value, and a window costs two searches whatever its length.
template <class Direction, class Y, bool EAGER, bool ROSI>
  requires EvaluationForm<EAGER, ROSI>
class UnaryTemporal final : public StlOperatorTrait<Y> {
 public:
  // Fails with "overflow when adding durations" when the end plus the child's lookahead
  // does not fit a duration.
  UnaryTemporal(TimeInterval interval, OperatorPtr<Y> child);
  UnaryTemporal(const UnaryTemporal& other);
  UnaryTemporal& operator=(const UnaryTemporal&) = delete;

  std::unique_ptr<StlOperatorTrait<Y>> clone() const override {
    return std::make_unique<UnaryTemporal>(*this);
  }
  // F[0, 2.5](x > 1)
  void write_text(std::string& out) const override;
  NameSet get_signal_identifiers() override { return child_->get_signal_identifiers(); }
  SignalLookaheads signal_lookaheads() override {
    SignalLookaheads all;
    merge_lookaheads(all, child_->signal_lookaheads(), interval_.end);
    return all;
  }
  void update(const Step<double>& step, std::vector<Step<Y>>& out) override;
  Duration get_max_lookahead() const override { return max_lookahead_; }
  std::pair<Duration, Duration> reach() const override {
    return Direction::reach(child_->reach(), interval_);
  }
  void reset() override;
  std::optional<Duration> known_through() const override;
  std::optional<Duration> decided_through() const override;
  std::size_t total_size() const override;

 private:
  // The tests that hold the usual update's shortcut to the general steps run the latter alone.
  friend struct GeneralPath;
  void update(const Step<double>& step, std::vector<Step<Y>>& out, bool fast_path);

  // What one evaluation pass of an update may rely on.
  struct EvalContext {
    // The pass ends at the first pending time at or after this.
    std::optional<Duration> stop_before;
    // The child's outputs count as known through this time.
    Duration horizon;
    // RoSI: the time through which both the child's outputs and its input are known, which is
    // how far a child value held from an earlier step can be trusted (with the child's reach).
    std::optional<Duration> input_horizon;
    // A window that ends at or before this is complete; absent when none is.
    std::optional<Duration> settled_horizon;
    // The child's reach, read in this update (RoSI only).
    std::pair<Duration, Duration> reach;
  };

  // The steps of an update once the child has given its outputs. USUAL: the usual update, one
  // child step later than every cached one, which takes the same steps with what it cannot
  // need left out.
  template <bool USUAL>
  [[gnu::always_inline]] void take_child_steps(std::optional<Duration> k,
                                               std::vector<Step<Y>>& out);
  [[gnu::always_inline]] void drop_early_before(Duration known);
  [[gnu::always_inline]] std::optional<Duration> removable_through(std::optional<Duration> k) const;
  void register_child_steps(std::optional<Duration> k);
  // Registers s, later than every cached step. The steps s absorbs may leave only when s lies
  // at or before `removable_through`, through which no child output can land between them.
  [[gnu::always_inline]] void register_newest(const Step<Y>& s,
                                              std::optional<Duration> removable_through);
  [[gnu::always_inline]] void schedule_windows(Duration t, bool late);
  // Offers `admit` the times t - a and t - b that child time t gives, those at or after the
  // first child time.
  template <class Admit>
  [[gnu::always_inline]] void offer_shifts(Duration t, Admit admit);
  // Appends s, later than every cached step, after the newest steps it absorbs when they may
  // leave.
  [[gnu::always_inline]] void append_newest(const Step<Y>& s, bool may_pop);
  // Whether decisive_times_ is kept: in the boolean eager form, where a window's fold is the
  // decisive value when one of its steps holds it and the other value otherwise.
  static constexpr bool TRACKS_DECISIVE = EAGER && std::is_same_v<Y, bool>;
  void note_cached(Duration t, Y value);
  [[gnu::always_inline]] void process_eval_buffer(std::optional<Duration> stop_before,
                                                  Duration horizon,
                                                  std::pair<Duration, Duration> reach,
                                                  std::vector<Step<Y>>& out);
  // Eager form: the known-through time for a child known through `known`. It and the latest
  // deciding moment are inline in their callers: an eager parent asks for `known_through` and
  // `decided_through` on most updates of a nested formula.
  [[gnu::always_inline]] Duration known_through_at(Duration known) const;
  // Eager form: `decided_through` for the child's known-through and decided-through times.
  Duration decided_through_from(std::optional<Duration> k, std::optional<Duration> decided) const;
  [[gnu::always_inline]] std::optional<Duration> latest_deciding_moment(Duration lo, Duration hi,
                                                                        Duration values,
                                                                        bool& more) const;
  // Eager form: whether a window past the horizon, whose first cached step is at `start`, is
  // decided all the same, its value then in `value`. Out of line: the usual pass, over a child
  // known through its newest output, never asks.
  [[gnu::noinline]] bool decided_past_horizon(Duration lo, Duration hi, Duration horizon,
                                              std::size_t start, std::optional<Duration>& values,
                                              Y& value) const;
  // Eager form: emits the times from index `from` of the queue that this update's child
  // outputs decide.
  void emit_decided_beyond(std::size_t from, std::vector<Step<Y>>& out);
  // The index of the first cached step at or after a window's start, which each reading of
  // that window shares, given one at or before it.
  [[gnu::always_inline]] std::size_t first_in_window(Duration lo, std::size_t from) const;
  // Whether the window [lo, hi] holds a value, which is then in `value`, given the index of its
  // first cached step. Evaluated for nearly every sample, and small: inline in the passes.
  [[gnu::always_inline]] bool window_value(Duration lo, Duration hi, Duration horizon,
                                           std::size_t idx, Y& value) const;
  void rosi_pass(const EvalContext& context, std::vector<Step<Y>>& out);
  void advance_settled_prefix();
  EvalContext context(std::optional<Duration> stop_before, Duration horizon,
                      std::pair<Duration, Duration> reach) const;
  Duration horizon(std::optional<Duration> k) const;
  std::optional<Duration> frozen_through(Duration newest) const;
  // Drops the cached steps that no window still to come reads; `newest` is the time of the
  // newest cached step, of which there is one at least.
  [[gnu::always_inline]] void prune(Duration newest, std::optional<Duration> k);

  TimeInterval interval_;
  OperatorPtr<Y> child_;
  Duration child_lookahead_;
  Duration max_lookahead_;
  // The window's length, 0 for a window that ends before it starts.
  Duration width_;
  RingBuffer<Y> cache_;
  Ring<Duration> eval_buffer_;
  std::optional<Duration> first_time_;
  // The newest time emitted as final. The eager form also counts times decided early.
  std::optional<Duration> last_emitted_;
  // Windows that start at or before this are folded step by step.
  std::optional<Duration> rescan_until_;
  // Eager form: the newest time emitted with its window complete, and the later times
  // emitted early, which must not be scheduled again.
  std::optional<Duration> settled_emitted_;
  Ring<Duration> early_emitted_;
  // Boolean eager form: the times of the cached steps whose value decides the window alone,
  // ascending. A window folded over the rescan region is decided by whether one lies in it,
  // so it costs a search, not a walk over its steps.
  Ring<Duration> decisive_times_;
  // RoSI form: every cached child value at or before this time is settled.
  std::optional<Duration> settled_through_;
  // RoSI form: how far the child has been handed its input. One entry per signal, fixed at
  // construction, so it is left out of `total_size` like the fields.
  InputHorizon input_;
  // RoSI form: what each pending time was last emitted with.
  EmittedIntervals<Y> emitted_;
  Name output_ = output_name();
  // Scratch of an update: the child's outputs, and the folds of a RoSI pass.
  std::vector<Step<Y>> child_out_;
  std::vector<NanAwareFold<Y>> fold_run_;
  // Eager form: counts the updates that changed what `decided_through` reads of this operator,
  // so that a parent that asks after each sample, of which most leave this operator alone, is
  // answered from the last answer, kept with what it was read from. A copy starts without one.
  std::uint64_t changes_ = 0;
  struct DecidedMemo {
    std::uint64_t changes = UINT64_MAX;
    std::optional<Duration> child_known;
    std::optional<Duration> child_decided;
    Duration through;
  };
  mutable DecidedMemo decided_memo_;
};

template <class Y, bool EAGER, bool ROSI>
using Eventually = UnaryTemporal<EventuallyDirection, Y, EAGER, ROSI>;
template <class Y, bool EAGER, bool ROSI>
using Globally = UnaryTemporal<GloballyDirection, Y, EAGER, ROSI>;

#define TAVRIN_UNARY_TEMPORAL_INSTANCE(KEYWORD, Y, EAGER, ROSI)              \
  KEYWORD template class UnaryTemporal<EventuallyDirection, Y, EAGER, ROSI>; \
  KEYWORD template class UnaryTemporal<GloballyDirection, Y, EAGER, ROSI>;
TAVRIN_EVERY_FORM(TAVRIN_UNARY_TEMPORAL_INSTANCE, extern)

}  // namespace tavrin
