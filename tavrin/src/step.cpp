/*
 * Writes the debug form of a step, with its value written by its value kind's semantics.
 */
#include "step.hpp"

#include "robustness.hpp"
#include "text_forms.hpp"

namespace tavrin {

template <class T>
void write_debug(std::string& out, const Step<T>& step) {
  out += "Step { signal: ";
  write_debug_quoted(out, step.signal.view());
  out += ", value: ";
  RobustnessSemantics<T>::write_debug(out, step.value);
  out += ", timestamp: ";
  write_duration(out, step.timestamp);
  out += " }";
}

// Instantiated here for the three value kinds, because the template body is defined only in this
// file.
template void write_debug(std::string& out, const Step<double>& step);
template void write_debug(std::string& out, const Step<bool>& step);
template void write_debug(std::string& out, const Step<RobustnessInterval>& step);

}  // namespace tavrin
