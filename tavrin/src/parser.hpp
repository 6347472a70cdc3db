#pragma once

#include <cstddef>
#include <expected>
#include <string>
#include <string_view>

#include "formula_definition.hpp"

namespace tavrin {

// The first syntax error of a formula text; `position` is a byte offset into its UTF-8 text.
struct ParseError {
  std::string message;
  std::size_t position = 0;

  // "Parse error at position {}: {}"
  std::string to_string() const;
};

// The whole text must be one formula. An interval bound of 2^64 s or more is an internal
// failure rather than a parse error.
std::expected<FormulaPtr, ParseError> parse_formula(std::string_view text);

}  // namespace tavrin
