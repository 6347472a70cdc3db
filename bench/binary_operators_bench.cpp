// Time and heap allocations per input sample of the connectives in each form and value kind,
// over (x > 0) ∧ ((y < 0) v ¬(x > 1)) fed x and y in turn. After a warm-up the operators
// must not allocate: each keeps the storage of its caches and scratch lists. Then the eager
// form against the delayed one where one operand stays undecided far behind the other:
// G[0, 100](x > 0) ∧ F[0, 10](y < 1); and where a slower operand keeps adding times behind
// what the faster one decided alone, which must cost the same whatever the ratio of rates.
#include <chrono>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <new>
#include <random>
#include <string>
#include <vector>

#include "allocation_counter.hpp"
#include "operators/atomic_operators.hpp"
#include "operators/binary_operators.hpp"
#include "operators/not_operator.hpp"
#include "operators/unary_temporal_operators.hpp"

using bench::allocations;

namespace tavrin {
namespace {

constexpr std::size_t WARM_UP = 10'000;
constexpr std::size_t SAMPLES = 1'000'000;

template <class Y>
OperatorPtr<Y> comparison(bool greater, const char* signal, double threshold) {
  Predicate predicate = greater ? Predicate{Predicate::GreaterThan{intern(signal), threshold}}
                                : Predicate{Predicate::LessThan{intern(signal), threshold}};
  return std::make_unique<Atomic<Y>>(std::move(predicate), false);
}

template <class Y, bool EAGER, bool ROSI>
void measure(const char* form, const char* kind) {
  And<Y, EAGER, ROSI> op(
      comparison<Y>(true, "x", 0),
      std::make_unique<Or<Y, EAGER, ROSI>>(comparison<Y>(false, "y", 0),
                                           std::make_unique<Not<Y>>(comparison<Y>(true, "x", 1))));
  op.get_signal_identifiers();
  std::mt19937 rng(7);
  std::uniform_real_distribution<double> value(-2, 2);
  const Name x = intern("x"), y = intern("y");
  std::vector<Step<Y>> out;
  std::size_t emitted = 0;
  auto feed = [&](std::size_t i) {
    out.clear();
    op.update({i % 2 ? y : x, value(rng), Duration::from_nanos(1'000'000 * (i / 2))}, out);
    emitted += out.size();
  };
  for (std::size_t i = 0; i < WARM_UP; ++i) feed(i);
  const std::size_t allocations_before = allocations;
  const auto start = std::chrono::steady_clock::now();
  for (std::size_t i = WARM_UP; i < WARM_UP + SAMPLES; ++i) feed(i);
  const std::chrono::duration<double, std::nano> spent = std::chrono::steady_clock::now() - start;
  std::printf("%-8s %-18s %10.1f %14zu %12zu %12zu\n", form, kind, spent.count() / SAMPLES,
              allocations - allocations_before, emitted, op.total_size());
}

// x and y in turn every 0.05 s, slow sines, so that G holds up to 2,000 times open.
template <bool EAGER>
void measure_slow_operand(const char* form) {
  const Duration hundred = Duration::from_secs(100), ten = Duration::from_secs(10);
  And<bool, EAGER, false> op(std::make_unique<Globally<bool, EAGER, false>>(
                                 TimeInterval{{}, hundred}, comparison<bool>(true, "x", 0)),
                             std::make_unique<Eventually<bool, EAGER, false>>(
                                 TimeInterval{{}, ten}, comparison<bool>(false, "y", 1)));
  op.get_signal_identifiers();
  const Name x = intern("x"), y = intern("y");
  std::vector<Step<bool>> out;
  std::size_t emitted = 0;
  const auto start = std::chrono::steady_clock::now();
  for (std::size_t i = 0; i < SAMPLES / 5; ++i) {
    const std::uint64_t ms = 50 * (i / 2);
    const double t = static_cast<double>(ms) / 1000;
    out.clear();
    if (i % 2 == 0) {
      op.update({x, std::sin(t / 37) + 0.9, Duration::from_nanos(ms * 1'000'000)}, out);
    } else {
      op.update({y, std::cos(t / 11) + 0.8, Duration::from_nanos(ms * 1'000'000)}, out);
    }
    emitted += out.size();
  }
  const std::chrono::duration<double, std::nano> spent = std::chrono::steady_clock::now() - start;
  std::printf("%-8s %10.1f %12zu\n", form, spent.count() / static_cast<double>(SAMPLES / 5),
              emitted);
}

// x every millisecond, mostly at or below 0, and y every `ratio` milliseconds: each y sample
// gives F[0, 1](y > 0) times far behind the newest x sample.
void measure_lagging_operand(std::uint64_t ratio) {
  And<bool, true, false> op(
      comparison<bool>(true, "x", 0),
      std::make_unique<Eventually<bool, true, false>>(TimeInterval{{}, Duration::from_secs(1)},
                                                      comparison<bool>(true, "y", 0)));
  op.get_signal_identifiers();
  const Name x = intern("x"), y = intern("y");
  std::mt19937 rng(11);
  std::uniform_real_distribution<double> value(-2, 0.2);
  std::vector<Step<bool>> out;
  std::size_t emitted = 0;
  std::size_t samples = 0;
  const auto start = std::chrono::steady_clock::now();
  for (std::uint64_t ms = 0; ms < SAMPLES; ++ms) {
    out.clear();
    op.update({x, value(rng), Duration::from_nanos(ms * 1'000'000)}, out);
    ++samples;
    if (ms % ratio == 0) {
      op.update({y, value(rng), Duration::from_nanos(ms * 1'000'000)}, out);
      ++samples;
    }
    emitted += out.size();
  }
  const std::chrono::duration<double, std::nano> spent = std::chrono::steady_clock::now() - start;
  std::printf("%-8llu %10.1f %12zu\n", static_cast<unsigned long long>(ratio),
              spent.count() / static_cast<double>(samples), emitted);
}

template <class Y>
void measure_forms(const char* kind) {
  measure<Y, false, false>("delayed", kind);
  measure<Y, true, false>("eager", kind);
  measure<Y, false, true>("rosi", kind);
}

}  // namespace
}  // namespace tavrin

int main() {
  std::printf("%-8s %-18s %10s %14s %12s %12s\n", "form", "kind", "ns/sample", "allocations",
              "outputs", "total_size");
  tavrin::measure_forms<double>("float");
  tavrin::measure_forms<bool>("bool");
  tavrin::measure_forms<tavrin::RobustnessInterval>("RobustnessInterval");
  std::printf("\nG[0, 100](x > 0) ∧ F[0, 10](y < 1)\n%-8s %10s %12s\n", "form", "ns/sample",
              "outputs");
  tavrin::measure_slow_operand<false>("delayed");
  tavrin::measure_slow_operand<true>("eager");
  std::printf("\neager (x > 0) ∧ F[0, 1](y > 0), y every `ratio` x samples\n%-8s %10s %12s\n",
              "ratio", "ns/sample", "outputs");
  for (const std::uint64_t ratio : {10, 100, 1000}) tavrin::measure_lagging_operand(ratio);
}
