#pragma once

// When each verdict of a formula is decided by a growing input, evaluated by brute force from
// the definitions, sharing no code with the operators: after each sample a signal's value is
// known from its first sample through its newest one and unknown after it. The formula is
// evaluated twice, once with every unknown comparison at its worst for the formula and once
// at its best (a comparison under an odd number of negations takes the other extreme); a
// verdict is decided once both agree. It can be given once, besides, its time is one of the
// formula's evaluation times over the input so far: a time that a later sample brings cannot
// come before that sample.

#include <cstddef>
#include <map>
#include <optional>

#include "duration.hpp"
#include "reference_semantics.hpp"

namespace tavrin::reference {

struct Decision {
  std::size_t step;  // the index of the sample after which the verdict is decided
  bool verdict;
  std::size_t due;  // the later of `step` and the sample that makes the time one
};

class PrefixVerdicts {
 public:
  PrefixVerdicts(const Formula& f, const Trace& trace);

  // The first sample after which the verdict at t is decided, absent if none in the trace.
  std::optional<Decision> decision(Duration t) const;

 private:
  std::optional<bool> decided(Duration t, std::size_t samples) const;

  const Formula& formula_;
  const Trace& trace_;
  // Each evaluation time, with the index of the first sample after which it is one.
  std::map<Duration, std::size_t> exists_from_;
};

}  // namespace tavrin::reference
