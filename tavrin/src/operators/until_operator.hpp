#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "duration.hpp"
#include "interner.hpp"
#include "operator_interface.hpp"
#include "operators/binary_core.hpp"
#include "operators/evaluation_forms.hpp"
#include "operators/rosi_narrowing.hpp"
#include "operators/sliding_range_fold.hpp"
#include "operators/until_fold.hpp"
#include "ring.hpp"
#include "robustness.hpp"
#include "step.hpp"
#include "time_interval.hpp"

namespace tavrin {

// left U[start, end] right: at tau, the `or` over t' in [tau + start, tau + end] of the `and`
// of right(t') and the `and` of left over [tau, t'], both signals held between their steps.
//
// Delayed form: a time is emitted once both operands are known through its window's end.
// Eager form: a time is emitted as soon as later input cannot change it. RoSI form: every
// pending time whose window has begun is emitted on each update as an interval that contains
// its robustness, until its window is settled.
template <class Y, bool EAGER, bool ROSI>
  requires EvaluationForm<EAGER, ROSI>
class Until final : public StlOperatorTrait<Y> {
 public:
  Until(TimeInterval interval, OperatorPtr<Y> left, OperatorPtr<Y> right);

  Until(const Until&) = default;
  Until& operator=(const Until&) = delete;

  std::unique_ptr<StlOperatorTrait<Y>> clone() const override;
  void write_text(std::string& out) const override;
  NameSet get_signal_identifiers() override;
  SignalLookaheads signal_lookaheads() override { return core_.signal_lookaheads(interval_.end); }
  void update(const Step<double>& step, std::vector<Step<Y>>& out) override;
  Duration get_max_lookahead() const override { return max_lookahead_; }
  std::pair<Duration, Duration> reach() const override;
  void reset() override;
  std::optional<Duration> known_through() const override;
  std::optional<Duration> decided_through() const override;
  std::size_t total_size() const override;

 private:
  // The tests that hold the usual update's shortcut to the general steps run the latter alone.
  friend struct GeneralPath;
  // The test that holds the eager form to the scan of every window it replaced.
  friend struct ScanReference;
  void update(const Step<double>& step, std::vector<Step<Y>>& out, bool fast_path);

  // What the scan of one pending time found.
  struct Scan {
    bool has_breakpoint = false;
    Y value{};
    // RoSI form: the left operand's `and` from tau up to where the right one is still open.
    Y left_before_open{};
  };
  // Per update, in the RoSI form: how far each operand's values count as final.
  struct Known {
    std::optional<Duration> left;
    std::optional<Duration> right;
    std::pair<Duration, Duration> left_reach;
    std::pair<Duration, Duration> right_reach;
    // The earlier of each watermark and how far that child has been handed its input.
    std::optional<Duration> left_reached;
    std::optional<Duration> right_reached;
    bool left_known(Duration u) const { return left && u <= *left; }
    // Both operands known at u: nothing later can change a candidate there.
    bool settled(Duration u) const { return left_known(u) && right && u <= *right; }
  };
  // RoSI form: a pending time's scan through the breakpoints whose spans are settled.
  struct Carried {
    // The last of those breakpoints.
    Duration through;
    // The left operand's `and` from tau through it, and the `or` of the candidates so far.
    Y phi;
    Y best;
    // No later candidate can change `best`.
    bool stopped = false;
  };
  // RoSI form: a breakpoint after the settled part of the open windows, with what it gives the
  // candidates of every window that takes it up after a settled breakpoint before it.
  struct TailBreakpoint {
    Duration time;
    // The left step at `time`, when there is one.
    Y left;
    // The right operand's value there, and at the last moment of the span up to the next
    // breakpoint, as far as each is known.
    Y right;
    Y right_at_end;
    bool has_left;
    // Whether the left operand is final there, and at the span's last moment.
    bool left_known;
    bool left_known_at_end;
    // The span's last moment is a candidate of its own: it lies after `time` and is open.
    bool has_end;
    // The span is settled.
    bool settles;
    bool any_left_on;
    bool any_left_to_open;
    // By value, the `or` of its candidates, at `time` and at the span's end, under a left `and`
    // that nothing bounds.
    Y candidates;
    // From here to the end of its stretch (the settled one, or the open rest after it): the
    // `and` of the left steps, where there is one, and, by value alone, the `or` of the
    // candidates under a left `and` that nothing bounds.
    Y left_on;
    Y reach;
    // In the open rest: the `and` of the left steps from here through the right watermark.
    Y left_to_open;
    // The first step of the right operand's cache after `time`.
    std::size_t right_after;
  };
  // RoSI form: a stretch of the tail's open rest as one piece of a window's fold: the `and` of
  // its left steps, by their bits and by value alone, and by value the `or` of its candidates
  // under them.
  struct TailPiece {
    bool any_left;
    Y left;
    Y left_value;
    Y reach;
  };
  // Where a window's walks through the caches begin: the first left step after tau, and the
  // first step of each cache after the window's start.
  struct Starts {
    std::size_t left_after_tau;
    std::size_t left_after_lo;
    std::size_t right_after_lo;
  };

