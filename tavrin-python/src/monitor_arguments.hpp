#pragma once

// The option texts of the Monitor constructor and its initial signal values: each check
// returns nothing with the Python exception of the refusal set.

#include <optional>
#include <string_view>
#include <vector>

#include "boundary.hpp"
#include "monitor_options.hpp"

namespace tavrin_python {

std::optional<tavrin::Algorithm> check_algorithm(std::string_view text);

// The deprecated spelling of the interpolation; warns when accepted, and fails when the
// warning filters turn that warning into an error.
std::optional<tavrin::SignalInterpolation> check_synchronization(std::string_view text);

std::optional<tavrin::SignalInterpolation> check_signal_interpolation(std::string_view text);

std::optional<tavrin::Semantics> check_semantics(std::string_view text);
// The option text that selects `semantics`: its name, but "Rosi" for the interval semantics.
std::string_view option_text(tavrin::Semantics semantics) noexcept;

// One entry of init_signals; `text` lives as long as `name_object`.
struct InitialValue {
  Ref name_object;
  std::string_view text;
  double value;
};

// The entries of a dict from str to numbers, in the dictionary's order; nothing with a
// TypeError set for anything else. A dictionary changed while read is an internal failure.
std::optional<std::vector<InitialValue>> read_initial_values(PyObject* object);

}  // namespace tavrin_python
