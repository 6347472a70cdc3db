#pragma once

// Random small formulas and traces, the operator tree that the engine would build for a
// formula, and a brute-force evaluation of the formula's meaning over zero-order-hold signals,
// for the property test of the incremental operators.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <tuple>
#include <type_traits>
#include <vector>

#include "duration.hpp"
#include "interner.hpp"
#include "operator_interface.hpp"
#include "robustness.hpp"
#include "step.hpp"
#include "time_interval.hpp"

namespace tavrin::reference {

struct Formula {
  enum class Kind { Greater, Less, True, False, Not, And, Or, Eventually, Globally, Until };

  Kind kind = Kind::True;
  std::string signal;             // comparisons
  double threshold = 0.0;         // comparisons
  TimeInterval interval;          // Eventually, Globally, Until
  std::vector<Formula> operands;  // one for Not, Eventually, Globally; left and right otherwise
};

struct Sample {
  std::string signal;
  double value = 0.0;
  Duration time;
};

// Samples in the order they are fed: ascending time, samples of different signals at one time
// in any order, each signal strictly ascending.
using Trace = std::vector<Sample>;

struct Case {
  Formula formula;
  Trace trace;
};

struct CaseOptions {
  // Every signal has its first sample at time 0, as the monitor's initial values ensure when a
  // formula reads two signals. Otherwise each signal starts at a random time.
  bool all_start_at_zero = true;
  int max_depth = 3;
};

Case random_case(std::uint64_t seed, const CaseOptions& options);

// signal > threshold, and a temporal operator (Eventually, Globally, Until) over its operands.
Formula greater(std::string signal, double threshold);
Formula temporal(Formula::Kind kind, TimeInterval interval, std::vector<Formula> operands);
// The same with the interval's ends in seconds, and a trace from (signal, value, seconds) lines
// in any order: the forms of cases written by hand.
Formula temporal(Formula::Kind kind, double start, double end, std::vector<Formula> operands);
Trace samples(std::vector<std::tuple<const char*, double, double>> lines);

// Whether f holds True or False. A constant answers the samples of every signal, so its
// outputs can repeat a time or go back in time, and so can those of the operators above it.
bool has_constant(const Formula& f);

// Whether every signal of the trace has its first sample at time 0.
bool all_start_at_zero(const Trace& trace);

// The trace followed by three rounds of samples of each of its signals, each round later than
// the last sample by more than the formula's temporal depth: every window that ends within the
// trace is complete and has been followed by enough input for any form to settle it.
Trace with_settling_samples(const Formula& f, const Trace& trace);

// The operands of f, and f with one node replaced by one of its operands or with a shorter
// interval: the candidates for shrinking a failing case.
std::vector<Formula> smaller_formulas(const Formula& f);

// signal value time, one line per sample, times in seconds.
std::string trace_text(const Trace& trace);
std::string seconds_text(Duration d);

Step<double> input_step(const Sample& sample);

// The operator tree that the engine builds for f, with its routing sets filled by one call of
// `get_signal_identifiers` on the root. Built for every value kind in each of the delayed,
// eager and RoSI forms.
template <class Y, bool EAGER, bool ROSI>
OperatorPtr<Y> build_operator_tree(const Formula& f);

// The instances, one list for the declarations here and the definitions beside the template.
#define TAVRIN_REFERENCE_TREES(PREFIX, Y)                                              \
  PREFIX template OperatorPtr<Y> build_operator_tree<Y, false, false>(const Formula&); \
  PREFIX template OperatorPtr<Y> build_operator_tree<Y, true, false>(const Formula&);  \
  PREFIX template OperatorPtr<Y> build_operator_tree<Y, false, true>(const Formula&);
TAVRIN_REFERENCE_TREES(extern, double)
TAVRIN_REFERENCE_TREES(extern, bool)
TAVRIN_REFERENCE_TREES(extern, RobustnessInterval)

template <class Y, bool EAGER, bool ROSI>
std::string formula_text(const Formula& f) {
  std::string text;
  build_operator_tree<Y, EAGER, ROSI>(f)->write_text(text);
  return text;
}

// The meaning of a formula over one trace, evaluated by brute force from the definitions:
// every signal holds its last sample's value until its next sample and has no value before
// its first; a connective has a value where both operands have one, an until where its left
// operand has one (a moment at which the right operand has none satisfies nothing); a temporal
// operator's window is read over the zero-order-hold signals of its operands. The signal of
// each subformula changes value only at its evaluation times (its operands' times, and for a
// temporal operator those times shifted back by the interval's start and end), so the value
// at any time is the value at the evaluation time in force. Beyond the last sample every
// signal keeps its value.
class Reference {
 public:
  Reference(const Formula& f, const Trace& trace);

  // Every evaluation time of the formula over the whole trace, ascending.
  const std::vector<Duration>& times() const noexcept { return times_; }
  std::optional<double> robustness(Duration t) const;
  std::optional<bool> verdict(Duration t) const;
  // After the sample at index `step`, the newest time through which an operator tree that
  // waits for complete windows has all its outputs: each child's outputs are known through
  // its newest output, a connective through the earlier of its operands', a temporal operator
  // through that less the interval's end. Absent while nothing can be final.
  std::optional<Duration> final_through(std::size_t step) const;
  // After the sample at index `step`, the newest time whose value no later sample can change.
  // Absent while no value is fixed.
  std::optional<Duration> fixed_through(std::size_t step) const;

  struct Node;

 private:
  std::shared_ptr<const Node> root_;
  std::vector<Duration> times_;
};

// The formula's value at t in the value kind Y, absent where it has none: the robustness, the
// verdict, or for a RoSI interval the robustness as both bounds.
template <class Y>
std::optional<Y> value_at(const Reference& ref, Duration t) {
  if constexpr (std::is_same_v<Y, bool>) {
    return ref.verdict(t);
  } else if constexpr (std::is_same_v<Y, double>) {
    return ref.robustness(t);
  } else {
    const std::optional<double> r = ref.robustness(t);
    if (!r) return std::nullopt;
    return RobustnessInterval{*r, *r};
  }
}

}  // namespace tavrin::reference
