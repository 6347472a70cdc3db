/*
 * Admits incoming steps only when each signal's timestamps strictly increase, queueing the
 * admitted ones and warning on standard error about each late step it drops. Last timestamps live
 * in a map, and a cache of pointers to its entries is consulted first. Configured initial values
 * stay pending until the first step at a nonzero time, which queues them at time zero. A time-zero
 * step for a signal instead drops that signal's pending value.
 */
#include "synchronizer.hpp"

#include <cstdio>
#include <string>

#include "internal_failure.hpp"
#include "text_forms.hpp"

namespace tavrin {

void Synchronizer::set_initial_values(const InitialValues& values) {
  initial_values_ = values;
  pending_initial_values_ = values;
}

void Synchronizer::evaluate(const Step<double>& step) {
  if (admit(step)) sync_queue_.push_back(step);
}

bool Synchronizer::admit_any(const Step<double>& step) {
  Duration* last = find_last(step.signal);
  if (last != nullptr && step.timestamp <= *last) {
    warn_late(step, *last);
    return false;
  }
  if (!pending_initial_values_.empty()) {
    // The lookup is repeated because releasing records every pending signal, possibly this one.
    if (step.timestamp != Duration{}) {
      release_initial_values();
      last = find_last(step.signal);
    } else {
      // A time-zero step takes the place of that signal's initial value.
      pending_initial_values_.erase(step.signal);
    }
  }
  if (last != nullptr) {
    *last = step.timestamp;
  } else {
    record(step.signal, step.timestamp);
  }
  return true;
}

void Synchronizer::reset() {
  sync_queue_.clear();
  last_timestamps_.clear();
  recent_.clear();
  // Initial values become pending again, so the next run starts from them.
  pending_initial_values_ = initial_values_;
}

Duration* Synchronizer::find_last(Name signal) {
  if (Duration* last = recent_.find(signal)) return last;
  const auto found = last_timestamps_.find(signal);
  if (found == last_timestamps_.end()) return nullptr;
  // Caches the entry's address for the next lookup of this signal.
  recent_.remember(signal, &found->second);
  return &found->second;
}

void Synchronizer::record(Name signal, Duration timestamp) {
  if (Duration* last = recent_.find(signal)) {
    *last = timestamp;
    return;
  }
  const auto entry = last_timestamps_.insert_or_assign(signal, timestamp).first;
  recent_.remember(signal, &entry->second);
}

void Synchronizer::release_initial_values() {
  for (const auto& [signal, value] : pending_initial_values_) {
    record(signal, Duration{});
    sync_queue_.push_back(Step<double>{signal, value, Duration{}, Duration::MAX});
  }
  pending_initial_values_.clear();
}

void Synchronizer::warn_late(const Step<double>& step, Duration last) {
  std::string line = "Warning: Ignoring step for signal '";
  line += step.signal.view();
  line += "' at ";
  write_duration(line, step.timestamp);
  line += ". Timestamp must be strictly increasing (last: ";
  write_duration(line, last);
  line += ").\n";
  // Written whole, so that a name holding a NUL character is not cut short.
  if (std::fwrite(line.data(), 1, line.size(), stderr) != line.size() ||
      std::fflush(stderr) == EOF) {
    fail("cannot write the warning for a late step to standard error");
  }
}

}  // namespace tavrin
