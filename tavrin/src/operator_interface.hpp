#pragma once

#include <algorithm>
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "duration.hpp"
#include "interner.hpp"
#include "step.hpp"

namespace tavrin {

// For each signal that a subtree reads, the largest lookahead of the paths from the subtree's
// root to the comparisons on that signal: its value at t reads the signal through t plus that.
using SignalLookaheads = std::vector<std::pair<Name, Duration>>;

// Adds `from`, each lookahead lengthened by `shift`, keeping the larger per signal.
inline void merge_lookaheads(SignalLookaheads& into, const SignalLookaheads& from, Duration shift) {
  for (const auto& [signal, lookahead] : from) {
    const auto same = [signal](const auto& entry) { return entry.first == signal; };
    const auto found = std::find_if(into.begin(), into.end(), same);
    if (found == into.end()) {
      into.emplace_back(signal, lookahead + shift);
    } else {
      found->second = std::max(found->second, lookahead + shift);
    }
  }
}

// What every operator of the incremental tree and the naive evaluator's root offer. The
// virtual operations stand in the order of the interface's slots.
template <class Y>
class StlOperatorTrait {
 public:
  using Value = Y;

  virtual ~StlOperatorTrait() = default;

  // 1. An independent deep copy of the subtree with all its state.
  virtual std::unique_ptr<StlOperatorTrait> clone() const = 0;
  // 2. Appends the formula that the subtree evaluates.
  virtual void write_text(std::string& out) const = 0;
  // 3. The signal names the subtree reads; binary operators also fill their routing sets.
  virtual NameSet get_signal_identifiers() = 0;
  // 4. Feeds one input step; appends the outputs that became available because of it to
  // `out`, which the caller owns so that its storage serves every sample. What `out` held
  // before the call stays in front.
  virtual void update(const Step<double>& step, std::vector<Step<Y>>& out) = 0;
  // 5. The temporal depth of the subtree, fixed at construction.
  virtual Duration get_max_lookahead() const = 0;
  // 6. How far the subtree's value at a time reaches into its inputs, as (first, second).
  virtual std::pair<Duration, Duration> reach() const = 0;
  // 7. Back to the state after construction; routing sets and lookahead stay.
  virtual void reset() = 0;
  // 8. The time through which the outputs are final, where the operator knows one.
  virtual std::optional<Duration> known_through() const = 0;
  // 9. An estimate of the bytes the subtree holds.
  virtual std::size_t total_size() const = 0;
  // 10. The lookahead of the subtree per signal it reads. The temporal depth bounds every one
  // of them, which is what an operator that states nothing finer gives.
  virtual SignalLookaheads signal_lookaheads() {
    SignalLookaheads all;
    for (const Name signal : get_signal_identifiers()) {
      all.emplace_back(signal, get_max_lookahead());
    }
    return all;
  }
  // 11. The time through which the values of the output are final, where the operator knows
  // one: an output still to come at or before it repeats the value in force at its time, so
  // that a parent may read the value held there. At or after `known_through`.
  virtual std::optional<Duration> decided_through() const { return known_through(); }

 protected:
  StlOperatorTrait() = default;
  StlOperatorTrait(const StlOperatorTrait&) = default;
  StlOperatorTrait& operator=(const StlOperatorTrait&) = default;
};

template <class Y>
using OperatorPtr = std::unique_ptr<StlOperatorTrait<Y>>;

}  // namespace tavrin

namespace tavrin {

// The compile-time flags of `And`, `Or`, `Eventually`, `Globally` and `Until`: neither is the
// delayed form, EAGER the eager form, ROSI the RoSI form. Both at once is no form.
template <bool EAGER, bool ROSI>
concept EvaluationForm = !(EAGER && ROSI);

}  // namespace tavrin
