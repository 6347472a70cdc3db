#pragma once

// Each verdict of the eager operator tree over a random case, with the sample after which it
// came, the sample after which the delayed tree gives it, and the sample after which the
// input decides it. A verdict can come no earlier than the first prefix of the input that
// decides it, nor than the first over which its time is one of the formula's evaluation
// times: a time that a later sample brings cannot come before that sample.

#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "duration.hpp"
#include "reference_semantics.hpp"

namespace tavrin::reference {

struct Decision {
  std::size_t step;  // the index of the sample after which the verdict is decided
  bool verdict;
  std::size_t due;  // the later of `step` and the sample that makes the time one
};

struct TimedVerdict {
  Duration time;
  bool verdict;
  std::size_t emitted;                 // the sample after which the eager tree gave it
  std::optional<std::size_t> delayed;  // the same for the delayed tree
  std::optional<Decision> decision;
};

struct EagerTiming {
  std::vector<TimedVerdict> verdicts;
  // The first failure of the properties that hold for every case: no verdict before it is
  // decided or other than the decided one, no time twice (unless a constant repeats it),
  // none later than the delayed tree gives it, and every time the delayed tree gives.
  std::optional<std::string> violation;
};

// The first sample after which the input decides each verdict of a case.
class Decisions {
 public:
  Decisions(const Formula& f, const Trace& trace);

  // Absent if no prefix of the trace decides the verdict at t.
  std::optional<Decision> decision(Duration t) const;

 private:
  std::optional<bool> decided(Duration t, std::size_t samples) const;

  const Formula& formula_;
  const Trace& trace_;
  // Each evaluation time, with the index of the first sample after which it is one.
  std::map<Duration, std::size_t> exists_from_;
};

EagerTiming eager_timing(const Case& c);
EagerTiming eager_timing(const Case& c, const Decisions& decisions);

// The shape of a formula for the tables: its top operator, and for a connective whether an
// operand holds a temporal operator.
std::string shape_of(const Formula& f);

// The cases of the property and the table: random formulas of every family over random
// traces, on a grid or irregular, signals at different rates, each signal of a formula that
// reads one starting at a random time.
Case timing_case(std::uint64_t seed);

}  // namespace tavrin::reference
