/*
 * Appends the text forms declared in text_forms.hpp to a caller's string. Floats first pass
 * write_special_or_sign, which settles NaN, the infinities and the sign. shortest_digits then
 * turns the magnitude into shortest round-trip digits with a decimal exponent, and
 * write_positional or the exponent branch of write_debug_float lays those digits out. Quoted texts
 * and single characters are escaped one character at a time by write_debug_escaped, and any error
 * from std::to_chars ends in fail().
 */
#include "text_forms.hpp"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <system_error>

#include "internal_failure.hpp"
#include "unicode.hpp"

namespace tavrin {
namespace {

// The shortest round-trip digits of a finite, non-zero |x|, read as 0.d1...dn x 10^exponent.
struct Digits {
  char text[20];  // at most 17 significant digits
  int count = 0;
  // The exponent of the 0.d1...dn form, one above the scientific one: 1234.5 is stored as text
  // "12345" with exponent 4.
  int exponent = 0;

  std::string_view view() const { return {text, static_cast<std::size_t>(count)}; }
};

// Takes a finite, positive magnitude; callers handle the sign, zero, NaN and the infinities first.
// For example, 0.0015 prints as 1.5e-03, the loop copies "15" without the point and stops at 'e',
// and -3 becomes -2, since 0.0015 is 0.15 x 10^-2.
Digits shortest_digits(double magnitude) {
  // Scientific format makes std::to_chars give the shortest round-trip digits as d.ddde±x.
  char buffer[32];
  const auto [end, ec] =
      std::to_chars(buffer, buffer + sizeof buffer, magnitude, std::chars_format::scientific);
  if (ec != std::errc{}) fail("cannot write the digits of a float");

  Digits digits;
  const char* p = buffer;
  for (; p != end && *p != 'e'; ++p) {
    if (*p != '.') digits.text[digits.count++] = *p;
  }
  int scientific_exponent = 0;
  // p + 1 steps over the 'e'; std::from_chars reads a leading minus but not a plus, so a '+' is
  // skipped as well.
  std::from_chars(p + 1 + (p[1] == '+'), end, scientific_exponent);
  digits.exponent = scientific_exponent + 1;
  return digits;
}

template <class Integer>
void write_integer(std::string& out, Integer value, int base = 10) {
  char buffer[24];
  const auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value, base);
  if (ec != std::errc{}) fail("cannot write an integer");
  out.append(buffer, end);
}

// Writes NaN and the infinities, and the sign of any other value; false when x is one of the
// former.
bool write_special_or_sign(std::string& out, double x) {
  if (std::isnan(x)) {
    out += "NaN";
    return false;
  }
  // The sign is written for -0.0 and -inf too, but never for a NaN, whatever its sign bit.
  if (std::signbit(x)) out += '-';
  if (std::isinf(x)) {
    out += "inf";
    return false;
  }
  return true;
}

// Positional notation of a finite, non-zero magnitude; returns whether it wrote a point.
bool write_positional(std::string& out, const Digits& d) {
  const std::string_view digits = d.view();
  if (d.exponent <= 0) {
    out += "0.";
    out.append(static_cast<std::size_t>(-d.exponent), '0');
    out += digits;
    return true;
  }
  const auto whole = static_cast<std::size_t>(d.exponent);
  if (whole < digits.size()) {
    out += digits.substr(0, whole);
    out += '.';
    out += digits.substr(whole);
    return true;
  }
  // An integer value: 1500 (digits "15", exponent 4) gives "15" and two zeros with no point, which
  // write_debug_float answers by adding ".0".
  out += digits;
  out.append(whole - digits.size(), '0');
  return false;
}

void write_unicode_escape(std::string& out, char32_t c) {
  out += "\\u{";
  write_integer(out, static_cast<std::uint32_t>(c), 16);
  out += '}';
}

enum class Quote : char { Double = '"', Single = '\'' };

// One character of a debug text; only the quote that encloses the text is escaped.
void write_debug_escaped(std::string& out, char32_t c, Quote quote) {
  switch (c) {
    case U'\0':
      out += "\\0";
      return;
    case U'\t':
      out += "\\t";
      return;
    case U'\r':
      out += "\\r";
      return;
    case U'\n':
      out += "\\n";
      return;
    case U'\\':
      out += "\\\\";
      return;
    default:
      break;
  }
  // Only the enclosing quote is escaped: a single quote inside a double-quoted text stays as it
  // is.
  if (c == static_cast<char32_t>(quote)) {
    out += '\\';
    out += static_cast<char>(quote);
    return;
  }
  if (is_grapheme_extend(c) || (c != U' ' && is_escaped_category(c))) {
    write_unicode_escape(out, c);
    return;
  }
  append_utf8(out, c);
}

}  // namespace

