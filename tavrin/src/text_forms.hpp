#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "duration.hpp"

namespace tavrin {

// Each writer appends to `out`. Every text the system shows is built from these forms.

// Shortest round-trip digits, never an exponent: 3, 0.5, -0, inf, -inf, NaN.
void write_plain_float(std::string& out, double x);
// Like the plain form with at least one fractional digit for 1e-4 <= |x| < 1e16 and zero,
// exponent notation elsewhere: 1.0, -0.0, 1e16, 1.5e-5.
void write_debug_float(std::string& out, double x);
// 0ns, 5ns, 1.5µs, 250ms, 1.000000001s.
void write_duration(std::string& out, Duration d);
// A UTF-8 text between double quotes, with escapes for control, format and combining
// characters.
void write_debug_quoted(std::string& out, std::string_view text);
// One character between single quotes, escaped like a quoted text.
void write_debug_char(std::string& out, char32_t c);
// Some('x') or None.
void write_debug_optional_char(std::string& out, std::optional<char32_t> c);

}  // namespace tavrin
