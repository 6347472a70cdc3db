#pragma once

#include <algorithm>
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

  // Comparisons sit in every search and merge over time, so they compare one wide key instead
  // of field by field.
  friend constexpr bool operator==(Duration a, Duration b) noexcept { return a.key() == b.key(); }
  friend constexpr bool operator<(Duration a, Duration b) noexcept { return a.key() < b.key(); }
  friend constexpr bool operator>(Duration a, Duration b) noexcept { return b < a; }
  friend constexpr bool operator<=(Duration a, Duration b) noexcept { return !(b < a); }
  friend constexpr bool operator>=(Duration a, Duration b) noexcept { return !(a < b); }
  friend constexpr std::strong_ordering operator<=>(Duration a, Duration b) noexcept {
    return a.key() <=> b.key();
  }

 private:
  __extension__ using Key = unsigned __int128;
  constexpr Key key() const noexcept { return (static_cast<Key>(secs) << 64) | nanos; }
};

inline constexpr Duration Duration::MAX{UINT64_MAX, Duration::NANOS_PER_SEC - 1};

// The failure of a sum beyond the largest duration; out of line, so that sums inline small.
[[noreturn, gnu::cold]] void fail_duration_overflow();

// Fails with "overflow when adding durations" instead of wrapping or saturating.
inline Duration operator+(Duration a, Duration b) {
  std::uint32_t nanos = a.nanos + b.nanos;
  const bool carry = nanos >= Duration::NANOS_PER_SEC;
  if (carry) nanos -= Duration::NANOS_PER_SEC;
  std::uint64_t secs;
  if (__builtin_add_overflow(a.secs, b.secs, &secs) ||
      __builtin_add_overflow(secs, std::uint64_t{carry}, &secs)) {
    fail_duration_overflow();
  }
  return {secs, nanos};
}

// a - b for b at or before a.
constexpr Duration unchecked_sub(Duration a, Duration b) noexcept {
  if (a.nanos >= b.nanos) return {a.secs - b.secs, a.nanos - b.nanos};
  return {a.secs - b.secs - 1, a.nanos + Duration::NANOS_PER_SEC - b.nanos};
}
// a + b for a sum known to fit a duration. Forced inline, like the min and max below: in the
// large update functions of the operators the compiler otherwise calls them.
[[gnu::always_inline]] constexpr Duration unchecked_add(Duration a, Duration b) noexcept {
  const std::uint32_t nanos = a.nanos + b.nanos;
  const bool carry = nanos >= Duration::NANOS_PER_SEC;
  return {a.secs + b.secs + carry, carry ? nanos - Duration::NANOS_PER_SEC : nanos};
}
// std::min and std::max of durations by value: the references they return keep durations in
// memory in the code of every update.
[[gnu::always_inline]] constexpr Duration earlier(Duration a, Duration b) noexcept {
  return b < a ? b : a;
}
[[gnu::always_inline]] constexpr Duration later(Duration a, Duration b) noexcept {
  return a < b ? b : a;
}
// The earlier of a and b, or a when b is absent. Through std::min, unlike the two above: the
// F/G updates, its callers, come out shorter so.
[[gnu::always_inline]] constexpr Duration earlier(Duration a, std::optional<Duration> b) noexcept {
  return b ? std::min(a, *b) : a;
}
// a - b, or zero when b > a.
constexpr Duration saturating_sub(Duration a, Duration b) noexcept {
  return b < a ? unchecked_sub(a, b) : Duration{};
}
// a - b, or absent when b > a.
constexpr std::optional<Duration> checked_sub(Duration a, Duration b) noexcept {
  if (b > a) return std::nullopt;
  return unchecked_sub(a, b);
}

// The nearest duration to x seconds, ties to the even nanosecond. Fails for a negative,
// NaN, infinite or too large x.
Duration duration_from_secs(double x);
double to_secs(Duration d);

}  // namespace tavrin
