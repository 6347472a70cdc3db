#pragma once

#include <algorithm>
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "duration.hpp"
#include "interner.hpp"
#include "operator_interface.hpp"
#include "operators/binary_core.hpp"
#include "operators/evaluation_forms.hpp"
#include "ring.hpp"
#include "robustness.hpp"
#include "step.hpp"

namespace tavrin {

// `And`: the pointwise `and` of the two operands; a value that decides `and` alone is decisive.
struct Conjunction {
  static constexpr std::string_view INFIX = " ∧ ";
  template <class Y>
  static Y combine(Y left, Y right) {
    return RobustnessSemantics<Y>::and_(left, right);
  }
  template <class Y>
  static bool decides(Y value) {
    return RobustnessSemantics<Y>::decides_and(value);
  }
};

// `Or`: the pointwise `or`.
struct Disjunction {
  static constexpr std::string_view INFIX = " v ";
  template <class Y>
  static Y combine(Y left, Y right) {
    return RobustnessSemantics<Y>::or_(left, right);
  }
  template <class Y>
  static bool decides(Y value) {
    return RobustnessSemantics<Y>::decides_or(value);
  }
};

// Ends an eager update, whose outputs from `first` on ascend. The newest output at or before
// `low` (the earlier watermark) becomes `last_emitted`: both operands are known there, so it
// is final even when it repeats a time emitted early. Then the outputs from `first` on that
// repeat such a time are removed, the times of the outputs after `low` (all of them while
// `low` is absent) are recorded as emitted early, in `eager_pending` kept ascending, and the
// recorded times at or before `last_emitted` are forgotten. Settling on the derived outputs rather
// than on those that survive the removal keeps `eager_pending` short when the decisive operand
// always speaks first.
template <class Y>
void settle_eager_watermark(std::vector<Step<Y>>& out, std::size_t first,
                            std::optional<Duration> low, std::optional<Duration>& last_emitted,
                            Ring<Duration>& eager_pending);

// Each cache's index of its first step after a time, as a walk over both caches found it.
struct WalkStart {
  std::size_t left = 0;
  std::size_t right = 0;

  // After the caches dropped that many steps from their fronts.
  void drop_front(std::size_t left_steps, std::size_t right_steps) noexcept {
    left -= std::min(left, left_steps);
    right -= std::min(right, right_steps);
  }
};

// The two-operand connectives in the delayed, eager and RoSI forms. A time is emitted where
// either operand has a step:
// - delayed: once both operands are known there, never revised;
// - eager: also as soon as the one operand known there decides it alone;
// - RoSI: at once and on every update until its final value has been emitted, an operand not
//   yet known there taken as `undetermined`.
template <class Y, bool EAGER, bool ROSI, class Connective>
  requires EvaluationForm<EAGER, ROSI>
class BinaryOperator final : public StlOperatorTrait<Y> {
 public:
  BinaryOperator(OperatorPtr<Y> left, OperatorPtr<Y> right)
      : core_(std::move(left), std::move(right)) {}

  std::unique_ptr<StlOperatorTrait<Y>> clone() const override {
    return std::make_unique<BinaryOperator>(*this);
  }
  void write_text(std::string& out) const override { core_.write_text(out, Connective::INFIX); }
  NameSet get_signal_identifiers() override { return core_.get_signal_identifiers(); }
  SignalLookaheads signal_lookaheads() override { return core_.signal_lookaheads(Duration{}); }
  void update(const Step<double>& step, std::vector<Step<Y>>& out) override;
  Duration get_max_lookahead() const override { return core_.children_lookahead(); }
  std::pair<Duration, Duration> reach() const override;
  void reset() override;
  std::optional<Duration> known_through() const override;
  std::optional<Duration> decided_through() const override;
  std::size_t total_size() const override {
    return 288 + 16 * eager_pending_.capacity() + sizeof(LeftTime) * eager_left_.capacity() +
           core_.total_size();
  }

 private:
  void merge_delayed(std::vector<Step<Y>>& out);
  // The eager form's reading of a time beyond the earlier watermark: its value once decided,
  // or whether no output will ever come for it, and which operands' values are not known.
  struct Reading {
    std::optional<Y> value;
    bool without_value = false;
    bool waits_left = false;
    bool waits_right = false;
  };
  // A time of the walked stretch left undecided, and the operands whose values it waits for.
  struct LeftTime {
    Duration time;
    bool waits_left = false;
    bool waits_right = false;
  };
  void merge_eager(std::vector<Step<Y>>& out);
  Reading read_at(const Step<Y>* left_current, const Step<Y>* right_current, Duration t);
  void decide_in_walked(std::optional<Duration> low, std::vector<Step<Y>>& out);
  void leave(Duration t, const Reading& reading);
  void forget_left(Duration t);
  std::size_t left_index(Duration t) const;
  void merge_rosi(std::vector<Step<Y>>& out) const;
  void prune();

  BinaryCore<Y> core_;
  // Eager form: times emitted ahead of `last_emitted`, ascending, so that none is emitted twice.
  Ring<Duration> eager_pending_;
  // Eager form: every time beyond the earlier watermark up to this one has been emitted,
  // passed over or left in `eager_left_`; only the times that the operands add there later
  // and the times left need a look.
  std::optional<Duration> eager_walked_;
  // Eager form: the times of the walked stretch left undecided, ascending.
  Ring<LeftTime> eager_left_;
  // Where the walk went on after `eager_walked_`, kept as `walk_start_` is.
  WalkStart eager_walked_start_;
  // Where each cache's steps after `last_emitted` began when it was set, less the steps pruned
  // since; a start that steps cached since have moved is found again.
  WalkStart walk_start_;
  // Delayed form: the newest time emitted. Eager form: the time through which outputs are
  // settled. RoSI form: the earliest time of the latest update that emitted.
  std::optional<Duration> last_emitted_;
  // RoSI form: every time before it has been emitted with its final value.
  Duration settled_before_;
  // Interned names live as long as the process, so one read serves every update.
  Name output_ = output_name();
};

template <class Y, bool EAGER, bool ROSI>
using And = BinaryOperator<Y, EAGER, ROSI, Conjunction>;
template <class Y, bool EAGER, bool ROSI>
using Or = BinaryOperator<Y, EAGER, ROSI, Disjunction>;

#define TAVRIN_BINARY_OPERATOR_INSTANCE(KEYWORD, Y, EAGER, ROSI)      \
  KEYWORD template class BinaryOperator<Y, EAGER, ROSI, Conjunction>; \
  KEYWORD template class BinaryOperator<Y, EAGER, ROSI, Disjunction>;
TAVRIN_EVERY_FORM(TAVRIN_BINARY_OPERATOR_INSTANCE, extern)

extern template void settle_eager_watermark(std::vector<Step<double>>&, std::size_t,
                                            std::optional<Duration>, std::optional<Duration>&,
                                            Ring<Duration>&);
extern template void settle_eager_watermark(std::vector<Step<bool>>&, std::size_t,
                                            std::optional<Duration>, std::optional<Duration>&,
                                            Ring<Duration>&);
extern template void settle_eager_watermark(std::vector<Step<RobustnessInterval>>&, std::size_t,
                                            std::optional<Duration>, std::optional<Duration>&,
                                            Ring<Duration>&);

}  // namespace tavrin
