/*
 * Writes a comparison as the signal, the sign with a space on each side, and then either the
 * threshold as a plain float or the variable prefixed with '$'.
 */
#include "comparison_text.hpp"

#include "text_forms.hpp"

namespace tavrin {

namespace {

void write_signal_and_sign(std::string& out, Name signal, char sign) {
  out += signal.view();
  out += ' ';
  out += sign;
  out += ' ';
}

}  // namespace

void write_threshold_comparison(std::string& out, Name signal, char sign, double threshold) {
  write_signal_and_sign(out, signal, sign);
  write_plain_float(out, threshold);
}

void write_variable_comparison(std::string& out, Name signal, char sign, Name variable) {
  write_signal_and_sign(out, signal, sign);
  out += '$';
  out += variable.view();
}

}  // namespace tavrin
