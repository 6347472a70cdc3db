#include "unicode.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

namespace tavrin {
namespace {

using namespace std::literals;

struct DecodeCase {
  std::string_view bytes;
  char32_t code;
  std::size_t length;
};

TEST(Utf8, DecodesEachLengthAndItsBoundaries) {
  const std::vector<DecodeCase> cases = {
      {"\0"sv, 0x0, 1},
      {"A", 0x41, 1},
      {"\x7F", 0x7F, 1},
      {"\xC2\x80", 0x80, 2},
      {"\xDF\xBF", 0x7FF, 2},
      {"\xE0\xA0\x80", 0x800, 3},
      {"\xED\x9F\xBF", 0xD7FF, 3},
      {"\xEE\x80\x80", 0xE000, 3},
      {"\xEF\xBF\xBF", 0xFFFF, 3},
      {"\xF0\x90\x80\x80", 0x10000, 4},
      {"\xF4\x8F\xBF\xBF", 0x10FFFF, 4},
      {"\xC3\xA9tail", 0xE9, 2},
  };
  for (const auto& c : cases) {
    const DecodedChar decoded = decode_utf8(c.bytes);
    EXPECT_EQ(decoded.code, c.code) << std::hex << static_cast<unsigned>(c.code);
    EXPECT_EQ(decoded.length, c.length) << std::hex << static_cast<unsigned>(c.code);
  }
}

TEST(Utf8, MalformedSequenceIsOneReplacementByte) {
  const std::vector<std::string_view> malformed = {
      "\x80",  // continuation without a lead
      "\xBF",
      "\xC0\x80",          // overlong NUL
      "\xC1\xBF",          // overlong U+007F
      "\xE0\x9F\xBF",      // overlong U+07FF
      "\xF0\x8F\xBF\xBF",  // overlong U+FFFF
      "\xED\xA0\x80",      // surrogate U+D800
      "\xED\xBF\xBF",      // surrogate U+DFFF
      "\xF4\x90\x80\x80",  // beyond U+10FFFF
      "\xF5\x80\x80\x80",
      "\xFF",
      "\xE2\x82",  // cut short
      "\xF0\x9F\x98",
      "\xE2\x28\xA1",  // lead followed by a non-continuation
      "\xC3"
      "A",
  };
  for (const auto bytes : malformed) {
    const DecodedChar decoded = decode_utf8(bytes);
    EXPECT_EQ(decoded.code, U'\uFFFD') << testing::PrintToString(bytes);
    EXPECT_EQ(decoded.length, 1u) << testing::PrintToString(bytes);
  }
}

TEST(Utf8, AppendRoundTripsThroughDecode) {
  for (const char32_t c : {U'\0', U'\x7F', U'\x80', U'\u07FF', U'\u0800', U'\uD7FF', U'\uE000',
                           U'\uFFFF', U'\U00010000', U'\U0010FFFF'}) {
    std::string out = "x";
    append_utf8(out, c);
    const DecodedChar decoded = decode_utf8(std::string_view(out).substr(1));
    EXPECT_EQ(decoded.code, c);
    EXPECT_EQ(decoded.length, out.size() - 1);
  }
}

TEST(Utf8, AppendReplacesWhatIsNoScalarValue) {
  for (const char32_t c : {char32_t{0xD800}, char32_t{0xDFFF}, char32_t{0x110000}}) {
    std::string out;
    append_utf8(out, c);
    EXPECT_EQ(out, "\uFFFD");
  }
}

struct PropertyCase {
  char32_t c;
  bool white_space;
  bool alphabetic;
  bool numeric;
  bool grapheme_extend;
  bool escaped;
};

TEST(UnicodeProperties, AgreeWithTheCharacterDatabase) {
  // c, White_Space, Alphabetic, numeric, Grapheme_Extend, escaped category
  const std::vector<PropertyCase> cases = {
      {0x0000, false, false, false, false, true},  // first code point, Cc
      {0x0008, false, false, false, false, true},
      {0x0009, true, false, false, false, true},  // first White_Space
      {0x000D, true, false, false, false, true},  // end of a White_Space range
      {0x000E, false, false, false, false, true},
      {0x0020, true, false, false, false, true},  // Zs
      {0x0021, false, false, false, false, false},
      {0x002F, false, false, false, false, false},
      {0x0030, false, false, true, false, false},  // Nd
      {0x0039, false, false, true, false, false},
      {0x003A, false, false, false, false, false},
      {0x0040, false, false, false, false, false},
      {0x0041, false, true, false, false, false},  // first Alphabetic
      {0x005A, false, true, false, false, false},
      {0x005B, false, false, false, false, false},
      {0x007E, false, false, false, false, false},
      {0x007F, false, false, false, false, true},  // Cc
      {0x0085, true, false, false, false, true},   // next line, Cc
      {0x00A0, true, false, false, false, true},   // no-break space, Zs
      {0x00AD, false, false, false, false, true},  // soft hyphen, Cf
      {0x00B2, false, false, true, false, false},  // superscript two, No
      {0x00BD, false, false, true, false, false},  // one half, No
      {0x00E9, false, true, false, false, false},
      {0x02FF, false, false, false, false, false},
      {0x0300, false, false, false, true, false},  // first Grapheme_Extend
      {0x0301, false, false, false, true, false},
      {0x0345, false, true, false, true, false},  // Other_Alphabetic mark
      {0x036F, false, false, false, true, false},
      {0x0370, false, true, false, false, false},
      {0x0378, false, false, false, false, true},  // unassigned
      {0x03A9, false, true, false, false, false},  // Greek
      {0x0416, false, true, false, false, false},  // Cyrillic
      {0x05D0, false, true, false, false, false},  // Hebrew
      {0x0660, false, false, true, false, false},  // Arabic-Indic digit
      {0x0966, false, false, true, false, false},  // Devanagari digit
      {0x1680, true, false, false, false, true},   // Ogham space
      {0x180E, false, false, false, false, true},  // Mongolian vowel separator, Cf
      {0x200A, true, false, false, false, true},
      {0x200B, false, false, false, false, true},  // zero width space, Cf
      {0x200C, false, false, false, true, true},   // zero width non-joiner, Cf
      {0x200D, false, false, false, false, true},  // zero width joiner, Cf
      {0x2028, true, false, false, false, true},   // Zl
      {0x2029, true, false, false, false, true},   // Zp
      {0x2164, false, true, true, false, false},   // Roman numeral, Nl
      {0x3000, true, false, false, false, true},   // ideographic space
      {0x3007, false, true, true, false, false},   // ideographic zero, Nl
      {0x4E00, false, true, false, false, false},  // a UCD First/Last range
      {0x6C34, false, true, false, false, false},
      {0x9FFF, false, true, false, false, false},
      {0xAC00, false, true, false, false, false},  // Hangul
      {0xD7A3, false, true, false, false, false},
      {0xD7A4, false, false, false, false, true},  // unassigned
      {0xD800, false, false, false, false, true},  // Cs
      {0xDFFF, false, false, false, false, true},
      {0xE000, false, false, false, false, true},  // Co
      {0xF8FF, false, false, false, false, true},
      {0xF900, false, true, false, false, false},
      {0xFE0F, false, false, false, true, false},    // variation selector
      {0xFFFD, false, false, false, false, false},   // So
      {0xFFFE, false, false, false, false, true},    // noncharacter
      {0x1D7CE, false, false, true, false, false},   // mathematical digit
      {0x1F600, false, false, false, false, false},  // emoji, So
      {0x2A6DF, false, true, false, false, false},   // last of a range
      {0x2A6E0, false, false, false, false, true},
      {0x323AF, false, true, false, false, false},
      {0xE0001, false, false, false, false, true},  // language tag, Cf
      {0xE0100, false, false, false, true, false},
      {0xE01EF, false, false, false, true, false},  // last Grapheme_Extend
      {0xE01F0, false, false, false, false, true},
      {0x10FFFD, false, false, false, false, true},  // Co
      {0x10FFFF, false, false, false, false, true},  // last code point
      {0x110000, false, false, false, false, true},  // no code point
  };
  for (const auto& c : cases) {
    char name[16];
    std::snprintf(name, sizeof name, "U+%04X", static_cast<unsigned>(c.c));
    SCOPED_TRACE(name);
    EXPECT_EQ(is_white_space(c.c), c.white_space);
    EXPECT_EQ(is_alphabetic(c.c), c.alphabetic);
    EXPECT_EQ(is_numeric(c.c), c.numeric);
    EXPECT_EQ(is_grapheme_extend(c.c), c.grapheme_extend);
    EXPECT_EQ(is_escaped_category(c.c), c.escaped);
  }
}

}  // namespace
}  // namespace tavrin
