/*
 * UTF-8 decoding and encoding, plus character property tests that binary-search inclusive
 * code-point ranges from unicode_tables.inc, which must be sorted by their first code point.
 */
#include "unicode.hpp"

#include <algorithm>
#include <span>

namespace tavrin {
namespace {

struct CodeRange {
  char32_t first;
  char32_t last;
};

#include "unicode_tables.inc"

constexpr char32_t REPLACEMENT = 0xFFFD;
constexpr char32_t LAST_CODE_POINT = 0x10FFFF;

// upper_bound finds the first range starting after c, so only the range before it can hold c. With
// the one range [0x30, 0x39], 0x35 is found in it, while 0x20 lands before the first range and is
// refused.
bool in_ranges(std::span<const CodeRange> ranges, char32_t c) {
  const auto after = std::upper_bound(ranges.begin(), ranges.end(), c,
                                      [](char32_t x, const CodeRange& r) { return x < r.first; });
  return after != ranges.begin() && c <= std::prev(after)->last;
}

bool is_continuation(unsigned char byte) { return (byte & 0xC0) == 0x80; }

}  // namespace

DecodedChar decode_utf8(std::string_view text) {
  const auto lead = static_cast<unsigned char>(text[0]);
  if (lead < 0x80) return {lead, 1};

  std::size_t length;
  char32_t code;
  // The narrowest code point each length may carry, so overlong forms are refused.
  char32_t lowest;
  // Lead bytes outside these three blocks are continuation bytes, or would start an overlong form
  // or one past U+10FFFF, and are refused.
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
    code = lead & 0x1Fu;
    lowest = 0x80;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    code = lead & 0x0Fu;
    lowest = 0x800;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    code = lead & 0x07u;
    lowest = 0x10000;
  } else {
    return {REPLACEMENT, 1};
  }
  if (text.size() < length) return {REPLACEMENT, 1};
  for (std::size_t i = 1; i < length; ++i) {
    const auto byte = static_cast<unsigned char>(text[i]);
    // On a broken sequence only the lead byte is consumed, so the next call starts at the byte
    // that broke it.
    if (!is_continuation(byte)) return {REPLACEMENT, 1};
    code = (code << 6) | (byte & 0x3Fu);
  }
  // E0 80 80 decodes to 0, below 0x800, and is refused as overlong; surrogates and values past
  // U+10FFFF are refused too.
  if (code < lowest || code > LAST_CODE_POINT || (code >= 0xD800 && code <= 0xDFFF)) {
    return {REPLACEMENT, 1};
  }
  return {code, length};
}

void append_utf8(std::string& out, char32_t c) {
  // A value that is no Unicode scalar value would make the text invalid UTF-8.
  if (c > LAST_CODE_POINT || (c >= 0xD800 && c <= 0xDFFF)) c = REPLACEMENT;
  const auto byte = [&out](char32_t bits) { out += static_cast<char>(bits); };
  // One to four bytes chosen by the size of c: U+00B5 gives C2 B5.
  if (c < 0x80) {
    byte(c);
  } else if (c < 0x800) {
    byte(0xC0 | (c >> 6));
    byte(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    byte(0xE0 | (c >> 12));
    byte(0x80 | ((c >> 6) & 0x3F));
    byte(0x80 | (c & 0x3F));
  } else {
    byte(0xF0 | (c >> 18));
    byte(0x80 | ((c >> 12) & 0x3F));
    byte(0x80 | ((c >> 6) & 0x3F));
    byte(0x80 | (c & 0x3F));
  }
}

bool is_white_space(char32_t c) { return in_ranges(WHITE_SPACE, c); }
bool is_alphabetic(char32_t c) { return in_ranges(ALPHABETIC, c); }
bool is_numeric(char32_t c) { return in_ranges(NUMERIC, c); }
bool is_grapheme_extend(char32_t c) { return in_ranges(GRAPHEME_EXTEND, c); }

// A value beyond the last code point is no character at all; escaping it keeps a debug text
// readable.
bool is_escaped_category(char32_t c) {
  return c > LAST_CODE_POINT || in_ranges(ESCAPED_CATEGORY, c);
}

}  // namespace tavrin
