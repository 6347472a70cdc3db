/*
 * Writes the debug text of a float robustness value, and of an interval as its two bounds, each
 * written as a float.
 */
#include "robustness.hpp"

#include "text_forms.hpp"

namespace tavrin {

void RobustnessSemantics<double>::write_debug(std::string& out, double x) {
  write_debug_float(out, x);
}

void RobustnessSemantics<RobustnessInterval>::write_debug(std::string& out, RobustnessInterval x) {
  out += "RobustnessInterval(";
  write_debug_float(out, x.lo);
  out += ", ";
  write_debug_float(out, x.hi);
  out += ')';
}

}  // namespace tavrin
