#pragma once

#include <optional>
#include <string>
#include <vector>

#include "robustness.hpp"
#include "small_vector.hpp"
#include "step.hpp"

namespace tavrin {

// One step that reached the operator tree, with what the tree returned for it (less the
// outputs before the monitor's start time), in the order returned. Up to two outputs are
// held without allocating: a connective over signals that take turns often emits two times
// for one step. More would cover an eager window's rarer bursts, but a batch keeps one entry
// per step, and at four a batch of 10^5 steps outgrows what the allocator recycles and pays in
// page faults on every batch.
template <class Y>
struct SyncStepResult {
  Step<double> sync_step;
  SmallVector<Step<Y>, 2> outputs{};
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

extern template struct MonitorOutput<double>;
extern template struct MonitorOutput<bool>;
extern template struct MonitorOutput<RobustnessInterval>;

}  // namespace tavrin
