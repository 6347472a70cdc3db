#pragma once

#include <ostream>
#include <string>
#include <vector>

#include "duration.hpp"
#include "internal_failure.hpp"
#include "operator_interface.hpp"
#include "step.hpp"

namespace tavrin {

// The message of the internal failure that `call` ends in, or "no failure".
std::string failure_of(auto&& call) {
  try {
    call();
  } catch (const InternalFailure& failure) {
    return failure.message();
  }
  return "no failure";
}

// The outputs of one update of `op`, in a fresh list.
template <class Y>
std::vector<Step<Y>> run(StlOperatorTrait<Y>& op, const Step<double>& step) {
  std::vector<Step<Y>> out;
  op.update(step, out);
  return out;
}

inline void PrintTo(const Duration& d, std::ostream* os) {
  *os << "Duration{" << d.secs << ", " << d.nanos << "}";
}

}  // namespace tavrin
