// (x > 0) U[0, w] (y > 0) with x and y sampled together every millisecond, each step one
// sample, for windows of w samples: time per input sample in the delayed form (float
// robustness) and the eager form (verdicts), and time per emitted output step in the RoSI form
// (intervals), which emits every open time on every update.
//
// Random data (uniform in [-1, 1)): most windows are decided after a few breakpoints, since
// once the left operand's running minimum is below the best candidate no later one counts.
// Rising data (x positive, y negative and rising): every candidate beats the last, so every
// window is scanned to its end and an update costs O(w).
// Holding data (x = 1, y = -1): the left operand holds and the right one never does, as while
// waiting for an event; every candidate equals the last, so every window is scanned to its end.
// Apart data: x and y both rising, x above, y sampled half a sample after x.
// Sinusoid data (the Python benchmark's): x and y alternate half a sample apart with
// value(i) - 0.5, value(i) = 0.5 + sin(0.05 i) + 0.3 sin(0.37 i); smooth, so the best candidate
// is often the left operand's own running minimum and windows are long to decide.
//
// The delayed and eager rows time the samples after the first window has filled. Runs stop
// after a budget of work, so the long windows show their cost per sample without taking hours;
// the RoSI rows are timed from the start, their open times still growing for long windows.

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <random>
#include <string_view>
#include <utility>
#include <vector>

#include "operators/atomic_operators.hpp"
#include "operators/until_operator.hpp"

