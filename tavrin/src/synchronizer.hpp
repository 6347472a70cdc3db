#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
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
    // The usual case: a signal seen lately, in time, nothing pending.
    if (pending_initial_values_.empty()) {
      Duration* last = recent_.find(step.signal);
      if (last != nullptr && step.timestamp > *last) {
        *last = step.timestamp;
        return true;
      }
    }
    return admit_any(step);
  }
  // Forgets every step seen; the initial values become pending again.
  void reset();

  // The steps waiting for the operator tree, front first; the monitor drains it.
  Ring<Step<double>>& queue() noexcept { return sync_queue_; }
  const InitialValues& initial_values() const noexcept { return initial_values_; }
  // How many steps the tree may receive beyond those given next: the queued ones and the
  // initial values not yet released.
  std::size_t held_back() const noexcept {
    return sync_queue_.size() + pending_initial_values_.size();
  }
  SignalInterpolation signal_interpolation() const noexcept { return signal_interpolation_; }

 private:
  bool admit_any(const Step<double>& step);
  // The entry of the signal's last accepted timestamp, if it has one.
  Duration* find_last(Name signal);
  void record(Name signal, Duration timestamp);
  void release_initial_values();
  [[gnu::cold]] static void warn_late(const Step<double>& step, Duration last);

  // The entries of the last few signals looked up, found by their names' stored copy: inputs
  // come from a few signals in turn, and entries of an unordered map stay in place while
  // others are added.
  class RecentEntries {
   public:
    // Every slot is looked at: an unused one holds no entry and answers none.
    Duration* find(Name signal) const noexcept {
      for (const Entry& entry : entries_) {
        if (same_copy(entry.signal, signal)) return entry.last;
      }
      return nullptr;
    }
    void remember(Name signal, Duration* last) noexcept {
      entries_[next_] = {signal, last};
      next_ = (next_ + 1) % SIZE;
    }
    void clear() noexcept {
      entries_ = {};
      next_ = 0;
    }

   private:
    static constexpr std::size_t SIZE = 4;
    struct Entry {
      Name signal;
      Duration* last = nullptr;
    };
    std::array<Entry, SIZE> entries_{};
    std::size_t next_ = 0;
  };

  Ring<Step<double>> sync_queue_;
  std::unordered_map<Name, Duration, NameHash, NameEqual> last_timestamps_;
  RecentEntries recent_;
  InitialValues initial_values_;
  InitialValues pending_initial_values_;
  SignalInterpolation signal_interpolation_;
};

}  // namespace tavrin
