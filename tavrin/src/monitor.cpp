#include "monitor.hpp"

#include <algorithm>
#include <utility>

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

template <class Y>
std::optional<Duration> StlMonitor<Y>::built_start_time() const {
  if (synchronizer_.initial_values().empty()) return std::nullopt;
  return Duration{};
}

template <class Y>
MonitorOutput<Y> StlMonitor<Y>::process_step(const Step<double>& step) {
  MonitorOutput<Y> result{step, {}};
  synchronizer_.evaluate(step);
  if (!start_time_) start_time_ = step.timestamp;
  feed_queue(result.evaluations);
  return result;
}

template <class Y>
void StlMonitor<Y>::feed_queue(std::vector<SyncStepResult<Y>>& evaluations) {
  Ring<Step<double>>& queue = synchronizer_.queue();
  while (!queue.empty()) {
    // Taken off before the update, so that a failing step is not fed again.
    const Step<double> sync_step = queue.front();
    queue.pop_front();
    outputs_.clear();
    root_operator_->update(sync_step, outputs_);
    SyncStepResult<Y>& result = evaluations.emplace_back(SyncStepResult<Y>{sync_step, {}});
    const Duration start = *start_time_;
    const auto kept = [start](const Step<Y>& s) { return s.timestamp >= start; };
    result.outputs.reserve(static_cast<std::size_t>(
        std::count_if(outputs_.begin(), outputs_.end(), kept)));
    std::copy_if(outputs_.begin(), outputs_.end(), std::back_inserter(result.outputs), kept);
  }
}

template <class Y>
MonitorOutput<Y> StlMonitor<Y>::update_batch(std::span<const Step<double>> steps) {
  MonitorOutput<Y> result;
  if (steps.empty()) return result;
  std::vector<const Step<double>*> order;
  order.reserve(steps.size());
  for (const Step<double>& step : steps) order.push_back(&step);
  std::stable_sort(order.begin(), order.end(), [](const Step<double>* a, const Step<double>* b) {
    return a->timestamp < b->timestamp;
  });
  for (const Step<double>* step : order) {
    synchronizer_.evaluate(*step);
    if (!start_time_) start_time_ = step->timestamp;
    feed_queue(result.evaluations);
  }
  result.input = *order.back();
  return result;
}

template <class Y>
void StlMonitor<Y>::reset() {
  root_operator_->reset();
  synchronizer_.reset();
  start_time_ = built_start_time();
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
