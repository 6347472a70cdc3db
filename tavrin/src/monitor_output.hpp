#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "duration.hpp"
#include "robustness.hpp"
#include "small_vector.hpp"
#include "step.hpp"

namespace tavrin {

// One output of the operator tree as a result keeps it: a time and its value. Every output
// of the tree is named `output_name()`, and how long an output holds is no part of a result,
// so neither is kept per output: a result of millions of outputs costs their times and values.
template <class Y>
struct RawOutput {
  Duration timestamp;
  Y value{};

  friend bool operator==(const RawOutput&, const RawOutput&) = default;
};

// Step { signal: "output", value: true, timestamp: 1.5s }, as the tree returned it.
template <class Y>
void write_debug(std::string& out, const RawOutput<Y>& output);

// One step that reached the operator tree, with what the tree returned for it (less the
// outputs before the monitor's start time), in the order returned. Up to two outputs are
// held without allocating: a connective over signals that take turns often emits two times
// for one step. More would cover an eager window's rarer bursts, but a batch keeps one entry
// per step, and at four a batch of 10^5 steps outgrows what the allocator recycles and pays in
// page faults on every batch.
template <class Y>
struct SyncStepResult {
  Step<double> sync_step;
  SmallVector<RawOutput<Y>, 2> outputs{};
};

template <class Y>
struct MonitorOutput;

// The verdicts of a result in ascending time: for each timestamp the last output given for
// it. When the outputs already ascend, as an update's nearly always do, they are the verdicts
// themselves and are read in place, so the list must not outlive the result; otherwise the
// verdicts are chosen once, into the list.
template <class Y>
class Verdicts {
 public:
  explicit Verdicts(const MonitorOutput<Y>& result);

  std::size_t size() const noexcept { return in_place_ ? count_ : chosen_.size(); }
  // Calls `visit(output)` on each verdict in ascending time until a visit returns false;
  // returns whether every visit returned true.
  template <class Visit>
  bool for_each(Visit&& visit) const;

 private:
  const MonitorOutput<Y>& result_;
  bool in_place_ = true;
  std::size_t count_ = 0;
  std::vector<RawOutput<Y>> chosen_;
};

// The result of one update or batch. It holds copies only, so it outlives the monitor.
template <class Y>
struct MonitorOutput {
  // The step given, or the last one of a batch after sorting; absent for an empty batch.
  std::optional<Step<double>> input;
  // One entry per step that the operator tree received, in the order received; the usual
  // single entry is held without allocating.
  SmallVector<SyncStepResult<Y>, 1> evaluations;

  // One verdict per timestamp in ascending time, the last output for a timestamp winning;
  // each named after the input's signal.
  std::vector<Step<Y>> verdicts() const;
  // "t=1.5s: true" lines, or "No verdicts available"; no line feed after the last line.
  void write_text(std::string& out) const;
  std::string to_string() const;
  // MonitorOutput { input: Some(Step { ... }), evaluations: [SyncStepResult { ... }] }
  void write_debug(std::string& out) const;
  std::string to_debug_string() const;
};

template <class Y>
template <class Visit>
bool Verdicts<Y>::for_each(Visit&& visit) const {
  if (!in_place_) {
    for (const RawOutput<Y>& output : chosen_) {
      if (!visit(output)) return false;
    }
    return true;
  }
  for (const SyncStepResult<Y>& evaluation : result_.evaluations) {
    for (const RawOutput<Y>& output : evaluation.outputs) {
      if (!visit(output)) return false;
    }
  }
  return true;
}

extern template class Verdicts<double>;
extern template class Verdicts<bool>;
extern template class Verdicts<RobustnessInterval>;
extern template struct MonitorOutput<double>;
extern template struct MonitorOutput<bool>;
extern template struct MonitorOutput<RobustnessInterval>;

}  // namespace tavrin
