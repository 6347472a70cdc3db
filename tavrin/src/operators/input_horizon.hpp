#pragma once

#include <algorithm>
#include <optional>
#include <vector>

#include "duration.hpp"
#include "interner.hpp"
#include "operator_interface.hpp"

namespace tavrin {

// How far an operand has been handed its input. Input steps keep their order per signal only,
// so each signal the operand reads counts for itself: the operand's value at t is complete
// once every such signal has a sample at or after t plus that signal's own lookahead, the
// largest over the paths from the operand to the comparisons on it. A signal read only on
// short paths thus does not hold back what a long path through another signal waits for.
class InputHorizon {
 public:
  // An operand that reads no signal is handed every step, whatever its signal, and waits
  // for its whole `depth`.
  InputHorizon(const SignalLookaheads& reads, Duration depth) {
    if (reads.empty()) {
      any_signal_ = true;
      entries_.push_back({Name(), depth, std::nullopt});
      return;
    }
    for (const auto& [signal, lookahead] : reads) entries_.push_back({signal, lookahead, {}});
  }

  // A step of `signal` was handed to the operand.
  void note(Name signal, Duration t) {
    for (Entry& e : entries_) {
      if (any_signal_ || e.signal == signal) {
        e.newest = e.newest ? std::max(*e.newest, t) : t;
        return;
      }
    }
  }
  // Whether the operand's input is complete through t. A sum beyond the largest duration is
  // the internal failure "overflow when adding durations".
  bool complete_at(Duration t) const {
    for (const Entry& e : entries_) {
      if (!e.newest || t + e.lookahead > *e.newest) return false;
    }
    return true;
  }
  // The newest time through which the operand's input is complete; absent while no time is.
  std::optional<Duration> complete_through() const {
    Duration through = Duration::MAX;
    for (const Entry& e : entries_) {
      if (!e.newest || *e.newest < e.lookahead) return std::nullopt;
      through = std::min(through, unchecked_sub(*e.newest, e.lookahead));
    }
    return through;
  }
  // The oldest among the newest samples of the signals: every signal has been seen through it.
  std::optional<Duration> seen_through() const {
    Duration oldest = Duration::MAX;
    for (const Entry& e : entries_) {
      if (!e.newest) return std::nullopt;
      oldest = std::min(oldest, *e.newest);
    }
    return oldest;
  }
  // Before the first step of a new trace.
  void clear() noexcept {
    for (Entry& e : entries_) e.newest.reset();
  }

 private:
  struct Entry {
    Name signal;
    Duration lookahead;
    std::optional<Duration> newest;
  };

  std::vector<Entry> entries_;
  bool any_signal_ = false;
};

}  // namespace tavrin
