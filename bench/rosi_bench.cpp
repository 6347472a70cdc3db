// The RoSI form emits every open time on every update, so an update costs at least the number
// of open times, which grows with the window; what each emitted interval costs should not.
// Time per emitted output of G[0, w](x > 0) and of (x > 0) U[0, w] (y > 0), for windows of w
// samples, x and y sampled alternately half a millisecond apart:
// - waiting for an event: the left operand holds throughout and the right one never does;
// - rising data: both rise, x above y, so that every candidate of an until beats the last;
// - random data: both uniform on [-1, 1].
// Then the same waiting data with an operand that lags, so that the newest windows begin where
// nothing is settled: x and y sampled together each millisecond, with the right operand
// F[0, 0.025](y > 0), settled 25 ms behind; and with y > 0 itself, y sampled 25 ms behind x.
// Each run is timed after its first window has filled, for a number of updates that shrinks
// as the window grows.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <random>
#include <vector>

#include "operators/atomic_operators.hpp"
#include "operators/unary_temporal_operators.hpp"
#include "operators/until_operator.hpp"

namespace {

using namespace tavrin;
using Interval = RobustnessInterval;

constexpr std::size_t OUTPUT_BUDGET = 4'000'000;

OperatorPtr<Interval> positive(const char* signal) {
  return std::make_unique<Atomic<Interval>>(Predicate{Predicate::GreaterThan{intern(signal), 0.0}},
                                            false);
}

OperatorPtr<Interval> soon_positive(const char* signal) {
  return std::make_unique<Eventually<Interval, false, true>>(
      TimeInterval{Duration{}, Duration::from_nanos(25'000'000)}, positive(signal));
}

enum class Data { waiting, rising, random, together, behind };

std::vector<Step<double>> samples(Data data, std::size_t count) {
  const Name x = intern("x");
  const Name y = intern("y");
  std::mt19937_64 random(7);
  std::uniform_real_distribution<double> uniform(-1.0, 1.0);
  std::vector<Step<double>> steps;
  steps.reserve(count);
  for (std::size_t i = 0; i < count; ++i) {
    const double ramp = static_cast<double>(i / 2) * 1e-6;
    const bool is_x = i % 2 == 0;
    double v = is_x ? 1.0 : -1.0;
    if (data == Data::rising) v = is_x ? 2.0 + ramp : -1.0 + ramp;
    if (data == Data::random) v = uniform(random);
    std::uint64_t ns = i * 500'000;
    if (data == Data::together) ns = i / 2 * 1'000'000;
    if (data == Data::behind) {
      constexpr std::uint64_t LAG = 25;
      const std::uint64_t ms = i / 2 + LAG;
      ns = (is_x ? ms : ms - LAG) * 1'000'000;
    }
    steps.push_back({is_x ? x : y, v, Duration::from_nanos(ns)});
  }
  return steps;
}

double ns_per_output(StlOperatorTrait<Interval>& op, const std::vector<Step<double>>& steps,
                     std::size_t fill) {
  op.get_signal_identifiers();
  std::vector<Step<Interval>> out;
  std::size_t i = 0;
  for (; i < fill; ++i) {
    out.clear();
    op.update(steps[i], out);
  }
  std::size_t outputs = 0;
  const auto begin = std::chrono::steady_clock::now();
  for (; i < steps.size() && outputs < OUTPUT_BUDGET; ++i) {
    out.clear();
    op.update(steps[i], out);
    outputs += out.size();
  }
  const auto elapsed = std::chrono::steady_clock::now() - begin;
  const double ns =
      static_cast<double>(std::chrono::duration_cast<std::chrono::nanoseconds>(elapsed).count());
  return ns / static_cast<double>(outputs == 0 ? 1 : outputs);
}

void print_table(const char* title, const char* const (&shapes)[3], const std::vector<Data>& data,
                 bool lagging_right) {
  std::printf("%s\n%7s |", title, "");
  for (std::size_t k = 0; k < data.size(); ++k) std::printf(" %22s |", shapes[k]);
  std::printf("\n%7s |", "w");
  for (std::size_t k = 0; k < data.size(); ++k) std::printf(" %10s %11s |", "G ns/out", "U ns/out");
  std::printf("\n");
  for (const std::size_t w : {10u, 100u, 1'000u}) {
    const Duration end = Duration::from_nanos(w * 1'000'000);
    const std::size_t fill = 2 * w + 102;
    const std::size_t count = fill + OUTPUT_BUDGET / w;
    std::printf("%7zu |", w);
    for (std::size_t k = 0; k < data.size(); ++k) {
      const std::vector<Step<double>> steps = samples(data[k], count);
      Globally<Interval, false, true> g(TimeInterval{Duration{}, end}, positive("x"));
      Until<Interval, false, true> u(TimeInterval{Duration{}, end}, positive("x"),
                                     lagging_right && k == 0 ? soon_positive("y") : positive("y"));
      std::printf(" %10.1f %11.1f |", ns_per_output(g, steps, fill), ns_per_output(u, steps, fill));
      std::fflush(stdout);
    }
    std::printf("\n");
  }
}

}  // namespace

int main() {
  const char* const shapes[] = {"waiting for an event", "rising data", "random data"};
  print_table("", shapes, {Data::waiting, Data::rising, Data::random}, false);
  const char* const lagging[] = {"right F[0, 0.025](y>0)", "y 25 ms behind x", ""};
  print_table("\nwaiting, an operand that lags:", lagging, {Data::together, Data::behind}, true);
}
