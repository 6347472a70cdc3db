/*
 * Checks the text writers against fixed expected strings: the plain and debug forms of floats, the
 * unit-switching form of durations, and the debug-quoted forms of strings and characters. Small
 * wrappers turn each float writer into a function returning a fresh string. Each table test walks
 * its rows and, on a mismatch, prints extra context (the other float form, or the raw duration
 * fields) so the failing row can be found. One test shows that every writer appends to what the
 * string already holds.
 */
#include "text_forms.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tavrin {
namespace {

using namespace std::literals;

// Builds long digit runs, such as the 323 zeros before the 5 in the plain form of 5e-324, which
// would be unreadable if written out.
std::string zeros(std::size_t n) { return std::string(n, '0'); }

std::string plain(double x) {
  std::string out;
  write_plain_float(out, x);
  return out;
}

std::string debug(double x) {
  std::string out;
  write_debug_float(out, x);
  return out;
}

// As the rows show, the plain form writes every digit with no exponent. The debug form keeps ".0"
// on whole numbers and uses an exponent for small and large magnitudes: 0.0001 stays positional
// but 0.00009999 becomes 9.999e-5, and 9999999999999998 stays whole but 1e16 becomes "1e16".
struct FloatCase {
  double value;
  std::string plain;
  std::string debug;
};

TEST(FloatTextForms, PlainAndDebugFormsOfEachValue) {
  const double inf = std::numeric_limits<double>::infinity();
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // Both signs of NaN print as "NaN", while -0 keeps its sign.
  const std::vector<FloatCase> cases = {
      {3.0, "3", "3.0"},
      {0.5, "0.5", "0.5"},
      {100.25, "100.25", "100.25"},
      {-2.0, "-2", "-2.0"},
      {0.0, "0", "0.0"},
      {-0.0, "-0", "-0.0"},
      {0.1 + 0.2, "0.30000000000000004", "0.30000000000000004"},
      {0.0001, "0.0001", "0.0001"},
      {0.00009999, "0.00009999", "9.999e-5"},
      {std::nextafter(0.0001, 0.0), "0.00009999999999999999", "9.999999999999999e-5"},
      {0.000015, "0.000015", "1.5e-5"},
      {-0.000015, "-0.000015", "-1.5e-5"},
      {1e-7, "0.0000001", "1e-7"},
      {1e15, "1" + zeros(15), "1" + zeros(15) + ".0"},
      {9.999999999999998e15, "9999999999999998", "9999999999999998.0"},
      {1e16, "1" + zeros(16), "1e16"},
      {-2.5e20, "-25" + zeros(19), "-2.5e20"},
      {1e21, "1" + zeros(21), "1e21"},
      {1e300, "1" + zeros(300), "1e300"},
      {5e-324, "0." + zeros(323) + "5", "5e-324"},
      {std::numeric_limits<double>::max(), "17976931348623157" + zeros(292),
       "1.7976931348623157e308"},
      {nan, "NaN", "NaN"},
      {-nan, "NaN", "NaN"},
      {inf, "inf", "inf"},
      {-inf, "-inf", "-inf"},
  };
  for (const auto& c : cases) {
    // Each failure message names the other form, so a mismatch shows which row it came from.
    EXPECT_EQ(plain(c.value), c.plain) << "debug form " << c.debug;
    EXPECT_EQ(debug(c.value), c.debug) << "plain form " << c.plain;
  }
}

// Starting from "x=" proves the writers append rather than overwrite, in the order they are
// called.
TEST(TextForms, WritersAppend) {
  std::string out = "x=";
  write_plain_float(out, 1.5);
  out += ' ';
  write_duration(out, Duration::from_nanos(1'500));
  out += ' ';
  write_debug_optional_char(out, U'a');
  EXPECT_EQ(out, "x=1.5 1.5\u00B5s Some('a')");
}

struct DurationCase {
  Duration duration;
  std::string text;
};

// Units step up at each factor of 1000 ns, and the fraction keeps only the digits it needs: 1'001
// ns is 1.001µs and 1'000'001 ns is 1.000001ms. Duration::MAX shows the full 64-bit seconds count
// with nine nanosecond digits.
TEST(DurationTextForm, SwitchesUnitsAndCutsTrailingZeros) {
  const std::vector<DurationCase> cases = {
      {Duration{}, "0ns"},
      {Duration::from_nanos(5), "5ns"},
      {Duration::from_nanos(999), "999ns"},
      {Duration::from_nanos(1'000), "1\u00B5s"},
      {Duration::from_nanos(1'001), "1.001\u00B5s"},
      {Duration::from_nanos(1'500), "1.5\u00B5s"},
      {Duration::from_nanos(10'000), "10\u00B5s"},
      {Duration::from_nanos(999'999), "999.999\u00B5s"},
      {Duration::from_nanos(1'000'000), "1ms"},
      {Duration::from_nanos(1'000'001), "1.000001ms"},
      {Duration::from_nanos(1'234'567), "1.234567ms"},
      {Duration::from_nanos(250'000'000), "250ms"},
      {Duration::from_nanos(999'999'999), "999.999999ms"},
      {Duration::from_secs(1), "1s"},
      {Duration{1, 500'000'000}, "1.5s"},
      {Duration::from_secs(60), "60s"},
      {Duration{1, 1'000}, "1.000001s"},
      {Duration{1, 1}, "1.000000001s"},
      {Duration::MAX, "18446744073709551615.999999999s"},
  };
  for (const auto& c : cases) {
    std::string out;
    write_duration(out, c.duration);
    // The raw fields are printed because the text itself is what is under test.
    EXPECT_EQ(out, c.text) << c.duration.secs << "s + " << c.duration.nanos << "ns";
  }
}

TEST(DurationTextForm, MicroIsTheMicroSign) {
  std::string out;
  write_duration(out, Duration::from_nanos(1'000));
  EXPECT_EQ(out, "1\xC2\xB5s");
}

struct QuotedCase {
  std::string_view text;
  std::string quoted;
};

TEST(DebugQuoting, EscapesControlFormatAndCombiningCharacters) {
  const std::vector<QuotedCase> cases = {
      {"x", R"("x")"},
      {"", R"("")"},
      {"a\"b", R"("a\"b")"},
      {"it's", R"("it's")"},
      {"end of input", R"("end of input")"},
      {"a\te\u0301", R"("a\te\u{301}")"},
      {"\u0301x", R"("\u{301}x")"},
      {"a\0b"sv, R"("a\0b")"},
      {"\r\n\\", R"("\r\n\\")"},
      {"\a\x7F", R"("\u{7}\u{7f}")"},
      {"no\u00A0break", R"("no\u{a0}break")"},
      {"a b\u3000c\u2028d\u2029", R"("a b\u{3000}c\u{2028}d\u{2029}")"},
      {"soft\u00ADhyphen\u200Bgap", R"("soft\u{ad}hyphen\u{200b}gap")"},
      {"\u200D\uFE0F", R"("\u{200d}\u{fe0f}")"},
      {"\u0378\uFFFE\U0010FFFF", R"("\u{378}\u{fffe}\u{10ffff}")"},
      {"\uE000", R"("\u{e000}")"},
      {"\u00E9\u00B5\u0416\u4E00\U0001F600\uFFFD", "\"\u00E9\u00B5\u0416\u4E00\U0001F600\uFFFD\""},
      {"bad\xFF"
       "byte",
       "\"bad\uFFFDbyte\""},
  };
  for (const auto& c : cases) {
    std::string out;
    write_debug_quoted(out, c.text);
    EXPECT_EQ(out, c.quoted);
  }
}

struct CharCase {
  std::optional<char32_t> c;
  std::string written;
};

// Unlike strings, characters escape the single quote but not the double quote, and an empty
// optional is written None.
TEST(DebugQuoting, OptionalCharacterEscapesTheSingleQuoteOnly) {
  const std::vector<CharCase> cases = {
      {U'x', "Some('x')"},
      {U')', "Some(')')"},
      {U'\'', R"(Some('\''))"},
      {U'"', R"(Some('"'))"},
      {U'\n', R"(Some('\n'))"},
      {U'\0', R"(Some('\0'))"},
      {U'\\', R"(Some('\\'))"},
      {U' ', "Some(' ')"},
      {U'\u00A0', R"(Some('\u{a0}'))"},
      {U'\u0301', R"(Some('\u{301}'))"},
      {U'\u00E9', "Some('\u00E9')"},
      {std::nullopt, "None"},
  };
  for (const auto& c : cases) {
    std::string out;
    write_debug_optional_char(out, c.c);
    EXPECT_EQ(out, c.written);
  }
}

// Written alone, the character has no Some(...) wrapper.
TEST(DebugQuoting, CharacterAloneIsBetweenSingleQuotes) {
  std::string out;
  write_debug_char(out, U'\t');
  EXPECT_EQ(out, R"('\t')");
}

}  // namespace
}  // namespace tavrin
