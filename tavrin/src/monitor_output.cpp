#include "monitor_output.hpp"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <ranges>
#include <unordered_set>

#include "text_forms.hpp"

namespace tavrin {

namespace {

// The count of nanoseconds, which the set's prime count of buckets spreads even when the times
// lie on a regular grid.
struct DurationHash {
  std::size_t operator()(Duration d) const noexcept {
    return std::hash<std::uint64_t>{}(d.secs * Duration::NANOS_PER_SEC + d.nanos);
  }
};

// The last output for each timestamp, in ascending time. Read from the last output back, the
// first one met for a timestamp is the one that wins, so the cost grows with the outputs and
// the memory with the distinct timestamps only: RoSI repeats each open time with every step,
// which makes a batch's outputs many times its timestamps.
template <class Y>
std::vector<RawOutput<Y>> last_per_timestamp(const MonitorOutput<Y>& result) {
  std::unordered_set<Duration, DurationHash> seen;
  std::vector<RawOutput<Y>> chosen;
  for (const SyncStepResult<Y>& evaluation : std::views::reverse(result.evaluations)) {
    for (const RawOutput<Y>& output : std::views::reverse(evaluation.outputs)) {
      if (seen.insert(output.timestamp).second) chosen.push_back(output);
    }
  }
  std::sort(chosen.begin(), chosen.end(),
            [](const RawOutput<Y>& a, const RawOutput<Y>& b) { return a.timestamp < b.timestamp; });
  return chosen;
}

}  // namespace

template <class Y>
void write_debug(std::string& out, const RawOutput<Y>& output) {
  tavrin::write_debug(out, Step<Y>{output_name(), output.value, output.timestamp});
}

template <class Y>
Verdicts<Y>::Verdicts(const MonitorOutput<Y>& result) : result_(result) {
  const RawOutput<Y>* previous = nullptr;
  for (const SyncStepResult<Y>& evaluation : result.evaluations) {
    for (const RawOutput<Y>& output : evaluation.outputs) {
      if (previous != nullptr && !(previous->timestamp < output.timestamp)) {
        in_place_ = false;
        chosen_ = last_per_timestamp(result);
        return;
      }
      previous = &output;
      ++count_;
    }
  }
}

template <class Y>
std::vector<Step<Y>> MonitorOutput<Y>::verdicts() const {
  const Name signal = input ? input->signal : Name{};
  const Verdicts<Y> chosen(*this);
  std::vector<Step<Y>> verdicts;
  verdicts.reserve(chosen.size());
  chosen.for_each([&](const RawOutput<Y>& output) {
    verdicts.push_back(Step<Y>{signal, output.value, output.timestamp, Duration::MAX});
    return true;
  });
  return verdicts;
}

template <class Y>
void MonitorOutput<Y>::write_text(std::string& out) const {
  const Verdicts<Y> chosen(*this);
  if (chosen.size() == 0) {
    out += "No verdicts available";
    return;
  }
  bool first = true;
  chosen.for_each([&](const RawOutput<Y>& output) {
    if (!first) out += '\n';
    first = false;
    out += "t=";
    write_duration(out, output.timestamp);
    out += ": ";
    RobustnessSemantics<Y>::write_debug(out, output.value);
    return true;
  });
}

template <class Y>
std::string MonitorOutput<Y>::to_string() const {
  std::string out;
  write_text(out);
  return out;
}

namespace {

void write_debug_list(std::string& out, const auto& items, auto write_item) {
  out += '[';
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (i > 0) out += ", ";
    write_item(out, items[i]);
  }
  out += ']';
}

template <class Y>
void write_debug_result(std::string& out, const SyncStepResult<Y>& result) {
  out += "SyncStepResult { sync_step: ";
  write_debug(out, result.sync_step);
  out += ", outputs: ";
  write_debug_list(out, result.outputs,
                   [](std::string& o, const RawOutput<Y>& output) { write_debug(o, output); });
  out += " }";
}

}  // namespace

template <class Y>
void MonitorOutput<Y>::write_debug(std::string& out) const {
  out += "MonitorOutput { input: ";
  if (input) {
    out += "Some(";
    tavrin::write_debug(out, *input);
    out += ')';
  } else {
    out += "None";
  }
  out += ", evaluations: ";
  write_debug_list(out, evaluations, write_debug_result<Y>);
  out += " }";
}

template <class Y>
std::string MonitorOutput<Y>::to_debug_string() const {
  std::string out;
  write_debug(out);
  return out;
}

template void write_debug(std::string& out, const RawOutput<double>& output);
template void write_debug(std::string& out, const RawOutput<bool>& output);
template void write_debug(std::string& out, const RawOutput<RobustnessInterval>& output);
template class Verdicts<double>;
template class Verdicts<bool>;
template class Verdicts<RobustnessInterval>;
template struct MonitorOutput<double>;
template struct MonitorOutput<bool>;
template struct MonitorOutput<RobustnessInterval>;

}  // namespace tavrin
