#include "monitor.hpp"

#include <algorithm>
#include <new>
#include <utility>

#include "internal_failure.hpp"
#include "text_forms.hpp"

namespace tavrin {

template <class Y>
StlMonitor<Y>::StlMonitor(Synchronizer synchronizer, OperatorPtr<Y> root, Variables variables,
                          Algorithm algorithm, Semantics semantics)
    : synchronizer_(std::move(synchronizer)),
      root_operator_(std::move(root)),
      variables_(std::move(variables)),
      algorithm_(algorithm),
      semantics_(semantics) {
  start_time_ = built_start_time();
}

namespace {

// Appends the time and value of an output that the root has just written, field by field as
// the root wrote them: a copy in wider blocks straddles those writes and waits until they
// reach the cache instead of taking them on the way.
template <class Outputs, class Y>
[[gnu::always_inline]] inline void append_copy(Outputs& outputs, const Step<Y>& output) {
  outputs.emplace_back(Duration{output.timestamp.secs, output.timestamp.nanos}, output.value);
}

}  // namespace

template <class Y>
std::optional<Duration> StlMonitor<Y>::built_start_time() const {
  if (synchronizer_.initial_values().empty()) return std::nullopt;
  return Duration{};
}

template <class Y>
template <class Change>
void StlMonitor<Y>::changing_state(Change&& change) {
  try {
    change();
  } catch (const std::bad_alloc&) {
    allocation_failed_ = true;
    throw;
  }
}

template <class Y>
void StlMonitor<Y>::refuse_after_failed_allocation() const {
  if (allocation_failed_) {
    fail(
        "the monitor ran out of memory during an earlier update and refuses further "
        "samples until it is reset");
  }
}

template <class Y>
[[gnu::always_inline]] inline void StlMonitor<Y>::feed(
    const Step<double>& step, SmallVector<SyncStepResult<Y>, 1>& evaluations) {
  outputs_.clear();
  root_operator_->update(step, outputs_);
  SyncStepResult<Y>& result = evaluations.emplace_back(step);
  // One output is the usual case; it fits the result's own room.
  if (outputs_.size() == 1 && outputs_.front().timestamp >= *start_time_) {
    append_copy(result.outputs, outputs_.front());
    return;
  }
  keep_outputs(result);
}

template <class Y>
void StlMonitor<Y>::keep_outputs(SyncStepResult<Y>& result) const {
  if (outputs_.size() == 1) return;
  const Duration start = *start_time_;
  // Outputs before the start come only from the first steps; room for all is no waste then.
  result.outputs.reserve(outputs_.size());
  for (const Step<Y>& output : outputs_) {
    if (output.timestamp >= start) append_copy(result.outputs, output);
  }
}

template <class Y>
[[gnu::always_inline]] inline void StlMonitor<Y>::run_step(
    const Step<double>& step, SmallVector<SyncStepResult<Y>, 1>& evaluations) {
  const bool accepted = synchronizer_.admit(step);
  if (!start_time_) start_time_ = step.timestamp;
  // Only released initial values, or steps left behind by a failed call, need the queue; a
  // step with nothing ahead of it goes straight to the tree.
  if (accepted && synchronizer_.queue().empty()) {
    feed(step, evaluations);
    return;
  }
  queue_and_feed(step, accepted, evaluations);
}

template <class Y>
void StlMonitor<Y>::queue_and_feed(const Step<double>& step, bool accepted,
                                   SmallVector<SyncStepResult<Y>, 1>& evaluations) {
  if (accepted) synchronizer_.queue().push_back(step);
  feed_queue(evaluations);
}

template <class Y>
MonitorOutput<Y> StlMonitor<Y>::process_step(const Step<double>& step) {
  refuse_after_failed_allocation();
  MonitorOutput<Y> result{step, {}};
  changing_state([&] { run_step(step, result.evaluations); });
  return result;
}

template <class Y>
void StlMonitor<Y>::feed_queue(SmallVector<SyncStepResult<Y>, 1>& evaluations) {
  Ring<Step<double>>& queue = synchronizer_.queue();
  while (!queue.empty()) {
    // Taken off before the update, so that a failing step is not fed again.
    const Step<double> sync_step = queue.front();
    queue.pop_front();
    feed(sync_step, evaluations);
  }
}

template <class Y>
MonitorOutput<Y> StlMonitor<Y>::update_batch(std::span<const Step<double>> steps) {
  refuse_after_failed_allocation();
  MonitorOutput<Y> result;
  if (steps.empty()) return result;
  // Enough for every step the tree can receive: growing a batch's result past its reserve
  // would copy it, and at a few MB the doubled block goes back to the system on every batch.
  result.evaluations.reserve(steps.size() + synchronizer_.held_back());
  const auto earlier = [](const Step<double>& a, const Step<double>& b) {
    return a.timestamp < b.timestamp;
  };
  // Batches usually come in time order, and then the stable sort would change nothing.
  if (std::is_sorted(steps.begin(), steps.end(), earlier)) {
    changing_state([&] {
      for (const Step<double>& step : steps) run_step(step, result.evaluations);
    });
    result.input = steps.back();
    return result;
  }
  std::vector<const Step<double>*> order;
  order.reserve(steps.size());
  for (const Step<double>& step : steps) order.push_back(&step);
  std::stable_sort(order.begin(), order.end(),
                   [&](const Step<double>* a, const Step<double>* b) { return earlier(*a, *b); });
  changing_state([&] {
    for (const Step<double>* step : order) run_step(*step, result.evaluations);
  });
  result.input = *order.back();
  return result;
}

template <class Y>
void StlMonitor<Y>::reset() {
  changing_state([&] {
    root_operator_->reset();
    synchronizer_.reset();
  });
  start_time_ = built_start_time();
  allocation_failed_ = false;
}

template <class Y>
void StlMonitor<Y>::write_text(std::string& out) const {
  out += "STL Monitor Configuration:\n  Specification: ";
  root_operator_->write_text(out);
  out += "\n  Algorithm: ";
  out += text_of(algorithm_);
  out += "\n  Semantics: ";
  out += text_of(semantics_);
  out += "\n  Signal interpolation: ";
  out += text_of(synchronizer_.signal_interpolation());
  out += "\n  Temporal Depth: ";
  write_duration(out, root_operator_->get_max_lookahead());
  out += '\n';
  const std::vector<std::pair<Name, double>> entries = variables_.iter();
  if (entries.empty()) return;
  out += "  Variables:\n";
  for (const auto& [name, value] : entries) {
    out += "    $";
    out += name.view();
    out += " = ";
    write_plain_float(out, value);
    out += '\n';
  }
}

template <class Y>
std::string StlMonitor<Y>::to_string() const {
  std::string out;
  write_text(out);
  return out;
}

template class StlMonitor<double>;
template class StlMonitor<bool>;
template class StlMonitor<RobustnessInterval>;

}  // namespace tavrin
