#pragma once

#include <map>
#include <unordered_map>

#include "duration.hpp"
#include "interner.hpp"
#include "monitor_options.hpp"
#include "ring.hpp"
#include "step.hpp"

namespace tavrin {

// Orders names by their bytes, a name before every longer name it begins: B, a, ab.
struct NameLess {
  bool operator()(Name a, Name b) const noexcept { return a.view() < b.view(); }
};

// Initial signal values by signal name, in name order.
using InitialValues = std::map<Name, double, NameLess>;

// The input gate of a monitor: keeps each signal's steps strictly increasing in time, releases
// the initial values at time 0 once the first step past 0 arrives, and queues what the
// operator tree is to receive. It never resamples or aligns signals.
class Synchronizer {
 public:
  explicit Synchronizer(SignalInterpolation interpolation) : signal_interpolation_(interpolation) {}
  // A copy would point its cached entry into the source's map.
  Synchronizer(const Synchronizer&) = delete;
  Synchronizer& operator=(const Synchronizer&) = delete;
  Synchronizer(Synchronizer&&) noexcept = default;
  Synchronizer& operator=(Synchronizer&&) noexcept = default;

  // Replaces the initial values; all of them become pending.
  void set_initial_values(const InitialValues& values);
  // Queues the step behind any initial values it releases, or drops it with a warning line
  // on standard error when it is not later than its signal's last step.
  void evaluate(const Step<double>& step);
  // The same, but leaves queueing the accepted step to the caller; whether it was accepted.
  bool admit(const Step<double>& step) {
    // The usual case: the signal of the step before, nothing pending.
    if (cached_last_ != nullptr && cached_signal_ == step.signal &&
        step.timestamp > *cached_last_ && pending_initial_values_.empty()) {
      *cached_last_ = step.timestamp;
      return true;
    }
    return admit_any(step);
  }
  // Forgets every step seen; the initial values become pending again.
  void reset();

  // The steps waiting for the operator tree, front first; the monitor drains it.
  Ring<Step<double>>& queue() noexcept { return sync_queue_; }
  const InitialValues& initial_values() const noexcept { return initial_values_; }
  SignalInterpolation signal_interpolation() const noexcept { return signal_interpolation_; }

 private:
  bool admit_any(const Step<double>& step);
  // The entry of the signal's last accepted timestamp, if it has one.
  Duration* find_last(Name signal);
  void record(Name signal, Duration timestamp);
  void release_initial_values();
  [[gnu::cold]] static void warn_late(const Step<double>& step, Duration last);

  Ring<Step<double>> sync_queue_;
  std::unordered_map<Name, Duration, NameHash, NameEqual> last_timestamps_;
  // Most inputs repeat the signal of the step before, so its entry is kept at hand; entries of
  // an unordered map stay in place while others are added.
  Name cached_signal_;
  Duration* cached_last_ = nullptr;
  InitialValues initial_values_;
  InitialValues pending_initial_values_;
  SignalInterpolation signal_interpolation_;
};

}  // namespace tavrin
