#pragma once

#include <variant>

#include "boundary.hpp"
#include "monitor.hpp"
#include "name_cache.hpp"
#include "robustness.hpp"

namespace tavrin_python {

// One library monitor per value kind: booleans for the two qualitative semantics, floats for
// "DelayedQuantitative", intervals for "Rosi". Its options are read back from it.
using InnerMonitor = std::variant<tavrin::StlMonitor<bool>, tavrin::StlMonitor<double>,
                                  tavrin::StlMonitor<tavrin::RobustnessInterval>>;

struct MonitorState {
  InnerMonitor inner;
  NameCache name_cache;
};

// `Monitor`: a running monitor, bound to the thread that built it.
struct MonitorClass {
  using Contents = MonitorState;
  static constexpr const char* name = "Monitor";
  static constexpr const char* unsendable = "tavrin_python::Monitor";
  static PyTypeObject* type();
};

}  // namespace tavrin_python