  void cache_outputs(BinarySide<Y>& side, std::optional<Duration>& max_seen);
  // The usual update of the delayed and eager forms: `side` gave one step, later than every
  // step of its cache and not before any of the other; `newest` when also after those.
  [[gnu::flatten]] void advance(BinarySide<Y>& side, bool newest, Duration now,
                                std::vector<Step<Y>>& out);
  [[gnu::always_inline]] void schedule_in_order(Duration c);
  void schedule();
  bool admits(Duration c, bool late, Duration w) const;
  // The value at tau over its window's breakpoints from lo through hi, all of them known: the
  // delayed form's value where hi is the window's end.
  Y settled_value(Duration tau, Duration lo, Duration hi, Y left_at_tau, const Starts& starts);
  Scan rosi_scan(Duration tau, Duration lo, Duration upper, Y left_at_tau, const Known& known,
                 const Starts& starts, std::optional<Carried>& carried) const;
  // RoSI form: the right operand's value at u, from the step `held` in force there, as far as
  // it is known; and the step in force at a breakpoint where it is still in force and known
  // at e, later in the span.
  [[gnu::always_inline]] Y right_at(Duration u, const Step<Y>* held, const Known& known) const;
  [[gnu::always_inline]] const Step<Y>* still_held(const Step<Y>* step, Duration e) const;
  // Whether `carried` still holds for tau: what it passed is settled now.
  static bool carried_holds(const Carried& carried, Duration tau, const Known& known);
  // RoSI form: fills `tail_` with the breakpoints after `after` through `upper`.
  void take_tail(Duration after, Duration upper, const Known& known);
  // `rosi_scan` of a time that `carried` takes up after a breakpoint before `tail_[first]`,
  // whose window reaches past the tail and whose right operand is open after `open_start`.
  [[gnu::always_inline]] Scan tail_scan(std::size_t first, Duration open_start,
                                        std::optional<Carried>& carried) const;
  // The same from the folds of `take_tail`, into `s`, where their values alone give the bits;
  // returns whether they did. The window's breakpoints end before `tail_[end]`, and its span
  // at `upper`, which lies before the horizon where the window ends within the tail.
  [[gnu::always_inline]] bool tail_fold(std::size_t first, std::size_t end, Duration upper,
                                        bool ends_within, const Known& known,
                                        std::optional<Carried>& carried, Scan& s);
  // The fold of the open rest's breakpoints from `tail_[first]` up to `tail_[end]`, the last
  // one's span cut at `upper`; `first < end`.
  TailPiece window_piece(std::size_t first, std::size_t end, Duration upper, const Known& known);
  // `rosi_scan` of a time without a carried fold whose window begins at tau, before
  // `tail_[first]`, and takes its breakpoints before `tail_[end]` and its last span to `upper`:
  // into `s`, where nothing is settled from tau on and the folds' values alone give the bits;
  // returns whether both held. `right_after` is the first right step after tau.
  bool open_fold(Duration tau, std::size_t first, std::size_t end, Duration upper, bool ends_within,
                 Y phi, std::size_t right_after, const Known& known, Scan& s);
  [[gnu::always_inline]] static TailPiece tail_piece(const TailBreakpoint& b, const Y& own);
  [[gnu::always_inline]] static TailPiece join(const TailPiece& a, const TailPiece& b);
  // The visit of the delayed and eager forms; returns the prune point.
  Duration visit(Duration now, std::vector<Step<Y>>& out);
  // Eager form: the value at tau once later input cannot change it, else absent, which ends
  // the visit. `upper` is as far as the window reaches into what the operands have given.
  std::optional<Y> early_value(Duration tau, Duration lo, Duration hi, bool complete, Y left_at_tau,
                               const Starts& starts, Duration upper, Duration lwm, Duration rwm);
  // After a visit that found `first_pending` at the front and emitted through `emitted`.
  Duration finish_visit(std::optional<Duration> first_pending, std::optional<Duration> emitted);
  // Eager form: what the visit notes for each time it emits.
  void note_emitted(Duration tau, bool complete);
  // `resume` takes up each pending time's scan where the last update left its settled part;
  // the general steps scan every time from its start, and keep the same state.
  Duration walk_rosi(Duration now, bool resume, std::vector<Step<Y>>& out);
  [[gnu::always_inline]] Duration prune_base(std::optional<Duration> first_pending) const;
  void prune(Duration p);
  std::optional<Duration> settled_through(const BinarySide<Y>& side,
                                          std::optional<Duration> max_seen) const;
  [[gnu::always_inline]] Duration left_watermark() const { return *core_.left.watermark.get(); }
  [[gnu::always_inline]] Duration right_watermark() const { return *core_.right.watermark.get(); }
  // What a child states as final, or, when it states nothing, as far as it has answered.
  [[gnu::always_inline]] Duration final_through(const BinarySide<Y>& side) const;
  // Eager form: how far an operand's values are final, which may lie beyond its watermark.
  [[gnu::always_inline]] Duration values_through(const BinarySide<Y>& side) const;
  Duration horizon(Duration now) const;
  [[gnu::always_inline]] Duration lower_watermark() const;

