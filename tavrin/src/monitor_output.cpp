#include "monitor_output.hpp"

#include <algorithm>
#include <cstddef>

#include "text_forms.hpp"

namespace tavrin {

template <class Y>
std::vector<Step<Y>> MonitorOutput<Y>::verdicts() const {
  const Name signal = input ? input->signal : Name{};
  // The usual result is already one output per timestamp in ascending time; then each output
  // is a verdict, in place.
  std::size_t count = 0;
  const Step<Y>* previous = nullptr;
  bool ascending = true;
  for (const SyncStepResult<Y>& result : evaluations) {
    for (const Step<Y>& output : result.outputs) {
      ascending = ascending && (previous == nullptr || previous->timestamp < output.timestamp);
      previous = &output;
      ++count;
    }
  }
  if (ascending) {
    std::vector<Step<Y>> verdicts;
    verdicts.reserve(count);
    for (const SyncStepResult<Y>& result : evaluations) {
      for (const Step<Y>& output : result.outputs) {
        verdicts.push_back(Step<Y>{signal, output.value, output.timestamp, Duration::MAX});
      }
    }
    return verdicts;
  }
  std::vector<Step<Y>> all;
  all.reserve(count);
  for (const SyncStepResult<Y>& result : evaluations) {
    all.insert(all.end(), result.outputs.begin(), result.outputs.end());
  }
  // A stable sort keeps the outputs of one timestamp in the order given, so the last of each
  // run is the one that wins.
  std::stable_sort(all.begin(), all.end(), [](const Step<Y>& a, const Step<Y>& b) {
    return a.timestamp < b.timestamp;
  });
  std::vector<Step<Y>> verdicts;
  for (std::size_t i = 0; i < all.size(); ++i) {
    if (i + 1 < all.size() && all[i + 1].timestamp == all[i].timestamp) continue;
    verdicts.push_back(Step<Y>{signal, all[i].value, all[i].timestamp, Duration::MAX});
  }
  return verdicts;
}

template <class Y>
void MonitorOutput<Y>::write_text(std::string& out) const {
  const std::vector<Step<Y>> all = verdicts();
  if (all.empty()) {
    out += "No verdicts available";
    return;
  }
  for (std::size_t i = 0; i < all.size(); ++i) {
    if (i > 0) out += '\n';
    out += "t=";
    write_duration(out, all[i].timestamp);
    out += ": ";
    RobustnessSemantics<Y>::write_debug(out, all[i].value);
  }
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
                   [](std::string& o, const Step<Y>& step) { write_debug(o, step); });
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

template struct MonitorOutput<double>;
template struct MonitorOutput<bool>;
template struct MonitorOutput<RobustnessInterval>;

}  // namespace tavrin