namespace {

using namespace tavrin;

// Breakpoints an update may look at, summed over a run, for the rising data.
constexpr double SCAN_BUDGET = 2e9;
constexpr std::size_t ROSI_OUTPUT_BUDGET = 10'000'000;

template <class Y>
OperatorPtr<Y> positive(const char* signal) {
  return std::make_unique<Atomic<Y>>(Predicate{Predicate::GreaterThan{intern(signal), 0.0}}, false);
}

enum class Data { random, rising, holding, apart, sinusoid };

std::vector<Step<double>> samples(Data data, std::size_t count) {
  const Name x = intern("x");
  const Name y = intern("y");
  std::vector<Step<double>> steps;
  steps.reserve(count);
  if (data == Data::sinusoid) {
    for (std::size_t i = 0; i < count; ++i) {
      const double k = static_cast<double>(i);
      const double v = std::sin(0.05 * k) + 0.3 * std::sin(0.37 * k);
      steps.push_back({i % 2 == 0 ? x : y, v, Duration::from_nanos(i * 500'000)});
    }
    return steps;
  }
  std::mt19937_64 rng(42);
  std::uniform_real_distribution<double> uniform(-1.0, 1.0);
  for (std::size_t i = 0; steps.size() < count; ++i) {
    const Duration t = Duration::from_nanos(i * 1'000'000);
    const double ramp = static_cast<double>(i) * 1e-7;
    switch (data) {
      case Data::random:
        steps.push_back({x, uniform(rng), t});
        steps.push_back({y, uniform(rng), t});
        break;
      case Data::holding:
        steps.push_back({x, 1.0, t});
        steps.push_back({y, -1.0, t});
        break;
      case Data::apart:
        steps.push_back({x, 1.0 + ramp, t});
        steps.push_back({y, -1.0 + ramp, t + Duration::from_nanos(500'000)});
        break;
      default:  // rising
        steps.push_back({x, 1.0 + ramp, t});
        steps.push_back({y, -1.0 + ramp, t});
    }
  }
  return steps;
}

struct Run {
  double ns_per_sample = 0;
  double ns_per_output = 0;
  std::size_t timed_samples = 0;
  std::size_t outputs = 0;
  std::size_t total_size = 0;
};

// Feeds `untimed` samples, then times up to `timed` more or until `output_budget` outputs.
template <class Y, bool EAGER, bool ROSI>
Run measure(const std::vector<Step<double>>& steps, std::size_t w, std::size_t untimed,
            std::size_t timed, std::size_t output_budget) {
  const Duration end = Duration::from_nanos(w * 1'000'000);
  Until<Y, EAGER, ROSI> op(TimeInterval{Duration{}, end}, positive<Y>("x"), positive<Y>("y"));
  op.get_signal_identifiers();
  std::vector<Step<Y>> out;
  std::size_t i = 0;
  for (; i < untimed && i < steps.size(); ++i) {
    out.clear();
    op.update(steps[i], out);
  }
  Run run;
  const auto begin = std::chrono::steady_clock::now();
  for (; i < steps.size() && run.timed_samples < timed && run.outputs < output_budget; ++i) {
    out.clear();
    op.update(steps[i], out);
    run.outputs += out.size();
    ++run.timed_samples;
  }
  const auto elapsed = std::chrono::steady_clock::now() - begin;
  const double ns =
      static_cast<double>(std::chrono::duration_cast<std::chrono::nanoseconds>(elapsed).count());
  run.ns_per_sample = ns / static_cast<double>(std::max<std::size_t>(run.timed_samples, 1));
  run.ns_per_output = ns / static_cast<double>(std::max<std::size_t>(run.outputs, 1));
  run.total_size = op.total_size();
  return run;
}

void table(const char* title, Data data, std::size_t count) {
  // Every window but the random data's is scanned to its end.
  const bool rising = data != Data::random;
  const std::vector<Step<double>> steps = samples(data, count);
  std::printf("%s\n", title);
  std::printf("%7s | %9s %8s %10s | %9s %8s %10s | %9s %9s %10s\n", "w", "delayed", "timed",
              "bytes", "eager", "timed", "bytes", "rosi", "outputs", "bytes");
  std::printf("%7s | %9s %8s %10s | %9s %8s %10s | %9s %9s %10s\n", "", "ns/sample", "samples", "",
              "ns/sample", "samples", "", "ns/output", "", "");
  for (const std::size_t w : {10u, 100u, 1'000u, 10'000u, 100'000u}) {
    const std::size_t fill = 2 * w + 2;
    const std::size_t timed =
        rising ? static_cast<std::size_t>(SCAN_BUDGET / (2.0 * static_cast<double>(w))) : count;
    const std::size_t rosi_budget =
        rising ? static_cast<std::size_t>(SCAN_BUDGET / (2.0 * static_cast<double>(w)))
               : ROSI_OUTPUT_BUDGET;
    const Run delayed = measure<double, false, false>(steps, w, fill, timed, SIZE_MAX);
    const Run eager = measure<bool, true, false>(steps, w, fill, timed, SIZE_MAX);
    const Run rosi = measure<RobustnessInterval, false, true>(steps, w, 0, count, rosi_budget);
    std::printf("%7zu | %9.1f %8zu %10zu | %9.1f %8zu %10zu | %9.1f %9zu %10zu\n", w,
                delayed.ns_per_sample, delayed.timed_samples, delayed.total_size,
                eager.ns_per_sample, eager.timed_samples, eager.total_size, rosi.ns_per_output,
                rosi.outputs, rosi.total_size);
    std::fflush(stdout);
  }
}

}  // namespace

// One form on one kind of data after the first window has filled, untimed: what callgrind
// counts, run over n and 2n samples, is the cost of n samples in the steady state.
template <class Y, bool EAGER>
void profile(Data data, std::size_t w, std::size_t count) {
  const std::vector<Step<double>> steps = samples(data, 4 * w + 4 + count);
  measure<Y, EAGER, false>(steps, w, 4 * w + 4, count, SIZE_MAX);
}

// With arguments, only the table whose name starts with the first, and as many samples as the
// second says (fewer make a run short enough to profile). "profile FORM w n [DATA]", FORM one
// of delayed-float, delayed-bool, eager-bool and eager-float, runs that form alone on n samples of
// the data named by the start of its table's title, the sinusoid data by default.
int main(int argc, char** argv) {
  const std::pair<const char*, Data> tables[] = {{"random data", Data::random},
                                                 {"rising data", Data::rising},
                                                 {"holding data", Data::holding},
                                                 {"apart data", Data::apart},
                                                 {"sinusoid data", Data::sinusoid}};
  const std::string_view only = argc > 1 ? argv[1] : "";
  if (only == "profile" && (argc == 5 || argc == 6)) {
    const std::string_view form = argv[2];
    const std::size_t w = std::strtoull(argv[3], nullptr, 10);
    const std::size_t n = std::strtoull(argv[4], nullptr, 10);
    Data data = Data::sinusoid;
    for (const auto& [title, kind] : tables) {
      if (argc == 6 && std::string_view(title).starts_with(argv[5])) data = kind;
    }
    if (form == "delayed-float") profile<double, false>(data, w, n);
    if (form == "delayed-bool") profile<bool, false>(data, w, n);
    if (form == "eager-bool") profile<bool, true>(data, w, n);
    if (form == "eager-float") profile<double, true>(data, w, n);
    return 0;
  }
  const std::size_t count = argc > 2 ? std::strtoull(argv[2], nullptr, 10) : 1'000'000;
  for (const auto& [title, data] : tables) {
    if (std::string_view(title).starts_with(only)) table(title, data, count);
  }
}