void write_plain_float(std::string& out, double x) {
  if (!write_special_or_sign(out, x)) return;
  if (x == 0.0) {
    out += '0';
    return;
  }
  write_positional(out, shortest_digits(std::fabs(x)));
}

void write_debug_float(std::string& out, double x) {
  if (!write_special_or_sign(out, x)) return;
  const double magnitude = std::fabs(x);
  if (magnitude == 0.0) {
    out += "0.0";
    return;
  }
  const Digits d = shortest_digits(magnitude);
  if (magnitude >= 1e-4 && magnitude < 1e16) {
    if (!write_positional(out, d)) out += ".0";
    return;
  }
  const std::string_view digits = d.view();
  // Exponent form: 1.5e-5 has digits "15" and exponent -4, so it is written "1.5e-5". 1e16 has
  // digits "1" and exponent 17, so it is written "1e16" with no point.
  out += digits[0];
  if (digits.size() > 1) {
    out += '.';
    out += digits.substr(1);
  }
  out += 'e';
  write_integer(out, d.exponent - 1);
}

void write_duration(std::string& out, Duration d) {
  std::uint64_t integer;
  std::uint32_t fraction;
  int width;
  const char* unit;
  // The largest unit the duration reaches is chosen, and the remainder becomes a fraction of fixed
  // width: 1 s and 1 ns gives 1 and 000000001, while 1'500 ns gives 1 and 500 in microseconds.
  if (d.secs > 0) {
    integer = d.secs;
    fraction = d.nanos;
    width = 9;
    unit = "s";
  } else if (d.nanos >= 1'000'000) {
    integer = d.nanos / 1'000'000;
    fraction = d.nanos % 1'000'000;
    width = 6;
    unit = "ms";
  } else if (d.nanos >= 1'000) {
    integer = d.nanos / 1'000;
    fraction = d.nanos % 1'000;
    width = 3;
    unit = "\u00B5s";
  } else {
    integer = d.nanos;
    fraction = 0;
    width = 0;
    unit = "ns";
  }
  write_integer(out, integer);
  if (fraction != 0) {
    char digits[9];
    for (int i = width - 1; i >= 0; --i) {
      digits[i] = static_cast<char>('0' + fraction % 10);
      fraction /= 10;
    }
    int kept = width;
    while (digits[kept - 1] == '0') --kept;
    out += '.';
    out.append(digits, static_cast<std::size_t>(kept));
  }
  out += unit;
}

void write_debug_quoted(std::string& out, std::string_view text) {
  out += '"';
  while (!text.empty()) {
    const DecodedChar decoded = decode_utf8(text);
    write_debug_escaped(out, decoded.code, Quote::Double);
    text.remove_prefix(decoded.length);
  }
  out += '"';
}

void write_debug_char(std::string& out, char32_t c) {
  out += '\'';
  write_debug_escaped(out, c, Quote::Single);
  out += '\'';
}

void write_debug_optional_char(std::string& out, std::optional<char32_t> c) {
  if (!c) {
    out += "None";
    return;
  }
  out += "Some(";
  write_debug_char(out, *c);
  out += ')';
}

}  // namespace tavrin
