#pragma once

#include <variant>

#include "boundary.hpp"
#include "monitor_output.hpp"
#include "robustness.hpp"

namespace tavrin_python {

// `MonitorOutput`: the immutable result of one update, of the value kind of the monitor that
// made it. Not instantiable from Python and not bound to a thread; every Python list, tuple
// and dict is built when asked for.
struct MonitorOutputClass {
  using Contents = std::variant<tavrin::MonitorOutput<bool>, tavrin::MonitorOutput<double>,
                                tavrin::MonitorOutput<tavrin::RobustnessInterval>>;
  static constexpr const char* name = "MonitorOutput";
  static constexpr const char* unsendable = nullptr;
  static PyTypeObject* type();
};

// A new MonitorOutput in `memory`, owning `result`, moved once, into the object.
template <class Y>
Ref new_monitor_output(Reserved<MonitorOutputClass>& memory, tavrin::MonitorOutput<Y>&& result) {
  return memory.fill(std::move(result));
}

}  // namespace tavrin_python
