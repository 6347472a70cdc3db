#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "duration.hpp"
#include "formula_definition.hpp"
#include "interner.hpp"
#include "operator_interface.hpp"
#include "ring_buffer.hpp"
#include "robustness.hpp"
#include "step.hpp"

namespace tavrin {

struct StlOperator;
using StlOperatorPtr = std::unique_ptr<StlOperator>;

// The formula as the naive evaluator reads it: evaluated afresh from a history of input steps,
// reading each signal's sample at exactly the times needed. Walks recurse over the tree, whose
// depth the monitor builder bounds.
struct StlOperator {
  struct Not {
    StlOperatorPtr child;
  };
  struct And {
    StlOperatorPtr left, right;
  };
  struct Or {
    StlOperatorPtr left, right;
  };
  struct Globally {
    StlOperatorPtr child;
    Duration start, end;
  };
  struct Eventually {
    StlOperatorPtr child;
    Duration start, end;
  };
  struct Until {
    StlOperatorPtr left, right;
    Duration start, end;
  };
  struct Implies {
    StlOperatorPtr left, right;
  };
  // The leaves are the formula's own.
  using True = FormulaDefinition::True;
  using False = FormulaDefinition::False;
  using GreaterThan = FormulaDefinition::GreaterThan;
  using LessThan = FormulaDefinition::LessThan;

  using Node = std::variant<Not, And, Or, Globally, Eventually, Until, Implies, True, False,
                            GreaterThan, LessThan>;

  Node node;

  explicit StlOperator(Node n) : node(std::move(n)) {}
  StlOperator(const StlOperator& other);  // a deep copy
  StlOperator& operator=(const StlOperator&) = delete;
  StlOperator(StlOperator&&) noexcept = default;

  // (x > 1) → (y > 2); an implication stays an implication.
  void write_text(std::string& out) const;
  // The temporal depth; fails with "overflow when adding durations" past the largest duration.
  Duration get_max_lookahead() const;
  std::size_t total_size() const;
  // The formula's value at t over `history`, or absent when a sample it needs at an exact time
  // is missing or a window reaches past the newest step.
  template <class Y>
  std::optional<Y> robustness_naive(const RingBuffer<double>& history, Duration t) const;
};

// Fails for a comparison against a variable, which the naive evaluator does not read.
StlOperator build_naive_formula(FormulaPtr tree);

void collect_signals(const StlOperator& tree, NameSet& signals);

// The root operator of a naive monitor: after every input step it evaluates the whole formula
// at the step's timestamp less the temporal depth, unless that time gave a value already.
template <class Y>
class StlFormula final : public StlOperatorTrait<Y> {
 public:
  explicit StlFormula(StlOperator formula);

  std::unique_ptr<StlOperatorTrait<Y>> clone() const override {
    return std::make_unique<StlFormula>(*this);
  }
  void write_text(std::string& out) const override { formula_.write_text(out); }
  NameSet get_signal_identifiers() override;
  void update(const Step<double>& step, std::vector<Step<Y>>& out) override;
  Duration get_max_lookahead() const override { return formula_.get_max_lookahead(); }
  std::pair<Duration, Duration> reach() const override {
    const Duration depth = get_max_lookahead();
    return {depth, depth};
  }
  // The history keeps its storage.
  void reset() override {
    history_.clear();
    last_eval_time_.reset();
    for (PrunedSignal& watched : pruned_) watched.newest.reset();
  }
  std::optional<Duration> known_through() const override { return std::nullopt; }
  std::size_t total_size() const override {
    return 96 + 56 * history_.capacity() + formula_.total_size();
  }

 private:
  // Every input step of every signal in arrival order, so timestamps need not increase.
  RingBuffer<double> history_;
  std::optional<Duration> last_eval_time_;
  StlOperator formula_;
  // A signal whose pruned steps can matter, with the latest timestamp among them.
  struct PrunedSignal {
    Name signal;
    std::optional<Duration> newest;
  };
  void note_pruned(const Step<double>& gone);
  // Whether a step that an evaluation at t could need is gone. A step that arrives behind
  // another signal's newer steps asks for an earlier time, whose windows would miss such a
  // step and could contradict the verdict the whole history gives, so that time gives none.
  bool pruned_from(Duration t) const;
  std::vector<PrunedSignal> pruned_;
  // Whether the steps of every signal matter, not only those of the signals the formula reads.
  bool every_signal_;
};

extern template class StlFormula<double>;
extern template class StlFormula<bool>;
extern template class StlFormula<RobustnessInterval>;

}  // namespace tavrin
