#pragma once

#include <string>

#include "interner.hpp"

namespace tavrin {

// The text of a comparison, shared by formula trees and the operators built from them:
// x > 1, speed < 2.5, speed > $limit. `sign` is '<' or '>'.
void write_threshold_comparison(std::string& out, Name signal, char sign, double threshold);
void write_variable_comparison(std::string& out, Name signal, char sign, Name variable);

}  // namespace tavrin
