#pragma once

#include <ostream>
#include <string>

#include "duration.hpp"
#include "internal_failure.hpp"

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

inline void PrintTo(const Duration& d, std::ostream* os) {
  *os << "Duration{" << d.secs << ", " << d.nanos << "}";
}

}  // namespace tavrin
