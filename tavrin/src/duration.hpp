#pragma once

#include <compare>
#include <cstdint>
#include <optional>

namespace tavrin {

// A non-negative span of time from the input's origin, exact to the nanosecond.
struct Duration {
  std::uint64_t secs = 0;
  std::uint32_t nanos = 0;  // always below NANOS_PER_SEC

  static constexpr std::uint32_t NANOS_PER_SEC = 1'000'000'000;
  // Stands for an open-ended span; arithmetic on input times never yields it.
  static const Duration MAX;

  static constexpr Duration from_nanos(std::uint64_t n) {
    return {n / NANOS_PER_SEC, static_cast<std::uint32_t>(n % NANOS_PER_SEC)};
  }
  static constexpr Duration from_secs(std::uint64_t s) { return {s, 0}; }

  friend constexpr auto operator<=>(const Duration&, const Duration&) = default;
};

inline constexpr Duration Duration::MAX{UINT64_MAX, Duration::NANOS_PER_SEC - 1};

// Fails with "overflow when adding durations" instead of wrapping or saturating.
Duration operator+(Duration a, Duration b);
// a - b, or zero when b > a.
Duration saturating_sub(Duration a, Duration b);
// a - b, or absent when b > a.
std::optional<Duration> checked_sub(Duration a, Duration b);

// The nearest duration to x seconds, ties to the even nanosecond. Fails for a negative,
// NaN, infinite or too large x.
Duration duration_from_secs(double x);
double to_secs(Duration d);

}  // namespace tavrin
