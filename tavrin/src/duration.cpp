#include "duration.hpp"

#include <cmath>

#include "internal_failure.hpp"

namespace tavrin {

namespace {

constexpr char OVERFLOW_MESSAGE[] = "overflow when adding durations";

// Below this a float is zero nanoseconds whichever way it rounds, and at or above it every
// float's fraction is a whole multiple of 2^-(31 + 52), which the exact rounding relies on.
const double SMALLEST_NONZERO = std::ldexp(1.0, -31);
constexpr int FRACTION_BITS = 31 + 52;

__extension__ using Wide = unsigned __int128;

}  // namespace

void fail_duration_overflow() { fail(OVERFLOW_MESSAGE); }

Duration duration_from_secs(double x) {
  if (x < 0) fail("cannot convert float seconds to Duration: value is negative");
  if (!(x < std::ldexp(1.0, 64))) {
    fail("cannot convert float seconds to Duration: value is either too big or NaN");
  }
  if (x < SMALLEST_NONZERO) return {};

  const double whole = std::floor(x);
  // Exact: the fraction of a float is a float with no more significant bits.
  const double fraction = x - whole;
  const auto scaled = static_cast<Wide>(std::ldexp(fraction, FRACTION_BITS));
  const Wide product = scaled * Duration::NANOS_PER_SEC;
  const Wide unit = static_cast<Wide>(1) << FRACTION_BITS;
  std::uint64_t nanos = static_cast<std::uint64_t>(product >> FRACTION_BITS);
  const Wide rest = product & (unit - 1);
  const Wide half = unit >> 1;
  if (rest > half || (rest == half && nanos % 2 == 1)) ++nanos;

  auto secs = static_cast<std::uint64_t>(whole);
  if (nanos == Duration::NANOS_PER_SEC) {
    nanos = 0;
    ++secs;  // cannot wrap: whole < 2^64 and a carry needs a fraction, so whole < 2^52
  }
  return {secs, static_cast<std::uint32_t>(nanos)};
}

double to_secs(Duration d) {
  return static_cast<double>(d.secs) + static_cast<double>(d.nanos) / 1e9;
}

}  // namespace tavrin
