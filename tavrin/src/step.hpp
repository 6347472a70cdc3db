#pragma once

#include <string>

#include "duration.hpp"
#include "interner.hpp"

namespace tavrin {

// One timed value of a signal: it holds from `timestamp` up to, not including, `valid_until`.
template <class T>
struct Step {
  Name signal;
  T value{};
  Duration timestamp;
  Duration valid_until = Duration::MAX;
};

// Step { signal: "x", value: 1.0, timestamp: 1.5s }
template <class T>
void write_debug(std::string& out, const Step<T>& step);

}  // namespace tavrin
