#pragma once

#include <optional>
#include <span>
#include <string>
#include <vector>

#include "duration.hpp"
#include "monitor_builder.hpp"
#include "monitor_options.hpp"
#include "monitor_output.hpp"
#include "operator_interface.hpp"
#include "robustness.hpp"
#include "step.hpp"
#include "synchronizer.hpp"
#include "variables.hpp"

namespace tavrin {

// A running monitor: every input step passes its synchronizer, then its root operator, and
// comes back as a `MonitorOutput`. Made only by `StlMonitorBuilder::build`.
template <class Y>
class StlMonitor {
 public:
  static StlMonitorBuilder<Y> builder() { return StlMonitorBuilder<Y>(); }

  StlMonitor(StlMonitor&&) noexcept = default;
  StlMonitor& operator=(StlMonitor&&) noexcept = default;

  // Runs one step through the synchronizer and the operator tree. An internal failure of an
  // operator ends the call: the step being fed is consumed, the steps queued behind it are
  // fed first by the next call. A failed allocation ends it with std::bad_alloc and leaves
  // the monitor refusing every later step until `reset`.
  MonitorOutput<Y> process_step(const Step<double>& step);
  // The steps in timestamp order (equal timestamps in the order given), their evaluations
  // concatenated; the input is the last step after sorting. An empty batch touches nothing.
  // Failures end it as in `process_step`; an allocation that fails before the first step is
  // fed leaves the monitor as it was.
  MonitorOutput<Y> update_batch(std::span<const Step<double>> steps);
  // Back to the state after building; configuration, variables and routing sets stay. Also
  // ends the refusal after a failed allocation, unless this too fails to allocate.
  void reset();

  // The "STL Monitor Configuration:" block, every line ending with a line feed.
  void write_text(std::string& out) const;
  std::string to_string() const;

  // The top of the operator tree, or the naive evaluator.
  StlOperatorTrait<Y>& root_operator() noexcept { return *root_operator_; }
  const StlOperatorTrait<Y>& root_operator() const noexcept { return *root_operator_; }
  // Outputs before this time are dropped; absent until the first step when no initial values
  // are released.
  std::optional<Duration> start_time() const noexcept { return start_time_; }
  Algorithm algorithm() const noexcept { return algorithm_; }
  Semantics semantics() const noexcept { return semantics_; }
  SignalInterpolation signal_interpolation() const noexcept {
    return synchronizer_.signal_interpolation();
  }
  const Variables& variables() const noexcept { return variables_; }

 private:
  friend class StlMonitorBuilder<Y>;
  StlMonitor(Synchronizer synchronizer, OperatorPtr<Y> root, Variables variables,
             Algorithm algorithm, Semantics semantics);

  std::optional<Duration> built_start_time() const;
  // An allocation that fails while steps are fed leaves the synchronizer, the operators and
  // the result each at a different point of the step, a state from which no later verdict
  // can be trusted: `change` runs under that rule, and every later step is refused.
  template <class Change>
  void changing_state(Change&& change);
  void refuse_after_failed_allocation() const;
  // The step road of one step, its results appended to `evaluations`. It and `feed` are
  // inlined, since the call frames cost as much as the rest of the monitor's part per step.
  [[gnu::always_inline]] void run_step(const Step<double>& step,
                                       SmallVector<SyncStepResult<Y>, 1>& evaluations);
  // Queues an accepted step behind those waiting, then feeds every queued step, front first.
  [[gnu::noinline]] void queue_and_feed(const Step<double>& step, bool accepted,
                                        SmallVector<SyncStepResult<Y>, 1>& evaluations);
  // Feeds every queued step, front first.
  void feed_queue(SmallVector<SyncStepResult<Y>, 1>& evaluations);
  // Feeds one step to the root operator and appends its result.
  [[gnu::always_inline]] void feed(const Step<double>& step,
                                   SmallVector<SyncStepResult<Y>, 1>& evaluations);
  // The root's outputs into `result` when they are not the usual single kept one.
  [[gnu::noinline]] void keep_outputs(SyncStepResult<Y>& result) const;

  Synchronizer synchronizer_;
  std::optional<Duration> start_time_;
  OperatorPtr<Y> root_operator_;
  Variables variables_;
  Algorithm algorithm_;
  Semantics semantics_;
  // The root's outputs for one step; kept so that its storage serves every step.
  std::vector<Step<Y>> outputs_;
  bool allocation_failed_ = false;
};

extern template class StlMonitor<double>;
extern template class StlMonitor<bool>;
extern template class StlMonitor<RobustnessInterval>;

}  // namespace tavrin
