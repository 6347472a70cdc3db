#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace tavrin {

struct DecodedChar {
  char32_t code;
  std::size_t length;  // bytes taken from the text
};

// Decodes the character at the start of a non-empty UTF-8 text. A malformed sequence
// decodes as U+FFFD taking one byte, so no input stops a scan.
DecodedChar decode_utf8(std::string_view text);
void append_utf8(std::string& out, char32_t c);

// Character properties from the Unicode Character Database.
bool is_white_space(char32_t c);
bool is_alphabetic(char32_t c);
// General categories Nd, Nl and No.
bool is_numeric(char32_t c);
bool is_grapheme_extend(char32_t c);
// General categories Cc, Cf, Cs, Co, Cn, Zl, Zp and Zs: characters a debug text escapes.
bool is_escaped_category(char32_t c);

}  // namespace tavrin
