#pragma once

// A model of when the eager operators would give each verdict under their plain rules, the
// measure the eager tree is held to: a connective takes the earlier of its operands' watermarks
// as its own and walks on past it only while the faster operand alone decides; an eventually
// or globally stops its queue at the first time that is neither complete nor decided and
// answers, as its watermark, how far every window is complete; an until looks at a time only
// once the left watermark covers it. The model is written for booleans from those rules alone,
// not from the operators, and keeps their buffers as plain lists.

#include <cstddef>
#include <vector>

#include "duration.hpp"
#include "reference_semantics.hpp"

namespace tavrin::reference {

struct PlainVerdict {
  Duration time;
  bool verdict;
};

// For each sample of the case, the verdicts that the plain rules give after it, in order.
std::vector<std::vector<PlainVerdict>> plain_eager_verdicts(const Case& c);

}  // namespace tavrin::reference
