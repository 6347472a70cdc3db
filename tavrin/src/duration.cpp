#include "duration.hpp"

#include <bit>
#include <cmath>

#include "internal_failure.hpp"

namespace tavrin {

namespace {

constexpr char OVERFLOW_MESSAGE[] = "overflow when adding durations";

// Below this a float is zero nanoseconds whichever way it rounds, and at or above it every
// float's fraction is a whole multiple of 2^-(31 + 52), which the exact rounding relies on.
const double SMALLEST_NONZERO = std::ldexp(1.0, -31);
// The implicit leading bit of a normal float's 52-bit mantissa field.
constexpr std::uint64_t MANTISSA_UNIT = std::uint64_t{1} << 52;

__extension__ using Wide = unsigned __int128;

}  // namespace

void fail_duration_overflow() { fail(OVERFLOW_MESSAGE); }

Duration duration_from_secs(double x) {
  if (x < 0) fail("cannot convert float seconds to Duration: value is negative");
  if (!(x < std::ldexp(1.0, 64))) {
    fail("cannot convert float seconds to Duration: value is either too big or NaN");
  }
  if (x < SMALLEST_NONZERO) return {};

  // x = mantissa * 2^-shift exactly, read from the float's fields (x is normal here), so the
  // rounding below is integer work, with no calls into the maths library.
  const auto bits = std::bit_cast<std::uint64_t>(x);
  const std::uint64_t mantissa = (bits & (MANTISSA_UNIT - 1)) | MANTISSA_UNIT;
  const int exponent = static_cast<int>(bits >> 52) - 1075;
  if (exponent >= 0) return {mantissa << exponent, 0};  // x >= 2^52 is whole, and < 2^64
  const int shift = -exponent;                          // at most 31 + 52, since x >= 2^-31
  const std::uint64_t secs = shift < 64 ? mantissa >> shift : 0;
  // The fraction is fraction_bits / 2^shift; times 10^9 it stays below 2^83.
  const std::uint64_t fraction_bits =
      shift < 53 ? mantissa & ((std::uint64_t{1} << shift) - 1) : mantissa;
  if (fraction_bits == 0) return {secs, 0};
  const Wide product = static_cast<Wide>(fraction_bits) * Duration::NANOS_PER_SEC;
  const Wide unit = static_cast<Wide>(1) << shift;
  std::uint64_t nanos = static_cast<std::uint64_t>(product >> shift);
  const Wide rest = product & (unit - 1);
  const Wide half = unit >> 1;
  if (rest > half || (rest == half && nanos % 2 == 1)) ++nanos;

  if (nanos == Duration::NANOS_PER_SEC) {
    // cannot wrap: a carry needs a fraction, so secs < 2^52
    return {secs + 1, 0};
  }
  return {secs, static_cast<std::uint32_t>(nanos)};
}

double to_secs(Duration d) {
  return static_cast<double>(d.secs) + static_cast<double>(d.nanos) / 1e9;
}

}  // namespace tavrin