  // Both watermarks start at 0: a child that has not answered yet holds everything back.
  BinaryCore<Y> core_;
  // RoSI form: the newest timestamp of a settled output of each child; absent until one is seen.
  std::optional<Duration> left_max_seen_;
  std::optional<Duration> right_max_seen_;
  // RoSI form: what each pending time was last emitted with, and how far its scan is settled.
  EmittedIntervals<Y> emitted_;
  PendingRecord<Carried> carried_;
  // RoSI form, within one update: the breakpoints that every resumed scan takes in turn.
  std::vector<TailBreakpoint> tail_;
  // How many of them, from the first, have settled spans.
  std::size_t tail_settled_ = 0;
  // The folds of the open rest for the windows that begin and end within it.
  SlidingRangeFold<TailPiece> open_rest_;
  // Pending evaluation times, ascending, each once.
  Ring<Duration> eval_buffer_;
  Duration max_lookahead_;
  TimeInterval interval_;
  std::optional<Duration> first_time_;
  std::optional<Duration> last_emitted_;
  // Eager form: the newest time emitted with its whole window known, and the times emitted
  // before theirs was, which later outputs must not schedule again.
  std::optional<Duration> settled_emitted_;
  Ring<Duration> early_emitted_;
  // This update's new child output timestamps, and those of them that came late.
  std::vector<Duration> new_times_;
  std::vector<Duration> late_times_;
  // The fold over each window's known part, and over the stretch from tau to lo.
  SlidingUntil<Y, FoldUse::value> window_;
  SlidingUntil<Y> left_window_;
  // Eager form: where the left operand's `and` from each time reaches bottom, and the fold
  // from tau up to there.
  FirstBottom<Y> bottom_;
  SlidingUntil<Y> before_bottom_;
  // Eager form: the stretch over which the left operand was last found final at bottom
  // without a gap, as (where that walk began, where it ended). Final values never change, so
  // a question that begins within it resumes the walk at its end: a parent that asks after
  // every sample pays for each step once. A copy walks afresh.
  struct BottomStretch {
    BottomStretch() = default;
    BottomStretch(const BottomStretch&) {}
    BottomStretch& operator=(const BottomStretch&) = delete;
    std::optional<std::pair<Duration, Duration>> walked;
  };
  mutable BottomStretch bottom_stretch_;
  // Interned names live as long as the process, so one read serves every update.
  Name output_ = output_name();
};

#define TAVRIN_UNTIL_INSTANCE(KEYWORD, Y, EAGER, ROSI) KEYWORD template class Until<Y, EAGER, ROSI>;
TAVRIN_EVERY_FORM(TAVRIN_UNTIL_INSTANCE, extern)

}  // namespace tavrin
